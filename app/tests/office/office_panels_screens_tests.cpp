// The email and meeting assistant, the task extractor and the presentation studio on screen,
// driven by their controls' object names like a person would, against the real backend
// service with a stand-in language model. Written files are read back with independent
// readers (pdftotext, Python's zipfile).

#include "support/reference_backend.h"

#include "features/office_assistant/screens/office_assistant_view_model.h"

#include "deck_reader.h"
#include "office_rig.h"

using namespace quillory;
using namespace quillory::testing;

namespace {

// A null item gives empty text instead of a crash, so a retrying check can poll for a control that
// does not exist yet.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// The control is looked up anew on each call, so the retrying macros see the current item even if
// the screen replaced it between attempts. Empty text can also mean that the control is missing;
// use require() where its presence matters.
QString shownText(const ScreenFixture &f, const QString &name)
{
    return textOf(f.find(name));
}

// Opens a mini-app picker and picks the option `id`.
void pick(ScreenFixture &f, const QString &picker, const QString &id)
{
    // The picker's controls follow a naming scheme: "-current" is the button showing the choice,
    // and the picker name, a dash and the id make one option. For assistant-tool and email_tone
    // that is "assistant-tool-email_tone".
    f.click(f.require(picker + QStringLiteral("-current")));
    QTRY_VERIFY(f.find(picker + u'-' + id));
    f.click(f.require(picker + u'-' + id));
    // Waiting for the option to disappear ensures the list has closed before the caller clicks
    // something that it might have covered.
    QTRY_VERIFY(!f.find(picker + u'-' + id));
}

} // namespace

// One backend serves the whole class, while each test builds its own rig with a fresh window,
// folder and recorded dialogs. A test that runs a tool sets the model's answer first, because the
// model behind the shared backend may still hold the text of an earlier test.
class OfficePanelsScreensTests : public QObject {
    Q_OBJECT

    ReferenceBackend m_backend;

    QString baseUrl() const { return m_backend.baseUrl(); }

private slots:
    // Qt Test calls this before the first test, and a failure here keeps the others from running
    // against a backend that never started.
    void initTestCase() { QVERIFY(m_backend.start()); }

    // The menu's Email, Meetings, Tasks and Presentations tiles open their panels.
    void tilesOpenThePanels()
    {
        OfficeRig rig(QSize(500, 760), baseUrl());
        QVERIFY(rig.f.load(QStringLiteral("FloatingAssistant")));
        // The shell's layout is an optional that is filled some time after loading. The test waits
        // up to five seconds for it before opening a category.
        QVERIFY(QTest::qWaitFor([&rig] { return rig.f.shell().state().layout.has_value(); }, 5000));
        // Each category is paired with a control that must appear when its panel opens, so
        // reaching the wrong panel fails on the missing name.
        const QList<std::pair<AssistantCategory, QString>> tiles{
            {AssistantCategory::email, QStringLiteral("assistant-retry")},
            {AssistantCategory::meetings, QStringLiteral("assistant-capture")},
            {AssistantCategory::tasks, QStringLiteral("tasks-source")},
            {AssistantCategory::presentations, QStringLiteral("slides-draft")}};
        for (const auto &[category, control] : tiles) {
            rig.f.shell().openCategory(category);
            QTRY_VERIFY2(rig.f.find(control), qPrintable(control));
            rig.f.shell().expand();
            // The control must be gone before the next category opens. This shows that expanding
            // the shell really removed the panel, and a leftover one cannot affect the next round.
            QTRY_VERIFY(!rig.f.find(control));
        }
    }

