// The selection workbench: title, icon and labels per category, hints (every error shows
// here), the Ask field kept in step with the shell, and the screen against a scripted
// backend.

#include "features/writing/screens/selection_workbench_view_model.h"

#include "support/run_task.h"
#include "support/screen_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace quillory;
using quillory::testing::contextWith;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScreenFixture;
using quillory::testing::ScriptedReply;

namespace {

// Scripts the fake selection and runs one capture through it, so callers can assert on the result
// right after the call. Empty text stands for nothing being selected. Otherwise the list of
// scripted captures is replaced by a single success, dropping whatever an earlier call left there.
void capture(ScreenFixture &f, const QString &text, bool native = true)
{
    if (text.isEmpty()) {
        f.selection->selectNothing();
    } else {
        SelectionContext context = contextWith(text);
        // With false here the text can only go back by pasting, which is what brings up the
        // confirm label and the paste hint in hintsAndActions.
        context.canNativeReplace = native;
        // The subtitle is derived from this name: "mail" is expected to show as "Mail".
        context.processName = QStringLiteral("mail");
        f.selection->captures = {SelectionOutcome::success(context)};
    }
    runTask(f.transform().captureFromForeground());
}

// The fixture is declared before the view model, so it is built first and destroyed last. The view
// model holds the fixture's app and must not outlive it.
struct ModelRig {
    ScreenFixture f;
    SelectionWorkbenchViewModel vm;

