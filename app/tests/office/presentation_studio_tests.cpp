// The presentation studio's decisions: the file name a deck is saved under, the draft and
// render requests, the outline's label and the export message, capturing when the source is
// empty, following a new selection only while the user has not typed, saving and opening the
// deck, copying, and that a closed panel writes nothing.

#include "features/presentation_studio/presentation_records.h"
#include "features/presentation_studio/screens/presentation_studio_view_model.h"

#include "office_rig.h"
#include "support/run_task.h"

#include <QDir>
#include <QFileInfo>

using namespace quillory;
using namespace quillory::testing;

namespace {

const QByteArray pptxBytes("PK\x03\x04 a deck", 13);

// The backend: a draft of three sections, a render reporting `slides` slides, the deck.
struct DeckBackend {
    // Read on each request, so a test may change it after the rig is built. It counts the title
    // slide: 9 here shows as "8 content slides" in the outline's label but as "Exported 9 slides"
    // in the status.
    int slides = 9;

    // Routes on the exact target. The three known routes form the chain a save follows: the
    // render's id, deck-1, is part of the path the file is then fetched from. Anything else gets a
    // 404, so a wrong path shows up as an error status instead of passing unnoticed.
    ScriptedReply operator()(const RecordedRequest &request) const
    {
        // In the raw string `\n` stays a backslash and an n, which is the JSON escape; the line
        // breaks appear only once the reply is parsed.
        if (request.target == QLatin1String("/api/v1/presentations/draft"))
            return jsonReply(R"({"title":"Q3 Results","outline_text":"# Sales\n- Up\n# Costs\n- Down\n# Plan\n- Grow",)"
                             R"("slide_count":3,"note":"Check the numbers.","used_llm":true})");
        if (request.target == QLatin1String("/api/v1/presentations/render"))
            return jsonReply(
                QByteArray(R"({"id":"deck-1","filename":"Q3.pptx","size":13,"theme":"ocean","slide_count":)")
                + QByteArray::number(slides) + "}");
        if (request.target == QLatin1String("/api/v1/presentations/deck-1/file"))
            return ScriptedReply{200, pptxBytes,
                                 "application/vnd.openxmlformats-officedocument.presentationml.presentation"};
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No such route."));
    }
};

// Adds the view model and its backend to the office rig. The base is constructed first and
// destroyed last, so the app exists for as long as the view model does.
struct DeckRig : OfficeRig {
    explicit DeckRig(const QString &text = QStringLiteral("Sales went up, costs went down."))
    {
        // Captures the rig rather than a copy of `backend`, so later changes to its fields take
        // effect. The rig must therefore stay where it was built.
        f.backend.setHandler([this](const RecordedRequest &request) { return backend(request); });
        vm->setSelectedText(text);
        vm->setApp(f.app.get());
    }
    // Runs before the base's fields go, so the view model is deleted while the app it was given
    // still exists. A test that has deleted it earlier must leave null here, which makes this a
    // no-op.
    ~DeckRig() { delete vm; }

    DeckBackend backend;
    // A plain pointer so that a test can destroy the panel halfway through a task.
    PresentationStudioViewModel *vm = new PresentationStudioViewModel;
};

} // namespace