    // Email: the selected message → Reply → the draft replaces it in the box, the label says
    // "Draft", and Copy draft copies it.
    void emailReplyDraftAppears()
    {
        m_backend.llm.answerText(QStringLiteral("Dear Ana,\n\nFriday at 10 works for me."));
        OfficeRig rig(QSize(420, 900), baseUrl());
        // These properties stand for a panel opened on selected text with a tool already chosen,
        // so neither the picker nor the source box has to be used first.
        QVERIFY(rig.f.load(QStringLiteral("OfficeAssistantPanel"),
                           {{QStringLiteral("category"), QStringLiteral("email")},
                            {QStringLiteral("text"), QStringLiteral("Can we meet on Friday at 10?")},
                            {QStringLiteral("toolId"), QStringLiteral("email_reply")}}));
        QCOMPARE(shownText(rig.f, QStringLiteral("overlay-title")), QStringLiteral("Email"));
        QCOMPARE(shownText(rig.f, QStringLiteral("assistant-source")), QStringLiteral("Can we meet on Friday at 10?"));
        QCOMPARE(shownText(rig.f, QStringLiteral("assistant-source-label")), QStringLiteral("Email"));
        QCOMPARE(rig.f.require(QStringLiteral("assistant-run"))->property("label").toString(),
                 QStringLiteral("Write reply"));
        QVERIFY(
            shownText(rig.f, QStringLiteral("assistant-explanation")).startsWith(QStringLiteral("Writes your reply")));
        // The style choice belongs to the tone tool and must not be offered for a reply; the end
        // of this test checks that it appears after switching.
        QVERIFY(!rig.f.find(QStringLiteral("assistant-style")));

        // Copying before any run must only explain itself. The check of the copies list near the
        // end expects exactly one entry, so it would also reveal a copy made by this click.
        rig.f.click(rig.f.require(QStringLiteral("assistant-copy")));
        QTRY_COMPARE(shownText(rig.f, QStringLiteral("assistant-status")),
                     QStringLiteral("Run a tool before copying."));

        rig.f.type(rig.f.require(QStringLiteral("assistant-notes")), QStringLiteral("Agree to Friday"));
        rig.f.click(rig.f.require(QStringLiteral("assistant-run")));
        // The answer passes through the backend service before it reaches the box, hence a longer
        // wait than the default of the retrying macros.
        QTRY_COMPARE_WITH_TIMEOUT(shownText(rig.f, QStringLiteral("assistant-source")),
                                  QStringLiteral("Dear Ana,\n\nFriday at 10 works for me."), 15000);
        QCOMPARE(shownText(rig.f, QStringLiteral("assistant-source-label")), QStringLiteral("Draft"));
        QCOMPARE(shownText(rig.f, QStringLiteral("assistant-status")),
                 QString::fromUtf8(OfficeAssistantViewModel::draftReadyStatus));
        // The request that reached the model is searched as JSON text. This works because neither
        // phrase contains quotes or line breaks, which JSON would escape. By now the box shows the
        // draft, so this is the proof that the original message and the notes were both sent.
        const QString prompt = QJsonDocument(m_backend.llm.requests.last()).toJson();
        QVERIFY2(prompt.contains(QStringLiteral("Can we meet on Friday at 10?")), qPrintable(prompt));
        QVERIFY2(prompt.contains(QStringLiteral("Agree to Friday")), qPrintable(prompt));

        rig.f.click(rig.f.require(QStringLiteral("assistant-copy")));
        QTRY_COMPARE(rig.f.selection->copies, QStringList{QStringLiteral("Dear Ana,\n\nFriday at 10 works for me.")});

        // The tone tool shows its style choice.
        pick(rig.f, QStringLiteral("assistant-tool"), QStringLiteral("email_tone"));
        QTRY_VERIFY(rig.f.find(QStringLiteral("assistant-style")));
        QCOMPARE(rig.f.require(QStringLiteral("assistant-run"))->property("label").toString(),
                 QStringLiteral("Change tone"));
    }

    // Meetings: typed notes → Action register → the result under the tool's label → Export
    // PDF, whose text holds the result.
    void meetingNotesExportAsPdf()
    {
        m_backend.llm.answerText(QStringLiteral("Ana - send the budget - Friday"));
        OfficeRig rig(QSize(420, 900), baseUrl());
        // No text or tool is passed, so this covers a panel opened empty, with the notes typed and
        // the tool picked by hand.
        QVERIFY(rig.f.load(QStringLiteral("OfficeAssistantPanel"),
                           {{QStringLiteral("category"), QStringLiteral("meetings")}}));
        QCOMPARE(shownText(rig.f, QStringLiteral("overlay-title")), QStringLiteral("Meetings"));
        QVERIFY(!rig.f.find(QStringLiteral("assistant-result")));
        // Export has nothing to write until a tool has run, so the button is present but disabled.
        QVERIFY(!rig.f.require(QStringLiteral("assistant-export"))->isEnabled());

        rig.f.type(rig.f.require(QStringLiteral("assistant-source")),
                   QStringLiteral("Ana will send the budget by Friday."));
        pick(rig.f, QStringLiteral("assistant-tool"), QStringLiteral("meeting_actions"));
        QCOMPARE(rig.f.require(QStringLiteral("assistant-run"))->property("label").toString(),
                 QStringLiteral("Build register"));
        rig.f.click(rig.f.require(QStringLiteral("assistant-run")));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(rig.f, QStringLiteral("assistant-result")),
                                  QStringLiteral("Ana - send the budget - Friday"), 15000);
        QCOMPARE(shownText(rig.f, QStringLiteral("assistant-status")),
                 QStringLiteral("Nothing was sent or added to a calendar."));