    ModelRig()
    {
        // Start-up is asynchronous, so the event loop runs for up to five seconds before the app
        // is attached. A timeout only prints a warning and the test goes on, so look for this
        // message first when later checks fail oddly.
        if (!QTest::qWaitFor([this] { return f.shell().isInitialized(); }, 5000))
            qWarning("The shell did not finish starting.");
        vm.setApp(f.app.get());
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// its namesake. Each test builds its own rig or fixture, so no state passes between them.
class WorkbenchTests : public QObject {
    Q_OBJECT

private slots:
    void headerAndLabels_data()
    {
        // Names and types here must match the QFETCH lines in headerAndLabels, and each row must
        // fill the columns in this order.
        QTest::addColumn<int>("category"); // -1: none
        QTest::addColumn<QString>("contextTool");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<bool>("ask");
        QTest::newRow("no category") << -1 << ""
                                     << ""
                                     << "Selection"
                                     << "sparkle"
                                     << "Get answer"
                                     << "Looking that up" << false;
        QTest::newRow("ask") << int(AssistantCategory::askAi) << ""
                             << ""
                             << "Ask AI"
                             << "ask"
                             << "Get answer"
                             << "Looking that up" << true;
        QTest::newRow("presentations") << int(AssistantCategory::presentations) << ""
                                       << ""
                                       << "Presentations"
                                       << "slides"
                                       << "Create outline"
                                       << "Drafting outline" << false;
        // Without a category, the tool id alone decides the header: "summarize" gives the title
        // "Summarise", the Ask icon and a visible Ask field.
        QTest::newRow("a router tool's title") << -1 << "summarize"
                                               << ""
                                               << "Summarise"
                                               << "ask"
                                               << "Get answer"
                                               << "Looking that up" << true;
        // The override changes the title only; the icon still comes from the data category.
        QTest::newRow("override wins") << int(AssistantCategory::data) << ""
                                       << "Spreadsheet tool"
                                       << "Spreadsheet tool"
                                       << "data"
                                       << "Get answer"
                                       << "Looking that up" << false;
    }
    void headerAndLabels()
    {
        QFETCH(int, category);
        QFETCH(QString, contextTool);
        QFETCH(QString, override);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(QString, run);
        QFETCH(QString, busy);
        QFETCH(bool, ask);
        ModelRig rig;
        // -1 is no valid category, so such rows skip this step, and an empty tool id skips the
        // next one. The "no category" row therefore checks the fallbacks of an untouched shell.
        if (category >= 0)
            rig.f.shell().openCategory(AssistantCategory(category));
        if (!contextTool.isEmpty())
            rig.f.shell().openContextTool(contextTool);
        // Opening a panel can start a capture, so let it settle before reading the labels.
        QTRY_VERIFY(rig.f.transform().state().session.phase != SelectionPhase::capturing);
        // Rows without an override pass an empty string, which must leave the computed title in
        // place: the "ask" row still reads "Ask AI".
        rig.vm.setTitleOverride(override);
        QCOMPARE(rig.vm.title(), title);
        QCOMPARE(rig.vm.headerIcon(), icon);
        QCOMPARE(rig.vm.runLabel(), run);
        QCOMPARE(rig.vm.busyLabel(), busy);
        QCOMPARE(rig.vm.askVisible(), ask);
    }

    // Every error shows, "empty_selection" included; the paste hint names Replace.
    void hintsAndActions()
    {
        ModelRig rig;
        auto &shell = rig.f.shell();
        auto &transform = rig.f.transform();
        shell.openCategory(AssistantCategory::askAi);
        // No selection has been scripted yet, so the capture that opening the panel starts has to
        // end in failure.
        QTRY_VERIFY(transform.state().session.phase == SelectionPhase::failed);
        QVERIFY(!rig.vm.hasSelection());
        QCOMPARE(rig.vm.subtitle(), QStringLiteral("No captured selection yet"));
        QCOMPARE(rig.vm.errorHint(), QStringLiteral("Nothing is selected."));
        QVERIFY(!rig.vm.copyEnabled());

        // A successful capture must also clear the earlier "Nothing is selected." hint, checked
        // below.
        capture(rig.f, QStringLiteral("Lunch at noon?"), false);
        QCOMPARE(rig.vm.subtitle(), QStringLiteral("Mail"));
        QCOMPARE(rig.vm.selectionText(), QStringLiteral("Lunch at noon?"));
        QCOMPARE(rig.vm.errorHint(), QString());
        // Puts a result and its note in place without a backend request, so the replace step can
        // be tested alone.
        transform.applyLocalPreview(QStringLiteral("Yes."), QStringLiteral("A note."));
        QCOMPARE(rig.vm.noteHint(), QStringLiteral("A note."));
        QCOMPARE(rig.vm.replaceLabel(), QStringLiteral("Confirm paste"));
        QCOMPARE(rig.vm.pasteHint(),
                 QStringLiteral("This app cannot be edited directly. Use Replace to paste into the original window."));
        QVERIFY(rig.vm.replaceEnabled());
        rig.vm.replace();
        QTRY_COMPARE(rig.f.selection->replaces.size(), 1);
        // Pressing Replace under the "Confirm paste" label counts as the consent, so the request
        // must carry the permission to paste.
        QVERIFY(rig.f.selection->replaces.first().allowPaste);
        // The fake having recorded the request does not mean the session has moved on, so the
        // phase gets its own wait.
        QTRY_VERIFY(transform.state().session.phase == SelectionPhase::replaced);
        QCOMPARE(rig.vm.phaseHint(), QStringLiteral("Replaced in the document."));

        // While a local action is running, replace, copy and retry must all be disabled, even
        // though a preview was there before.
        transform.beginLocalAction();
        QVERIFY(!rig.vm.replaceEnabled());
        QVERIFY(!rig.vm.copyEnabled());
        QVERIFY(!rig.vm.retryEnabled());
        // The first argument is the error code and the second the message; the hint shows the
        // message.
        transform.failLocalAction(QStringLiteral("paste_required"), QStringLiteral("Paste needed."));
        QCOMPARE(rig.vm.errorHint(), QStringLiteral("Paste needed."));
    }

    // The field hears of a question set elsewhere once, and not of its own typing.
    // Back returns to the menu, or to settings from the catalog lab.
    void backGoesWhereThePanelCameFrom()
    {
        ModelRig rig;
        rig.f.shell().openCatalogLab();
        rig.vm.back();
        QVERIFY(rig.f.shell().state().mode == FloatingUiMode::settings);
        // The same rig is used again on purpose: having come from the catalog lab must not stick
        // once a category is opened.
        rig.f.shell().openCategory(AssistantCategory::askAi);
        rig.vm.back();
        QVERIFY(rig.f.shell().state().mode == FloatingUiMode::expanded);
    }

    // Checks both directions: the view model writes to the shared state silently, while a change
    // made in that state reaches the view model with one signal.
    void askPromptSync()
    {
        ModelRig rig;
        rig.f.shell().openCategory(AssistantCategory::askAi);
        // The spy is attached only after the capture has settled, so it counts nothing but the
        // prompt changes below.
        QTRY_VERIFY(rig.f.transform().state().session.phase != SelectionPhase::capturing);
        QSignalSpy spy(&rig.vm, &SelectionWorkbenchViewModel::askPromptChanged);
        rig.vm.setAskPrompt(QStringLiteral("Who?"));
        QCOMPARE(rig.f.transform().state().askPrompt, QStringLiteral("Who?"));
        QCOMPARE(spy.count(), 0);
        rig.f.transform().setAskPrompt(QStringLiteral("Summarise the selected text."));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(rig.vm.askPrompt(), QStringLiteral("Summarise the selected text."));
        // This changes the shell's state but not the prompt, so the count must stay at 1.
        rig.f.shell().expand();
        QCOMPARE(spy.count(), 1);
    }

    // The Ask panel: type a question, Enter runs it without text, the answer shows and is
    // copied; a question set elsewhere replaces the field's text.
    void screenAsksAndCopies()
    {
        ScreenFixture f(QSize(420, 1000));
        // The reply echoes the question it received, so typing "why" must give "Answer to why".
        // That ties the preview to the text actually sent.
        f.backend.setHandler([](const RecordedRequest &request) {
            const QJsonObject inputs = QJsonDocument::fromJson(request.body).object().value("inputs").toObject();
            QJsonObject body{
                {QStringLiteral("text"), QStringLiteral("Answer to ") + inputs.value("question").toString()}};
            return ScriptedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        });
        QVERIFY(f.load(QStringLiteral("SelectionWorkbench")));
        f.shell().openCategory(AssistantCategory::askAi);
        QTRY_VERIFY(f.find(QStringLiteral("workbench-no-selection")));
        QCOMPARE(
            f.find(QStringLiteral("workbench-no-selection"))->property("text").toString(),
            QStringLiteral("Select text in another app, then Retry. Passwords and secure fields are never captured."));
        QCOMPARE(f.require(QStringLiteral("workbench-error-hint"))->property("text").toString(),
                 QStringLiteral("Nothing is selected."));

        // This pointer is used again after the answer arrives, so the screen must keep the same
        // field item rather than recreate it.
        auto *ask = f.require(QStringLiteral("workbench-ask"));
        QVERIFY(ask);
        f.type(ask, QStringLiteral("why"));
        QCOMPARE(f.transform().state().askPrompt, QStringLiteral("why"));
        // The key goes to the window and reaches whichever item has focus, so this relies on the
        // field still having it after typing.
        QTest::keyClick(&f.window, Qt::Key_Return);
        QTRY_VERIFY(f.find(QStringLiteral("workbench-preview")));
        QCOMPARE(f.backend.requests().size(), 1);
        const RecordedRequest request = f.backend.requests().first();
        QVERIFY(request.target.endsWith(QLatin1String("/apps/ask_ai/execute")));
        const QJsonObject inputs = QJsonDocument::fromJson(request.body).object().value("inputs").toObject();
        // Nothing was captured, so the question must be the only input, with no empty selection
        // sent beside it.
        QCOMPARE(inputs.keys(), QStringList{"question"});
        QCOMPARE(f.find(QStringLiteral("workbench-preview"))->property("text").toString(),
                 QStringLiteral("Answer to why"));

        f.click(f.require(QStringLiteral("workbench-copy")));
        QTRY_COMPARE(f.selection->copies, QStringList{"Answer to why"});
        QTRY_VERIFY(f.find(QStringLiteral("workbench-phase-hint")));
        QCOMPARE(f.find(QStringLiteral("workbench-phase-hint"))->property("text").toString(),
                 QStringLiteral("Preview copied to the clipboard."));

        f.transform().setAskPrompt(QStringLiteral("Summarise the selected text."));
        QTRY_COMPARE(ask->property("text").toString(), QStringLiteral("Summarise the selected text."));

        // Try again only captures.
        f.selection->selectText(QStringLiteral("New text"));
        f.click(f.require(QStringLiteral("workbench-retry")));
        // Wait for the new text to appear before counting requests; otherwise the count could be
        // read before the retry had done anything. It stays at 1 although the Ask field holds a
        // new question.
        QTRY_VERIFY(f.find(QStringLiteral("workbench-selection")));
        QCOMPARE(f.backend.requests().size(), 1);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(WorkbenchTests)
#include "workbench_tests.moc"