class PresentationStudioTests : public QObject {
    Q_OBJECT

private slots:
    void fileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        // The "&" is dropped and the spaces on both sides of it count as one run, giving a single
        // hyphen.
        QTest::newRow("punctuation") << "Q3 Results & Plan"
                                     << "Q3-Results-Plan";
        // Each run of blanks becomes one hyphen while typed hyphens and underscores stay, so " - "
        // turns into "---".
        QTest::newRow("trimmed, runs of space") << "  Team \t offsite_2026 - day 1 "
                                                << "Team-offsite_2026---day-1";
        QTest::newRow("letters of any script") << "Überblick Café"
                                               << "Überblick-Café";
        // Dots and slashes are removed, not replaced by hyphens, so the name holds no path
        // separator.
        QTest::newRow("path") << "../../etc/passwd"
                              << "etcpasswd";
        // A title with no usable character ends up with the same fallback name as an empty one.
        QTest::newRow("nothing left") << " ?!/ "
                                      << "presentation";
        QTest::newRow("empty") << ""
                               << "presentation";
    }
    void fileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(presentationFileName(title), name);
    }

    void themes()
    {
        QStringList labels;
        for (const ChoiceOption &theme : presentationThemes())
            labels << theme.label;
        // The order matters as well as the wording: themes are chosen by index, and
        // savePowerPoint() relies on 3 being Midnight and 0 being Ocean.
        QCOMPARE(
            labels,
            (QStringList{QStringLiteral("Ocean — Blue briefing slides"), QStringLiteral("Slate — Neutral formal grey"),
                         QStringLiteral("Forest — Green operations look"),
                         QStringLiteral("Midnight — Dark room friendly")}));
        QCOMPARE(presentationThemeLabel(QStringLiteral("midnight")), QStringLiteral("Midnight"));
        // An unknown theme id falls back to the first theme's label.
        QCOMPARE(presentationThemeLabel(QStringLiteral("neon")), QStringLiteral("Ocean"));
    }

    // The draft: the source and a title only when one was typed; the answer fills the title,
    // the outline, its label and the note.
    void draft_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("body");
        // A title of blanks counts as not typed: the key is left out, not sent empty.
        QTest::newRow("no title") << "  " << QByteArray(R"({"text":"Sales went up, costs went down.","use_llm":true})");
        QTest::newRow("title") << " Q3 "
                               << QByteArray(
                                      R"({"text":"Sales went up, costs went down.","title":"Q3","use_llm":true})");
    }
    void draft()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, body);
        DeckRig rig;
        rig.vm->setDeckTitle(title);
        QCOMPARE(rig.vm->outlineLabel(), QStringLiteral("Outline — edit before export"));
        runTask(rig.vm->runDraft());
        const auto sent = rig.requestsTo(QStringLiteral("/api/v1/presentations/draft"));
        QCOMPARE(sent.size(), 1);
        // Compared byte for byte, so the order of the keys and the compact form are part of the
        // expectation.
        QCOMPARE(sent.first().body, body);
        // The reply's title replaces the typed one, also in the row where " Q3 " was entered.
        QCOMPARE(rig.vm->deckTitle(), QStringLiteral("Q3 Results"));
        QCOMPARE(rig.vm->outline(), QStringLiteral("# Sales\n- Up\n# Costs\n- Down\n# Plan\n- Grow"));
        QCOMPARE(rig.vm->outlineLabel(), QStringLiteral("Outline (3 content slides)"));
        QCOMPARE(rig.vm->draftNote(), QStringLiteral("Check the numbers."));
        QCOMPARE(rig.vm->status(), QStringLiteral("Outline ready. Edit it, pick a theme, then save a .pptx file."));
        QVERIFY(!rig.vm->isBusy());
        QVERIFY(!rig.vm->isDrafting());
    }

    // An empty source asks for a fresh capture first; with nothing selected it says so.
    void emptySourceCaptures()
    {
        // Braces are needed: with parentheses this line would declare a function instead of a rig.
        DeckRig rig{QString()};
        runTask(rig.vm->runDraft());
        QCOMPARE(rig.f.selection->captureCount, 1);
        QCOMPARE(rig.vm->status(), QStringLiteral("Select text in Word or paste it here first."));
        QVERIFY(rig.f.backend.requests().isEmpty());

        // The source is still empty after the failed attempt, so the second run captures again;
        // the captured text is trimmed before it is stored and sent.
        rig.f.selection->selectText(QStringLiteral("  Captured text "));
        runTask(rig.vm->runDraft());
        QCOMPARE(rig.vm->source(), QStringLiteral("Captured text"));
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/presentations/draft")).first().body,
                 QByteArray(R"({"text":"Captured text","use_llm":true})"));
    }

    // A new selection replaces the source only while it is empty or still the given text.
    void followsTheSelectionUntilEdited()
    {
        DeckRig rig(QStringLiteral("First"));
        rig.f.selection->selectText(QStringLiteral("Second"));
        runTask(rig.f.transform().captureFromForeground());
        QCOMPARE(rig.vm->source(), QStringLiteral("Second"));
        // From here the source differs from the last text the selection supplied, which is what
        // makes the panel ignore "Third".
        rig.vm->setSource(QStringLiteral("My own text"));
        rig.f.selection->selectText(QStringLiteral("Third"));
        runTask(rig.f.transform().captureFromForeground());
        QCOMPARE(rig.vm->source(), QStringLiteral("My own text"));
        // Cleared by the user: the next selection fills it again.
        rig.vm->setSource(QString());
        rig.f.selection->selectText(QStringLiteral("Fourth"));
        runTask(rig.f.transform().captureFromForeground());
        QCOMPARE(rig.vm->source(), QStringLiteral("Fourth"));
    }

    // Save PowerPoint: the render request, the message with the theme's label, the content
    // slides without the title slide, and the save offer of a PowerPoint file.
    void savePowerPoint()
    {
        DeckRig rig;
        // With no outline the save stops before any request is sent.
        runTask(rig.vm->runSave());
        QCOMPARE(rig.vm->status(), QStringLiteral("Create or paste an outline before export."));
        QVERIFY(rig.f.backend.requests().isEmpty());

        rig.vm->setDeckTitle(QStringLiteral("Q3 Results & Plan"));
        rig.vm->setOutline(QStringLiteral("  # Sales\n- Up  "));
        rig.vm->chooseTheme(3);
        runTask(rig.vm->runSave());
        // The outline is trimmed at its ends only, and the theme goes out as its id, not its
        // label.
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/presentations/render")).first().body,
                 QByteArray(R"({"title":"Q3 Results & Plan","outline_text":"# Sales\n- Up","theme":"midnight"})"));
        QCOMPARE(rig.files->saveOffers.size(), 1);
        // The name is built from the deck's title; the "Q3.pptx" the backend reports is not used.
        QCOMPARE(rig.files->saveOffers.first().suggestedName, QStringLiteral("Q3-Results-Plan.pptx"));
        QCOMPARE(rig.files->saveOffers.first().types.label, QStringLiteral("PowerPoint"));
        QCOMPARE(rig.files->saveOffers.first().types.extensions, QStringList{QStringLiteral("pptx")});
        const QString path = QDir(rig.folder.path()).filePath(QStringLiteral("Q3-Results-Plan.pptx"));
        QCOMPARE(OfficeRig::readFile(path), pptxBytes);
        QCOMPARE(rig.vm->status(), QStringLiteral("Saved ") + QDir::toNativeSeparators(path));
        // The count now comes from the render, 9 slides less the title slide, although the outline
        // typed above has one heading.
        QCOMPARE(rig.vm->outlineLabel(), QStringLiteral("Outline (8 content slides)"));

        // Cancelling keeps the export message.
        rig.files->cancelSaves = true;
        rig.vm->chooseTheme(0);
        runTask(rig.vm->runSave());
        QCOMPARE(rig.vm->status(), QStringLiteral("Exported 9 slides with the Ocean theme."));
    }

    // Without a title the deck is called "Presentation".
    void untitledDeck()
    {
        DeckRig rig;
        // A reported count of zero brings back the label without a number, rather than one slide
        // less than none.
        rig.backend.slides = 0;
        rig.vm->setOutline(QStringLiteral("# One"));
        rig.files->cancelSaves = true;
        runTask(rig.vm->runSave());
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/presentations/render")).first().body,
                 QByteArray(R"({"title":"Presentation","outline_text":"# One","theme":"ocean"})"));
        // The lower-case name is the fallback for an empty title; "Presentation" is filled in for
        // the request only.
        QCOMPARE(rig.files->saveOffers.first().suggestedName, QStringLiteral("presentation.pptx"));
        QCOMPARE(rig.vm->outlineLabel(), QStringLiteral("Outline — edit before export"));
    }

    // Open writes a temporary copy in a folder of its own and opens it.
    void openPowerPoint()
    {
        DeckRig rig;
        rig.vm->setDeckTitle(QStringLiteral("Q3"));
        rig.vm->setOutline(QStringLiteral("# One"));
        runTask(rig.vm->runOpen());
        QCOMPARE(rig.files->opened.size(), 1);
        const QString path = rig.files->opened.first();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Q3.pptx"));
        QVERIFY(path.startsWith(QDir::tempPath()));
        QCOMPARE(OfficeRig::readFile(path), pptxBytes);
        QCOMPARE(rig.vm->status(), QStringLiteral("Opened in PowerPoint. Save a copy if you want to keep it."));
        // The copy lies outside the rig's folder, so the test has to remove it. This deletes the
        // whole parent folder and so depends on the copy having one to itself.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();

        // The scripted opener still records the path before it reports failure, so `opened.last()`
        // below is this second copy.
        rig.files->opens = false;
        runTask(rig.vm->runOpen());
        QVERIFY(rig.vm->status().startsWith(QStringLiteral("No application opens")));
        QDir(QFileInfo(rig.files->opened.last()).absolutePath()).removeRecursively();
        QVERIFY(!rig.vm->isBusy());
    }

    void backendFailure()
    {
        DeckRig rig;
        // Replaces the rig's handler, so the render itself fails: the backend's message becomes
        // the status word for word, and no save dialog is offered.
        rig.f.backend.setHandler([](const RecordedRequest &) {
            return errorReply(422, QStringLiteral("invalid_field"), QStringLiteral("The outline has no slides."));
        });
        rig.vm->setOutline(QStringLiteral("no headings"));
        runTask(rig.vm->runSave());
        QCOMPARE(rig.vm->status(), QStringLiteral("The outline has no slides."));
        QVERIFY(rig.files->saveOffers.isEmpty());
        QVERIFY(!rig.vm->isBusy());
    }

    void copyOutline()
    {
        DeckRig rig;
        runTask(rig.vm->runCopy());
        QCOMPARE(rig.vm->status(), QStringLiteral("Create an outline before copying."));
        rig.vm->setOutline(QStringLiteral(" # One\n"));
        runTask(rig.vm->runCopy());
        // A single entry also shows that the first attempt, with no outline, copied nothing.
        QCOMPARE(rig.f.selection->copies, QStringList{QStringLiteral("# One")});
        QCOMPARE(rig.vm->status(), QStringLiteral("Outline copied."));
    }

    void closedPanelWritesNothing()
    {
        DeckRig rig;
        rig.vm->setOutline(QStringLiteral("# One"));
        rig.files->holdDialogs = true;
        // Started without runTask, because the save cannot finish while the dialog is held open.
        rig.vm->savePowerPoint();
        // Waits until the dialog is really open, so that the panel is destroyed in the middle of
        // the save and not before it.
        QTRY_COMPARE(rig.files->saveOffers.size(), 1);
        delete rig.vm;
        // Keeps the rig's destructor from deleting the view model a second time.
        rig.vm = nullptr;
        settle();
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(PresentationStudioTests)
#include "presentation_studio_tests.moc"