        // The first click only opens the choice of formats. The PDF entry exists once that choice
        // is shown, so it has to be awaited before it can be clicked.
        rig.f.click(rig.f.require(QStringLiteral("assistant-export")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("assistant-export-pdf")));
        rig.f.click(rig.f.require(QStringLiteral("assistant-export-pdf")));
        // Only the start is awaited, as the rest of the status is the path, which is read from it
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(
            shownText(rig.f, QStringLiteral("assistant-status")).startsWith(QStringLiteral("Saved ")), 15000);
        QCOMPARE(rig.files->saveOffers.first().types.label, QStringLiteral("PDF"));
        // "Saved " is six characters long, so the remainder is the path. A change to that wording
        // has to be made here as well.
        const QString path = shownText(rig.f, QStringLiteral("assistant-status")).mid(6);
        const QString text = pdfText(path);
        // A short phrase is enough to show that the result reached the document, and it depends
        // less on where the page breaks its lines than the full text would.
        QVERIFY2(text.contains(QStringLiteral("send the budget")), qPrintable(text));
    }

    // Tasks: the selected text → Extract tasks → the list → Save list as an action register.
    void tasksExtractAndSaveARegister()
    {
        m_backend.llm.answerText(QStringLiteral("- Send the budget (Ana, Friday)"));
        OfficeRig rig(QSize(420, 900), baseUrl());
        QVERIFY(rig.f.load(QStringLiteral("TaskExtractorPanel"),
                           {{QStringLiteral("text"), QStringLiteral("Ana will send the budget by Friday.")}}));
        QCOMPARE(shownText(rig.f, QStringLiteral("overlay-title")), QStringLiteral("Tasks"));
        QCOMPARE(shownText(rig.f, QStringLiteral("tasks-status")),
                 QStringLiteral("Tasks are written from the text. Nothing is sent."));
        QCOMPARE(rig.f.require(QStringLiteral("tasks-run"))->property("label").toString(),
                 QStringLiteral("Extract tasks"));
        rig.f.click(rig.f.require(QStringLiteral("tasks-run")));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(rig.f, QStringLiteral("tasks-result")),
                                  QStringLiteral("- Send the budget (Ana, Friday)"), 15000);
        // The status differs from the one shown before the run, so it cannot be a leftover from
        // opening the panel.
        QCOMPARE(shownText(rig.f, QStringLiteral("tasks-status")),
                 QStringLiteral("The task list is written from your text. Nothing was sent."));

        // The kind decides what the save button writes. With the register chosen, the offered type
        // must be CSV, and the suggested name must carry that extension.
        pick(rig.f, QStringLiteral("tasks-kind"), QStringLiteral("register"));
        rig.f.click(rig.f.require(QStringLiteral("tasks-action-save")));
        // The fixed sentence at the end appears once the save is done. Because it follows the rest
        // of the status, cutting off a prefix would not leave a bare path as in the meetings test.
        QTRY_VERIFY_WITH_TIMEOUT(
            shownText(rig.f, QStringLiteral("tasks-status")).endsWith(QStringLiteral(". No reminder was sent.")),
            15000);
        QCOMPARE(rig.files->saveOffers.first().types.label, QStringLiteral("CSV"));
        QVERIFY(rig.files->saveOffers.first().suggestedName.endsWith(QStringLiteral(".csv")));
        // The path is rebuilt from the rig's folder and the name that was suggested, so the check
        // also shows that the suggestion was used unchanged.
        const QString path = QDir(rig.folder.path()).filePath(rig.files->saveOffers.first().suggestedName);
        const QByteArray csv = OfficeRig::readFile(path);
        QVERIFY2(csv.contains("Send the budget"), csv.constData());
    }

    // Presentations: pasted text → Create outline → edit → theme → Save PowerPoint; the deck
    // has a title slide and one slide per section.
    void presentationOutlineToDeck()
    {
        // Each line starting with "# " opens a section, and each section becomes one slide. The
        // three headings here lead to the "3 content slides" in the label.
        m_backend.llm.answerText(QStringLiteral("# Sales\n- Up 12%\n# Costs\n- Down 3%\n# Plan\n- Hire two people"));
        OfficeRig rig(QSize(420, 1000), baseUrl());
        QVERIFY(rig.f.load(QStringLiteral("PresentationStudioPanel"),
                           {{QStringLiteral("text"), QStringLiteral("Sales rose, costs fell; we hire.")},
                            {QStringLiteral("source"), QStringLiteral("From Writer")}}));
        QCOMPARE(shownText(rig.f, QStringLiteral("overlay-title")), QStringLiteral("Presentations"));
        QCOMPARE(shownText(rig.f, QStringLiteral("slides-source-label")), QStringLiteral("From Writer"));
        // Before a draft exists the label gives a hint; the slide count replaces it once there is
        // an outline to count.
        QCOMPARE(shownText(rig.f, QStringLiteral("slides-outline-label")),
                 QStringLiteral("Outline — edit before export"));
        rig.f.type(rig.f.require(QStringLiteral("slides-title")), QStringLiteral("Q3 Review"));
        rig.f.click(rig.f.require(QStringLiteral("slides-draft")));
        QTRY_VERIFY_WITH_TIMEOUT(
            shownText(rig.f, QStringLiteral("slides-outline")).startsWith(QStringLiteral("# Sales")), 15000);
        QCOMPARE(shownText(rig.f, QStringLiteral("slides-outline-label")),
                 QStringLiteral("Outline (3 content slides)"));
        QCOMPARE(shownText(rig.f, QStringLiteral("slides-status")),
                 QStringLiteral("Outline ready. Edit it, pick a theme, then save a .pptx file."));

        QQuickItem *outline = rig.f.require(QStringLiteral("slides-outline"));
        // The cursor goes behind the last character so that the new section follows "- Hire two
        // people". Anywhere else the typed heading could split an existing line.
        outline->setProperty("cursorPosition", textOf(outline).size());
        rig.f.type(outline, QString());
        // The key goes to the window and reaches whichever item has focus, so the outline must
        // hold it by now. Return starts a new line, which the heading needs because "#" counts
        // only at the start of one.
        QTest::keyClick(&rig.f.window, Qt::Key_Return);
        rig.f.type(outline, QStringLiteral("# Risks"));
        QTest::keyClick(&rig.f.window, Qt::Key_Return);
        rig.f.type(outline, QStringLiteral("- Hiring takes time"));
        // The theme is chosen by the full text of its entry, dash and description included, so
        // rewording the entry breaks this line.
        rig.f.choose(rig.f.require(QStringLiteral("slides-theme")), QStringLiteral("Forest — Green operations look"));
        rig.f.click(rig.f.require(QStringLiteral("slides-save")));
        // The file name comes from the title typed above, with the space turned into a dash: "Q3
        // Review" gives "Q3-Review.pptx".
        const QString path = QDir(rig.folder.path()).filePath(QStringLiteral("Q3-Review.pptx"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(rig.f, QStringLiteral("slides-status")), QStringLiteral("Saved ") + QDir::toNativeSeparators(path),
                                  20000);
        QCOMPARE(rig.files->saveOffers.first().types.label, QStringLiteral("PowerPoint"));
        // The added "# Risks" raises the count from three to four, so the label follows edits made
        // by hand and not just the generated draft.
        QCOMPARE(shownText(rig.f, QStringLiteral("slides-outline-label")),
                 QStringLiteral("Outline (4 content slides)"));

        const QStringList slides = slideTexts(path);
        // Four content slides plus the title slide make five, which puts the title at index 0,
        // Sales at 1 and the added section at 4.
        QCOMPARE(slides.size(), 5);
        QVERIFY2(slides[0].contains(QStringLiteral("Q3 Review")), qPrintable(slides.join('\n')));
        QVERIFY2(slides[1].contains(QStringLiteral("Sales")), qPrintable(slides.join('\n')));
        // Heading and bullet must be on the same slide, which shows that the typed line was kept
        // as content of the new section.
        QVERIFY2(slides[4].contains(QStringLiteral("Risks")) && slides[4].contains(QStringLiteral("Hiring takes time")),
                 qPrintable(slides.join('\n')));
    }
};

QTEST_MAIN(OfficePanelsScreensTests)
#include "office_panels_screens_tests.moc"
