// The writing preview: its view model's decisions (adoption of captured text into the
// source box, run and Try again, labels, hints, the difference view) and the screen itself
// against a scripted backend and selection.

#include "features/writing/screens/writing_preview_view_model.h"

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

// Adds a window title and a process name to the plain context. The title and process name are what
// the source label is built from, so toolPresentation depends on these exact strings. Passing
// native as false describes a window that can't be edited directly, which turns Replace into a
// paste the user has to confirm.
SelectionContext editableContext(const QString &text, bool native = true)
{
    SelectionContext context = contextWith(text);
    context.canNativeReplace = native;
    context.windowTitle = QStringLiteral("Quarterly report");
    context.processName = QStringLiteral("writer");
    return context;
}

// Only scripts what a capture will answer; nothing is captured here. A null text means nothing is
// selected, while an empty or blank but non-null text still becomes a successful capture. The data
// rows rely on that difference, so QString() and "" must not be swapped.
void select(ScreenFixture &f, const QString &text, bool native = true)
{
    if (text.isNull())
        f.selection->selectNothing();
    else
        f.selection->captures = {SelectionOutcome::success(editableContext(text, native))};
}

// Scripts the selection and drives the capture through runTask, because callers compare the box or
// the session right after this returns. It goes through the transform controller and not the view
// model, so the model has to notice the new text by itself.
void capture(ScreenFixture &f, const QString &text, bool native = true)
{
    select(f, text, native);
    runTask(f.transform().captureFromForeground());
}

// The "text" input of every execution request so far.
QStringList sentTexts(const ScreenFixture &f)
{
    // The result keeps the order of the requests and one entry per run, so comparing it with a
    // list checks both the text sent and the number of runs. An empty list means that no tool ran.
    QStringList texts;
    for (const RecordedRequest &request : f.backend.requests()) {
        // The backend records requests to other targets too; counting them would break the exact
        // list comparisons.
        if (!request.target.endsWith(QLatin1String("/execute")))
            continue;
        // A body without "inputs" or "text" still adds an entry, an empty string, because Qt's
        // JSON lookups give empty values for missing keys. A malformed request therefore shows up
        // as a mismatch instead of vanishing from the list.
        texts << QJsonDocument::fromJson(request.body).object().value("inputs").toObject().value("text").toString();
    }
    return texts;
}

// Answers every run with a fixed text.
void answerWith(ScreenFixture &f, const QString &text)
{
    // The handler doesn't look at the request, so it gives the same answer to whatever reaches it.
    // The text is captured by value since the handler is called long after this function has
    // returned.
    f.backend.setHandler([text](const RecordedRequest &) {
        QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("app_id"), QStringLiteral("x")}};
        return ScriptedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    });
}

// A view model over a started shell, without the screen.
struct ModelRig {
    // Must stay declared before the view model: members are destroyed in reverse order, so the
    // model goes away while the app it was given with setApp still exists.
    ScreenFixture f;
    WritingPreviewViewModel vm;

    // Start-up order matters. The shell must be initialized before the category opens, the panel's
    // own capture must be over before the scripted one starts, and the model is attached last.
    // With the default null selection no further capture is made.
    explicit ModelRig(const QString &initialSelection = QString())
    {
        // A timeout only prints a warning and construction goes on; the comparisons in the test
        // itself then decide whether it passes.
        if (!QTest::qWaitFor([this] { return f.shell().isInitialized(); }, 5000))
            qWarning("The shell did not finish starting.");
        f.shell().openCategory(AssistantCategory::writing);
        // Opening the category can start a capture of its own. Waiting for it to end keeps its
        // answer from arriving on top of the selection the test scripts next.
        if (!QTest::qWaitFor([this] { return f.transform().state().session.phase != SelectionPhase::capturing; }, 5000))
            qWarning("The capture of the writing panel did not end.");
        if (!initialSelection.isNull())
            capture(f, initialSelection);
        // Attached after the capture, so the model meets a session that already holds text.
        // captureAdoption compares the box straight after construction, which means that attaching
        // has to adopt the existing capture without waiting for a new one.
        vm.setApp(f.app.get());
    }
};

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus "_data"
// first to get its rows. Tests of decisions use ModelRig and call the view model directly; those
// that load the interface use a ScreenFixture and mostly act through clicks and typing. Each test
// builds its own rig or fixture, so no session, box text or recorded request passes from one test
// or row to the next.
class WritingPreviewTests : public QObject {
    Q_OBJECT

private slots:
    // A capture lands in the box only while the user has not edited it; blank text never.
    void captureAdoption_data()
    {
        // A null "typed" means the user never touched the box, whereas "" means the user cleared
        // it. The last column is the box after the second capture.
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("captured");
        QTest::addColumn<QString>("box");
        QTest::newRow("empty box takes the capture") << QString() << QString() << "fresh"
                                                     << "fresh";
        QTest::newRow("untouched box takes the capture") << "first" << QString() << "fresh"
                                                         << "fresh";
        QTest::newRow("typed text is kept") << "first"
                                            << "mine"
                                            << "fresh"
                                            << "mine";
        QTest::newRow("typed into an empty box is kept") << QString() << "mine"
                                                         << "fresh"
                                                         << "mine";
        // Clearing counts as giving the box back: "first" is captured, the user empties it, and
        // "fresh" is then taken as if nothing had been typed.
        QTest::newRow("box cleared by the user takes it") << "first"
                                                          << ""
                                                          << "fresh"
                                                          << "fresh";
        // The blank text is not null, so this is a capture that succeeds with white space. The box
        // must keep "first" although the user never edited it.
        QTest::newRow("blank capture is never adopted") << "first" << QString() << "  \n "
                                                        << "first";
    }
    void captureAdoption()
    {
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(QString, captured);
        QFETCH(QString, box);
        ModelRig rig(initial);
        // Checks the starting point, so that a later mismatch can be blamed on the typing or the
        // second capture and not on the first adoption.
        QCOMPARE(rig.vm.sourceText(), initial.isNull() ? QString() : initial);
        // The setter is skipped for a null value because calling it with an empty string would be
        // an edit, namely the clearing that has its own row.
        if (!typed.isNull())
            rig.vm.setSourceText(typed);
        capture(rig.f, captured);
        QCOMPARE(rig.vm.sourceText(), box);
    }

    // Forced adoption replaces typing, but still never takes a blank text.
    void forcedAdoption()
    {
        // The box goes from "first" to "mine" by typing, stays "mine" when a single space is
        // forced on it, and becomes "forced" when real text is. The second argument of adopt is
        // what overrides the user's edit; the check for blank text applies in spite of it.
        ModelRig rig(QStringLiteral("first"));
        rig.vm.setSourceText(QStringLiteral("mine"));
        rig.vm.adopt(QStringLiteral(" "), true);
        QCOMPARE(rig.vm.sourceText(), QStringLiteral("mine"));
        rig.vm.adopt(QStringLiteral("forced"), true);
        QCOMPARE(rig.vm.sourceText(), QStringLiteral("forced"));
        QCOMPARE(rig.vm.lastAdopted(), QStringLiteral("forced"));
    }

    // Run uses the box as it is; only a blank box captures first (and then takes the capture,
    // or the earlier selection when the capture fails).
    void run_data()
    {
        // "captures" is how many captures the run itself may add, and "sent" is the only text the
        // backend may receive. In the first row "other" is selected but must stay unread because
        // the box already holds words.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("capture"); // null: nothing selected
        QTest::addColumn<int>("captures");
        QTest::addColumn<QString>("sent");
        QTest::newRow("typed text, no capture") << "typed words"
                                                << "other" << 0 << "typed words";
        QTest::newRow("blank box captures") << "   "
                                            << "captured words" << 1 << "captured words";
        // The box is empty and the capture finds nothing, so the run falls back to "earlier",
        // which the rig captured before. The failed attempt still counts as one capture.
        QTest::newRow("failed capture falls back to the earlier selection") << "" << QString() << 1 << "earlier";
    }
    void run()
    {
        QFETCH(QString, box);
        QFETCH(QString, capture);
        QFETCH(int, captures);
        QFETCH(QString, sent);
        // This selection has to be captured before the box is overwritten below: it is what the
        // session still holds when the run's own capture fails.
        ModelRig rig(QStringLiteral("earlier"));
        answerWith(rig.f, QStringLiteral("done"));
        rig.vm.setSourceText(box);
        select(rig.f, capture);
        // The rig has already captured by now, so only the difference from this point belongs to
        // the run.
        const int before = rig.f.selection->captureCount;
        runTask(rig.vm.runTool());
        QCOMPARE(rig.f.selection->captureCount - before, captures);
        // Comparing with a list of one also proves that the tool ran once and not a second time
        // after the capture.
        QCOMPARE(sentTexts(rig.f), QStringList{sent});
        QCOMPARE(rig.vm.previewText(), QStringLiteral("done"));
        // A run that started from a blank box must show what it worked on: "   " ends as "captured
        // words". When the box held typed text there is no new text to show, so the check is left
        // out.
        if (box.trimmed().isEmpty())
            QCOMPARE(rig.vm.sourceText(), sent);
    }

    // Try again captures; a captured text replaces the box even when typed over; the tool
    // runs when the box then holds text.
    void retry_data()
    {
        // Unlike a plain run, Try again captures even when the box is full. In the first row
        // "mine" gives way to "fresh"; in the second nothing is selected, so "mine" stays and is
        // what gets sent.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("capture");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("capture replaces typing") << "mine"
                                                 << "fresh"
                                                 << "fresh" << QStringList{"fresh"};
        QTest::newRow("failed capture keeps typing") << "mine" << QString() << "mine" << QStringList{"mine"};
        // With no typing, no selection and no earlier capture there is no text to work on, so the
        // expected list is empty: not even a request with blank text may go out.
        QTest::newRow("nothing anywhere, no run") << "" << QString() << "" << QStringList{};
    }
    void retry()
    {
        QFETCH(QString, typed);
        QFETCH(QString, capture);
        QFETCH(QString, box);
        QFETCH(QStringList, sent);
        // Built without an initial selection on purpose. An earlier capture would serve as a
        // fallback, and the last row could then no longer end with an empty box.
        ModelRig rig;
        answerWith(rig.f, QStringLiteral("done"));
        rig.vm.setSourceText(typed);
        select(rig.f, capture);
        runTask(rig.vm.retryTool());
        QCOMPARE(rig.vm.sourceText(), box);
        QCOMPARE(sentTexts(rig.f), sent);
    }

    // A panel closed while its run waits for the capture does not run the tool.
    void closedPanelStopsItsRun()
    {
        ModelRig rig;
        answerWith(rig.f, QStringLiteral("done"));
        // A separate model on the heap, so that the test can destroy it in the middle of a run.
        // The rig's own model stays attached to the same app and isn't asked to run.
        auto *vm = new WritingPreviewViewModel;
        vm->setApp(rig.f.app.get());
        select(rig.f, QStringLiteral("captured words"));
        // Holds the capture open for 50 ms, which leaves time to delete the model between the
        // start and the end of the capture. It has to be set before the run begins.
        rig.f.selection->captureDelayMs = 50;
        // Starts the run and returns while the capture is still pending, unlike the other tests,
        // which drive runTool to its end with runTask.
        vm->run();
        // Confirms that the deletion falls inside the wait. Without this the test could pass
        // merely because the run had never started.
        QVERIFY(rig.f.transform().state().session.phase == SelectionPhase::capturing);
        // The capture belongs to the transform controller and carries on without the model; what
        // must stop is the part of the run that would follow it.
        delete vm;
        // The end of the capture is where the run would have gone on: a run that went on
        // would have moved the session past "captured" at once.
        QTRY_VERIFY(rig.f.transform().state().session.phase == SelectionPhase::captured);
        QVERIFY(sentTexts(rig.f).isEmpty());
    }

    // The action row and the hints for the states a session goes through.
    void actionsAndHints_data()
    {
        // "setup" is a phrase that the test body turns into steps on the transform controller,
        // partly by its first and last word, so a new phrase needs a matching branch there. An
        // empty "error" or "phase" means that the hint must be empty.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("replaceLabel");
        QTest::addColumn<bool>("replaceEnabled");
        QTest::addColumn<bool>("copyEnabled");
        QTest::addColumn<bool>("retryEnabled");
        QTest::addColumn<bool>("pasteHint");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("phase");

        QTest::newRow("native preview") << "polish"
                                        << "preview"
                                        << "Replace" << true << true << true << false << ""
                                        << "";
        QTest::newRow("paste-only preview") << "polish"
                                            << "preview paste"
                                            << "Confirm paste" << true << true << true << true << ""
                                            << "";
        QTest::newRow("paste required answer") << "polish"
                                               << "paste required"
                                               << "Confirm paste" << true << true << true << true << ""
                                               << "";
        // Same steps as the row above, different tool: where polish switches its button to
        // "Confirm paste", secure_text stays at "Replace Selection". The button is enabled and the
        // paste hint is shown in both.
        QTest::newRow("encryption keeps its label") << "secure_text"
                                                    << "paste required"
                                                    << "Replace Selection" << true << true << true << true << ""
                                                    << "";
        // While an action is under way all three buttons are off, although a preview was applied
        // just before.
        QTest::newRow("busy") << "polish"
                              << "busy"
                              << "Replace" << false << false << false << false << ""
                              << "";
        // A capture that finds nothing ends in a state without a preview, so Replace and Copy are
        // off. It isn't reported as an error, and Try again stays available.
        QTest::newRow("nothing selected shows no error") << "polish"
                                                         << "empty"
                                                         << "Replace" << false << false << true << false << ""
                                                         << "";
        // The preview applied before the failure can still be copied, but it can't be written back
        // until a new attempt succeeds.
        QTest::newRow("other failures show")
            << "polish"
            << "failed"
            << "Replace" << false << true << true << false << "The backend is unreachable."
            << "";
        QTest::newRow("replaced natively") << "polish"
                                           << "replaced"
                                           << "Replace" << false << true << true << false << ""
                                           << "Replaced in the document.";
        // The host reports success without naming how it wrote the text; the hint must then read
        // the same as for a native edit.
        QTest::newRow("replaced without a method") << "polish"
                                                   << "replaced unnamed"
                                                   << "Replace" << false << true << true << false << ""
                                                   << "Replaced in the document.";
        QTest::newRow("copied") << "polish"
                                << "copied"
                                << "Replace" << false << true << true << false << ""
                                << "Preview copied to the clipboard.";
    }
    void actionsAndHints()
    {
        QFETCH(QString, tool);
        QFETCH(QString, setup);
        QFETCH(QString, replaceLabel);
        QFETCH(bool, replaceEnabled);
        QFETCH(bool, copyEnabled);
        QFETCH(bool, retryEnabled);
        QFETCH(bool, pasteHint);
        QFETCH(QString, error);
        QFETCH(QString, phase);

        ModelRig rig;
        auto &transform = rig.f.transform();
        transform.selectWritingTool(tool);
        if (setup == QLatin1String("empty")) {
            // A null text, so the capture itself fails. This is the one setup that gets no
            // preview.
            capture(rig.f, QString());
        } else {
            // Only "preview paste" describes a window without native editing. The "paste required"
            // rows keep an editable window, which is why their hint differs further down.
            capture(rig.f, QStringLiteral("the text"), setup != QLatin1String("preview paste"));
            transform.applyLocalPreview(QStringLiteral("The text."), QString());
        }
        if (setup == QLatin1String("paste required")) {
            // The scripted host now turns down the direct edit and asks for a paste, so the call
            // below ends with the session waiting for the user's approval instead of with replaced
            // text.
            rig.f.selection->pasteOnly = true;
            runTask(transform.replaceSelection());
        } else if (setup == QLatin1String("busy")) {
            // Begun and never finished, which keeps the session busy while the labels are read.
            transform.beginLocalAction();
        } else if (setup == QLatin1String("failed")) {
            transform.failLocalAction(QStringLiteral("unreachable"), QStringLiteral("The backend is unreachable."));
        } else if (setup.startsWith(QLatin1String("replaced"))) {
            // Both "replaced" setups share the same call; the unnamed one first swaps the host's
            // scripted answer for a success that carries no method.
            if (setup.endsWith(QLatin1String("unnamed")))
                rig.f.selection->replaceAnswer = SelectionOutcome::success();
            runTask(transform.replaceSelection());
        } else if (setup == QLatin1String("copied")) {
            runTask(transform.copyPreview());
        }

        // Everything is read from the model directly, with no waiting, since the steps above have
        // already brought the session to its state.
        QCOMPARE(rig.vm.replaceLabel(), replaceLabel);
        QCOMPARE(rig.vm.replaceEnabled(), replaceEnabled);
        QCOMPARE(rig.vm.copyEnabled(), copyEnabled);
        QCOMPARE(rig.vm.retryEnabled(), retryEnabled);
        // A window that can be edited directly but asked for a paste this time: the hint gives
        // the host's reason, not "cannot be edited directly".
        const QString expectedPasteHint = setup == QLatin1String("paste required")
            ? QStringLiteral("This window needs a paste.")
            : QStringLiteral("This app cannot be edited directly. Use Replace Selection to paste into the original window.");
        QCOMPARE(rig.vm.pasteHint(), pasteHint ? expectedPasteHint : QString());
        QCOMPARE(rig.vm.errorHint(), error);
        QCOMPARE(rig.vm.phaseHint(), phase);
        // Visibility depends on the tool alone and not on the state: in the secure_text row Try
        // again counts as enabled and is nevertheless hidden.
        QCOMPARE(rig.vm.retryVisible(), tool != QLatin1String("secure_text"));
    }

    // Replace asks for a native edit, or for the paste the user approves when the window
    // cannot be edited or the host asked for it.
    void replaceOrConfirmPaste_data()
    {
        // "allowPaste" holds the flag expected in each call to the host, in order, so its length
        // is also the number of times Replace is pressed. The last row reads {false, true}: a
        // direct edit is tried first, the host asks for a paste, and the second press grants it.
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("pasteOnly");
        QTest::addColumn<QList<bool>>("allowPaste");
        QTest::newRow("native edit") << true << false << QList<bool>{false};
        QTest::newRow("window without native edit") << false << false << QList<bool>{true};
        QTest::newRow("host asks for a paste, then the user approves") << true << true << QList<bool>{false, true};
    }
    void replaceOrConfirmPaste()
    {
        QFETCH(bool, native);
        QFETCH(bool, pasteOnly);
        QFETCH(QList<bool>, allowPaste);
        ModelRig rig;
        capture(rig.f, QStringLiteral("the text"), native);
        rig.f.transform().applyLocalPreview(QStringLiteral("The text."), QString());
        rig.f.selection->pasteOnly = pasteOnly;
        // replace() returns before the host has answered. Each round therefore waits for its call
        // to be recorded and for the model to stop being busy; a second press made too early would
        // find the button disabled.
        for (int i = 0; i < allowPaste.size(); ++i) {
            QVERIFY(rig.vm.replaceEnabled());
            rig.vm.replace();
            QTRY_COMPARE(rig.f.selection->replaces.size(), i + 1);
            QTRY_VERIFY(!rig.vm.busy());
        }
        QList<bool> calls;
        for (const auto &call : rig.f.selection->replaces)
            calls << call.allowPaste;
        QCOMPARE(calls, allowPaste);
        QVERIFY(rig.f.transform().state().session.phase == SelectionPhase::replaced);
    }

    // Header, section, box hint and run labels follow the tool; options show their current
    // value or the default.
    // A paste the host could not read back is not reported as replaced; a terminal's
    // selection offers Copy as the main action and says why nothing is typed there.
    void writeBackThatIsNotSeenOrNotPossible()
    {
        ModelRig rig;
        auto &transform = rig.f.transform();
        capture(rig.f, QStringLiteral("the text"), false);
        transform.applyLocalPreview(QStringLiteral("The text."), QString());
        // A paste that the host reports as done but could not confirm. The flag is what separates
        // this hint from "Replaced in the document."
        SelectionOutcome pasted = SelectionOutcome::success(std::nullopt, QStringLiteral("clipboard_paste"));
        pasted.verified = false;
        rig.f.selection->replaceAnswer = pasted;
        runTask(transform.confirmPaste());
        QCOMPARE(rig.vm.phaseHint(), QStringLiteral("Pasted, not verified: check the document."));

        // A non-native window would normally lead to "Confirm paste"; the copy_only strategy
        // overrides that, so no write-back of either kind is offered.
        SelectionContext terminal = editableContext(QStringLiteral("ls -la"), false);
        terminal.replaceStrategy = QStringLiteral("copy_only");
        rig.f.selection->captures = {SelectionOutcome::success(terminal)};
        runTask(transform.captureFromForeground());
        transform.applyLocalPreview(QStringLiteral("ls -l"), QString());
        QVERIFY(!rig.vm.replaceOffered());
        QVERIFY(!rig.vm.replaceEnabled());
        QVERIFY(rig.vm.copyEnabled());
        QCOMPARE(rig.vm.pasteHint(),
                 QStringLiteral("Quillory does not type into terminals: copy the result and paste it there yourself."));
        // The paste confirmed above is already in this list, so the count is taken first and must
        // not grow.
        const int replaces = int(rig.f.selection->replaces.size());
        // Called directly although the button is disabled: the model itself has to refuse, because
        // the rule for terminals can't rest on the screen alone.
        rig.vm.replace();
        QCOMPARE(int(rig.f.selection->replaces.size()), replaces);
    }

    // Walks one model through two tools, since part of what is checked is the change between them:
    // which signals the option list sends, and that the box keeps its text.
    void toolPresentation()
    {
        ModelRig rig(QStringLiteral("text"));
        auto &transform = rig.f.transform();
        QCOMPARE(rig.vm.tools()->count(), 11);
        // Made from the window title and the process name given in editableContext, with the
        // process name shown capitalized: "writer" becomes "Writer".
        QCOMPARE(rig.vm.sourceLabelHint(), QStringLiteral("Quarterly report \u2014 Writer"));

        transform.selectWritingTool(QStringLiteral("change_tone"));
        QCOMPARE(rig.vm.headerIcon(), QStringLiteral("edit"));
        QCOMPARE(rig.vm.subtitle(), QStringLiteral("Restate the text in a selected tone."));
        QCOMPARE(rig.vm.sourceSectionLabel(), QStringLiteral("Original"));
        QCOMPARE(rig.vm.sourcePlaceholder(), QStringLiteral("Selected text appears here. You can also type or paste."));
        QCOMPARE(rig.vm.runLabel(), QStringLiteral("Change tone"));
        QCOMPARE(rig.vm.busyLabel(), QStringLiteral("Adjusting tone"));
        QCOMPARE(rig.vm.options()->count(), 1);
        QVariantMap tone = rig.vm.options()->get(0);
        QCOMPARE(tone.value("key").toString(), QStringLiteral("tone"));
        QCOMPARE(tone.value("label").toString(), QStringLiteral("Tone"));
        // Nothing has set a tone yet, so this is the default value.
        QCOMPARE(tone.value("value").toString(), QStringLiteral("professional"));
        // The drop-downs are never rebuilt for a new value (the one that chose it would be
        // destroyed while it handles the choice): the row changes in place.
        QSignalSpy resets(rig.vm.options(), &QAbstractItemModel::modelReset);
        // The spies are created after change_tone was chosen, so the row added for that tool isn't
        // counted.
        QSignalSpy rowChanges(rig.vm.options(), &QAbstractItemModel::dataChanged);
        QSignalSpy removals(rig.vm.options(), &QAbstractItemModel::rowsRemoved);
        // Neither a change elsewhere in the transform state nor typing in the box may touch the
        // options; a model that refreshed its rows on every state change would be caught here.
        transform.setAskPrompt(QStringLiteral("unrelated"));
        rig.vm.setSourceText(QStringLiteral("typing"));
        QCOMPARE(rowChanges.count(), 0);
        // One changed value has to give exactly one dataChanged and no reset, and the row must
        // already return "friendly" afterwards.
        transform.setWritingOption(QStringLiteral("tone"), QStringLiteral("friendly"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(rowChanges.count(), 1);
        QCOMPARE(rig.vm.options()->get(0).value("value").toString(), QStringLiteral("friendly"));

        // This tool has no options. The single tone row must go through a row removal, which is
        // why one removal is expected while the reset count stays at zero.
        transform.selectWritingTool(QStringLiteral("secure_text"));
        QCOMPARE(rig.vm.headerIcon(), QStringLiteral("lock"));
        QCOMPARE(rig.vm.sourceSectionLabel(), QStringLiteral("Text"));
        QCOMPARE(rig.vm.sourcePlaceholder(), QStringLiteral("Type, paste, or select the text."));
        QCOMPARE(rig.vm.sourceMinLines(), 2);
        QCOMPARE(rig.vm.options()->count(), 0);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removals.count(), 1);
        // The box survives a change of tool.
        QCOMPARE(rig.vm.sourceText(), QStringLiteral("typing"));
    }

    // The difference pane stands in for the box only while the switch is on, a preview
    // exists and the box holds text; the user's text is escaped.
    void differencePane_data()
    {
        // Each row after the first switches off one of the three conditions, so a condition that
        // was dropped from the model makes its own row fail.
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("pane");
        QTest::newRow("on with preview") << true << true << "a <b> c" << true;
        QTest::newRow("off") << false << true << "a <b> c" << false;
        QTest::newRow("no preview") << true << false << "a <b> c" << false;
        QTest::newRow("blank box") << true << true << "  " << false;
    }
    void differencePane()
    {
        QFETCH(bool, switchOn);
        QFETCH(bool, preview);
        QFETCH(QString, box);
        QFETCH(bool, pane);
        ModelRig rig(QStringLiteral("a <b> c"));
        if (preview)
            rig.f.transform().applyLocalPreview(QStringLiteral("a <i> c d"), QString());
        // The switch starts off, as the row without this call shows, so a single toggle turns it
        // on.
        if (switchOn)
            rig.vm.toggleDiff();
        // Set after the preview on purpose: changing the box doesn't discard the preview. The row
        // for the revised text follows the preview alone and stays even when the box is blank.
        rig.vm.setSourceText(box);
        QCOMPARE(rig.vm.showDiffPane(), pane);
        QCOMPARE(rig.vm.showRevisedRow(), preview);
        if (!pane)
            return;
        // The texts are compared word by word: "a <b> c" against "a <i> c d" leaves "a" and "c"
        // plain, marks <b> in the source, and marks <i> and "d" in the revision.
        const QString source = rig.vm.diffSourceHtml();
        const QString revised = rig.vm.diffRevisedHtml();
        QVERIFY2(source.startsWith(QLatin1String("a <span")), qPrintable(source));
        QVERIFY(source.contains(QLatin1String("line-through")));
        // The mark must close before the space, the brackets must arrive as entities and not as
        // HTML tags, and each word is followed by a space, even the last one.
        QVERIFY(source.contains(QLatin1String(">&lt;b&gt;</span> c ")));
        QVERIFY(!revised.contains(QLatin1String("line-through")));
        QVERIFY2(revised.contains(QLatin1String(">&lt;i&gt;</span> c <span")), qPrintable(revised));
        QVERIFY(revised.contains(QLatin1String(">d</span> ")));
    }

    // The screen end to end: run against the backend, compare, replace.
    void screenRunsComparesAndReplaces()
    {
        ScreenFixture f(QSize(420, 1100));
        // Selection and backend answer are scripted before the screen loads, because opening the
        // category is what makes the first capture happen.
        select(f, QStringLiteral("the cat sat"));
        answerWith(f, QStringLiteral("the dog sat down"));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        auto *source = f.require(QStringLiteral("writing-source"));
        QVERIFY(source);
        // The text reaches the box through the capture and the screen's own model, so it is polled
        // for and not read at once.
        QTRY_COMPARE(source->property("text").toString(), QStringLiteral("the cat sat"));

        // Polish is chosen in the picker; the list closes.
        f.click(f.require(QStringLiteral("writing-tool-current")));
        // The entries of the picker can be found only while it is open, so their appearance and
        // disappearance stand for the list opening and closing.
        QTRY_VERIFY(f.find(QStringLiteral("writing-tool-polish")));
        f.click(f.find(QStringLiteral("writing-tool-polish")));
        QTRY_COMPARE(f.transform().state().writingToolId, QStringLiteral("polish"));
        QVERIFY(!f.find(QStringLiteral("writing-tool-polish")));
        QVERIFY(!f.find(QStringLiteral("writing-revised")));

        f.click(f.require(QStringLiteral("writing-run")));
        QTRY_VERIFY(f.find(QStringLiteral("writing-revised")));
        // One click on Run gives one request, and it carries the text that was in the box.
        QCOMPARE(sentTexts(f), QStringList{"the cat sat"});
        QCOMPARE(f.find(QStringLiteral("writing-revised"))->property("text").toString(),
                 QStringLiteral("the dog sat down"));

        auto *diffSwitch = f.require(QStringLiteral("writing-diff-switch"));
        // The indicator of a Qt Quick switch is the item drawn as its track; its colour is checked
        // before and after the click, so that both states are covered.
        auto *track = qvariant_cast<QQuickItem *>(diffSwitch->property("indicator"));
        QVERIFY(track);
        QCOMPARE(track->property("color").value<QColor>(), f.app->palette().surfaceContainerHigh);
        f.click(diffSwitch);
        QTRY_VERIFY(f.find(QStringLiteral("writing-diff-source")));
        QTRY_COMPARE(track->property("color").value<QColor>(), f.app->palette().primary); // on: the accent
        QVERIFY(f.transform().state().showWritingDiff);
        // With the switch on, the difference panes take the place of both plain texts, the
        // editable box and the revised text, instead of being added to them.
        QVERIFY(!f.find(QStringLiteral("writing-source")));
        QVERIFY(f.find(QStringLiteral("writing-diff-revised")));
        QVERIFY(!f.find(QStringLiteral("writing-revised")));

        f.click(f.require(QStringLiteral("writing-diff-switch")));
        QTRY_VERIFY(f.find(QStringLiteral("writing-source")));
        // The box comes back with its text, so switching the view there and back loses nothing.
        QCOMPARE(f.find(QStringLiteral("writing-source"))->property("text").toString(), QStringLiteral("the cat sat"));

        auto *replace = f.require(QStringLiteral("writing-replace"));
        QCOMPARE(replace->property("text").toString(), QStringLiteral("Replace"));
        f.click(replace);
        // The click only starts the replacement, so the test waits for the host to record it. The
        // text written must be the preview and not the source.
        QTRY_COMPARE(f.selection->replaces.size(), 1);
        QCOMPARE(f.selection->replaces.first().text, QStringLiteral("the dog sat down"));
        QTRY_VERIFY(f.find(QStringLiteral("writing-phase-hint")));
        QCOMPARE(f.find(QStringLiteral("writing-phase-hint"))->property("text").toString(),
                 QStringLiteral("Replaced in the document."));
    }

    // Picking a value from an option's drop-down stores it and leaves the drop-down in place
    // showing it (the choice used to destroy the drop-down while it handled the click).
    void screenChoosesAnOption_data()
    {
        // Every row picks two values one after the other. The second pick is the telling one: it
        // needs a drop-down that survived handling the first.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("choices");
        QTest::newRow("tone") << "change_tone"
                              << "tone" << QStringList{"friendly", "formal"};
        QTest::newRow("translate to") << "translate"
                                      << "target_language" << QStringList{"German", "French"};
        QTest::newRow("translate from") << "translate"
                                        << "source_language" << QStringList{"French", "Auto"};
        QTest::newRow("structure") << "structure"
                                   << "structure" << QStringList{"sections", "paragraphs"};
    }
    void screenChoosesAnOption()
    {
        QFETCH(QString, tool);
        QFETCH(QString, key);
        QFETCH(QStringList, choices);
        ScreenFixture f(QSize(420, 1100));
        select(f, QStringLiteral("some text"));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        f.transform().selectWritingTool(tool);
        const QString name = QStringLiteral("writing-option-") + key;
        QTRY_VERIFY(f.find(name));
        // A QPointer turns null when its item is destroyed, so a rebuilt drop-down is noticed
        // below instead of leaving a dangling pointer.
        QPointer<QQuickItem> comboBox = f.find(name);

        // Each pick from the same drop-down is stored and shown by it.
        for (const QString &choice : choices) {
            f.choose(comboBox, choice);
            QTRY_COMPARE(f.transform().state().writingOptions.value(key), choice);
            // The list has to be closed before the next round, or the next pick would meet a list
            // that is still open.
            QTRY_VERIFY(!f.popupItem(choice));
            QVERIFY(comboBox);
            // Being alive isn't enough: the item found under this name must be the same object,
            // not a new one standing beside the old.
            QCOMPARE(f.find(name), comboBox.data());
            QCOMPARE(comboBox->property("currentText").toString(), choice);
        }
    }

    // Only the orb and the panel take clicks: a drop-down's list stays inside the panel (it
    // scrolls when long), so every item it shows can be clicked.
    void dropDownListStaysInsideThePanel()
    {
        // The window is larger than the panel, which spans x 40 to 440 and y 260 to 720 inside it.
        // A list that runs past the panel would still fit in the window, so only the comparison
        // with the panel reveals it.
        ScreenFixture f(QSize(480, 1000));
        select(f, QStringLiteral("some text"));
        QVERIFY(f.loadSource(R"(
            import QtQuick
            import Quillory
            Item {
                property QuilloryApp app
                Item {
                    objectName: "panel-frame"
                    x: 40; y: 260; width: 400; height: 460
                    WritingPreview { anchors.fill: parent; app: parent.parent.app }
                }
            })",
                             true));
        f.shell().openCategory(AssistantCategory::writing);
        f.transform().selectWritingTool(QStringLiteral("translate"));
        QTRY_VERIFY(f.find(QStringLiteral("writing-option-target_language")));
        auto *frame = f.require(QStringLiteral("panel-frame"));
        // Taken in scene coordinates, like the rectangle of the list, because the two items have
        // different parents and their own positions can't be compared.
        const QRectF panel(frame->mapToScene(QPointF(0, 0)), frame->size());

        auto *comboBox = f.require(QStringLiteral("writing-option-target_language"));
        f.click(comboBox);
        QTRY_VERIFY(f.popupItem(QStringLiteral("English")));
        auto *popup = qvariant_cast<QObject *>(comboBox->property("popup"));
        QVERIFY(popup);
        // A popup counts as opened only when its enter transition has ended; measuring earlier
        // could catch the list at a passing size.
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *list = qvariant_cast<QQuickItem *>(popup->property("contentItem"));
        QVERIFY(list);
        const QRectF shown(list->mapToScene(QPointF(0, 0)), list->size());
        QVERIFY2(panel.contains(shown),
                 qPrintable(QStringLiteral("list %1,%2 %3x%4 outside the panel")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        // The list is shorter than its fourteen languages and scrolls to the rest.
        QVERIFY(list->property("contentHeight").toReal() > list->height());

        // The lowest item in view is picked with a click where it is drawn.
        QQuickItem *lowest = nullptr;
        // Entries cut off by the edge of the list are skipped, since their centre might lie
        // outside it. Among those fully in view, the one with the greatest y wins.
        for (QQuickItem *item : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            const QRectF r(item->mapToScene(QPointF(0, 0)), item->size());
            if (item->isVisible() && shown.contains(r) && (!lowest || r.y() > lowest->mapToScene(QPointF(0, 0)).y()))
                lowest = item;
        }
        QVERIFY(lowest);
        const QString choice = lowest->property("text").toString();
        QVERIFY(!choice.isEmpty());
        // A plain click at the drawn position, without the choose helper, so the pick works only
        // if that spot really receives the mouse.
        QTest::mouseClick(&f.window, Qt::LeftButton, Qt::NoModifier, f.centreOf(lowest));
        QTRY_COMPARE(f.transform().state().writingOptions.value(QStringLiteral("target_language")), choice);
    }

    // Typing is kept through a new capture; Try again takes the capture and runs it; a tool
    // with options shows its drop-down at the default.
    void screenKeepsTypingAndShowsOptions()
    {
        ScreenFixture f(QSize(420, 1100));
        select(f, QStringLiteral("first"));
        answerWith(f, QStringLiteral("done"));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        f.transform().selectWritingTool(QStringLiteral("change_tone"));
        auto *source = f.require(QStringLiteral("writing-source"));
        QTRY_COMPARE(source->property("text").toString(), QStringLiteral("first"));
        auto *tone = f.require(QStringLiteral("writing-option-tone"));
        QVERIFY(tone);
        QCOMPARE(tone->property("currentText").toString(), QStringLiteral("professional"));

        // Emptied first so that the typed words stand alone and aren't added to "first".
        source->setProperty("text", QString());
        f.type(source, QStringLiteral("my words"));
        QCOMPARE(source->property("text").toString(), QStringLiteral("my words"));
        // The capture's session change is where the box would take the new text.
        QSignalSpy captured(&f.transform(), &TransformController::sessionChanged);
        capture(f, QStringLiteral("second"));
        QTRY_VERIFY(!captured.isEmpty());
        QCOMPARE(source->property("text").toString(), QStringLiteral("my words"));

        // The same typing that survived the capture above must give way now, because Try again
        // adopts by force: "my words" becomes "third".
        select(f, QStringLiteral("third"));
        f.click(f.require(QStringLiteral("writing-retry")));
        QTRY_COMPARE(source->property("text").toString(), QStringLiteral("third"));
        // The list has a single entry, so neither the typing nor the capture of "second" started a
        // run.
        QTRY_COMPARE(sentTexts(f), QStringList{"third"});
    }

    // Replace keeps the white space around the selection that the tool's answer lost (a
    // trailing line break, an indent), driven through the Run and Replace buttons.
    void screenReplaceKeepsTheSelectionsShape_data()
    {
        // "selected" is what the capture delivers, "answer" what the backend returns and "written"
        // what the host is asked to write. In the second row two leading spaces and two line
        // breaks are put back: "the dog" becomes "  the dog\n\n".
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::newRow("trailing line break") << "the cat sat\n"
                                             << "the dog sat"
                                             << "the dog sat\n";
        QTest::newRow("indent and blank line") << "  the cat\n\n"
                                               << "the dog"
                                               << "  the dog\n\n";
        // The line break isn't doubled: an answer that already ends with one is written as it is.
        QTest::newRow("answer keeps its own") << "cat\n"
                                              << "dog\n"
                                              << "dog\n";
        QTest::newRow("nothing around") << "cat"
                                        << "dog"
                                        << "dog";
    }
    void screenReplaceKeepsTheSelectionsShape()
    {
        QFETCH(QString, selected);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        ScreenFixture f(QSize(420, 1100));
        select(f, selected);
        answerWith(f, answer);
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        // Run is pressed only once the selection has arrived, because its white space is taken
        // from the captured text.
        QTRY_VERIFY(f.transform().state().session.context.has_value());
        f.click(f.require(QStringLiteral("writing-run")));
        QTRY_VERIFY(f.find(QStringLiteral("writing-revised")));
        f.click(f.require(QStringLiteral("writing-replace")));
        QTRY_COMPARE(f.selection->replaces.size(), 1);
        QCOMPARE(f.selection->replaces.first().text, written);
        QTRY_COMPARE(f.require(QStringLiteral("writing-phase-hint"))->property("text").toString(),
                     QStringLiteral("Replaced in the document."));
    }

    // Text boxes and drop-downs share the product's look: filled and rounded (radius 12),
    // outlined in the primary colour while typing.
    void fieldsAreFilledAndRounded()
    {
        ScreenFixture f(QSize(420, 1100));
        select(f, QStringLiteral("some text"));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        f.transform().selectWritingTool(QStringLiteral("change_tone"));
        QTRY_VERIFY(f.find(QStringLiteral("writing-option-tone")));
        auto *source = f.require(QStringLiteral("writing-source"));
        for (QQuickItem *control : {source, f.require(QStringLiteral("writing-option-tone"))}) {
            auto *background = qvariant_cast<QQuickItem *>(control->property("background"));
            QVERIFY(background);
            QCOMPARE(background->property("radius").toReal(), 12.0);
            // An alpha of 255 means an opaque fill, so "filled" can't be met by a transparent or
            // tinted background.
            QVERIFY(background->property("color").value<QColor>().alpha() == 255);
        }
        auto *ground = qvariant_cast<QQuickItem *>(source->property("background"));
        // The width of the outline is the measure here: 1 at rest and 2 once the click has given
        // the box the focus.
        QCOMPARE(ground->property("border").value<QObject *>()->property("width").toReal(), 1.0);
        f.click(source);
        QTRY_COMPARE(ground->property("border").value<QObject *>()->property("width").toReal(), 2.0);
    }

    // In a panel too short for everything, the actions stay in view at its foot, Replace is
    // the main action once there is a result, and the wheel over a pane with nothing to scroll
    // scrolls the panel.
    void actionsStayInReachOfAShortPanel()
    {
        // Short enough that the body overflows with either platform's text layout.
        ScreenFixture f(QSize(420, 430));
        select(f, QStringLiteral("a short text"));
        answerWith(f, QStringLiteral("A short text, polished."));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        QTRY_VERIFY(f.transform().state().session.context.has_value());
        auto *run = f.require(QStringLiteral("writing-run"));
        // Before there is a result Run is the main button. Once a preview exists the roles swap:
        // Replace is highlighted and Run turns tonal.
        QVERIFY(!run->property("tonal").toBool());
        f.click(run);
        QTRY_VERIFY(f.find(QStringLiteral("writing-revised")));

        auto *replace = f.require(QStringLiteral("writing-replace"));
        QTRY_VERIFY(replace->property("enabled").toBool());
        const QRectF view(QPointF(0, 0), f.window.size());
        // The whole rectangle of the button has to lie inside the window, so a button cut off at
        // the bottom edge fails too.
        QVERIFY(view.contains(QRectF(replace->mapToScene(QPointF(0, 0)), replace->size())));
        QVERIFY(replace->property("highlighted").toBool());
        QVERIFY(run->property("tonal").toBool());
        // The product's own button look: mixed-case labels, rounded corners, no stock shadow.
        for (QQuickItem *button :
             {static_cast<QQuickItem *>(replace), run, f.require(QStringLiteral("writing-copy"))}) {
            QCOMPARE(button->property("font").value<QFont>().capitalization(), QFont::MixedCase);
            auto *background = qvariant_cast<QQuickItem *>(button->property("background"));
            QVERIFY(background);
            QCOMPARE(background->property("radius").toReal(), 12.0);
        }

        // The body scrolls under the bar: the wheel over the revised text (which fits) moves it.
        QQuickItem *body = nullptr;
        // The scrolling body is looked up by class name among the direct children of the root,
        // since the C++ class of a Flickable is private to Qt. It must therefore remain a direct
        // child of the screen.
        for (QQuickItem *item : f.root->childItems())
            if (item->inherits("QQuickFlickable"))
                body = item;
        QVERIFY(body);
        // The rest of the test means nothing unless the body overflows; waiting also gives the
        // layout time to settle around the new result.
        QTRY_VERIFY(body->property("contentHeight").toReal() > body->height());
        // Scrolled to the bottom, where the revised text is; the wheel turned up over it.
        const qreal bottom = body->property("contentHeight").toReal() - body->height();
        body->setProperty("contentY", bottom);
        // The position of the revised text is read next, so pending layout work has to be finished
        // after the jump to the bottom.
        QVERIFY(QQuickTest::qWaitForPolish(&f.window));
        auto *revised = f.require(QStringLiteral("writing-revised"));
        const QPointF over = revised->mapToScene(QPointF(revised->width() / 2, revised->height() / 2));
        // Makes sure that the pointer is over the scrolling body and not over the action bar,
        // where the wheel would prove nothing.
        QVERIFY(QRectF(body->mapToScene(QPointF(0, 0)), body->size()).contains(over));
        // An angle of 120 is one notch of an ordinary wheel, turned up. From the bottom that has
        // to make contentY smaller; turned the other way nothing could move.
        QWheelEvent wheel(over, f.window.mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&f.window, &wheel);
        QTRY_VERIFY(body->property("contentY").toReal() < bottom);

        f.click(replace);
        QTRY_COMPARE(f.selection->replaces.size(), 1);
    }

    // Without a language model the preview is the original, and a notice says how to connect
    // one; the run button reads the selection first and says so.
    void screenSaysWhenNoModelIsConnected()
    {
        ScreenFixture f(QSize(420, 1100));
        select(f, QStringLiteral("some words"));
        // Long enough for the capturing phase to be seen by polling. It also delays the first
        // capture, which is why the context is awaited before anything is clicked.
        f.selection->captureDelayMs = 300;
        f.backend.setHandler([](const RecordedRequest &) {
            return ScriptedReply::json(R"({"detail":"No model","code":"llm_not_configured"})", 503);
        });
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        QTRY_VERIFY(f.transform().state().session.context.has_value());
        // Run only captures when the box is blank, so the adopted text is removed to bring about
        // the "Reading the selection" label.
        f.require(QStringLiteral("writing-source"))->setProperty("text", QString());

        auto *run = f.require(QStringLiteral("writing-run"));
        f.click(run);
        QTRY_VERIFY(f.transform().state().session.phase == SelectionPhase::capturing);
        QCOMPARE(run->property("busyLabel").toString(), QStringLiteral("Reading the selection"));
        // Both phases are accepted because the scripted reply can arrive before the polling ever
        // sees the transforming phase.
        QTRY_VERIFY(f.transform().state().session.phase == SelectionPhase::transforming
                    || f.transform().state().session.phase == SelectionPhase::preview);
        QTRY_VERIFY(f.find(QStringLiteral("writing-model-notice")));
        const QString notice = f.find(QStringLiteral("writing-model-notice"))->property("text").toString();
        QVERIFY2(notice.contains(u"QUILLORY_LLM_BASE_URL") && notice.contains(u"backend/.env"), qPrintable(notice));
        // The notice about the missing model and the backend's note are separate hints. The error
        // reply carries no note, so only the notice may be shown.
        QVERIFY(!f.find(QStringLiteral("writing-note-hint")));
        QCOMPARE(f.require(QStringLiteral("writing-revised"))->property("text").toString(),
                 QStringLiteral("some words"));
    }

    // A result the backend made without a model (spelling corrected offline) says so under
    // the preview; the no-model notice stays away, since there is a real result.
    void screenShowsTheBackendsNoteOnTheResult()
    {
        ScreenFixture f(QSize(420, 1100));
        select(f, QStringLiteral("teh words"));
        const QString note = QStringLiteral("Corrected offline: spelling only (en_US dictionary).");
        f.backend.setHandler([note](const RecordedRequest &) {
            // The note is sent with a space before it and a line break after it, while the
            // comparison below expects the bare note, so it has to be trimmed on the way to the
            // screen.
            return ScriptedReply::json(
                QJsonDocument(QJsonObject{{QStringLiteral("text"), QStringLiteral("the words")},
                                          {QStringLiteral("note"), QString(u' ' + note + u'\n')}})
                    .toJson(QJsonDocument::Compact));
        });
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        QTRY_VERIFY(f.transform().state().session.context.has_value());
        f.click(f.require(QStringLiteral("writing-run")));
        // Waits for the exact text of this reply, so the hints are examined for this result and
        // not for an earlier state.
        QTRY_VERIFY(f.transform().state().session.previewText == QStringLiteral("the words"));
        QTRY_VERIFY(f.find(QStringLiteral("writing-note-hint")));
        QCOMPARE(f.find(QStringLiteral("writing-note-hint"))->property("text").toString(), note);
        QVERIFY(!f.find(QStringLiteral("writing-model-notice")));

        // The next result without a note clears it.
        f.backend.setHandler(
            [](const RecordedRequest &) { return ScriptedReply::json(R"({"text":"the words, again"})"); });
        // The second run goes through the same session. The note must belong to a single result,
        // or the old remark would stay under a text it doesn't describe.
        f.click(f.require(QStringLiteral("writing-run")));
        QTRY_VERIFY(f.transform().state().session.previewText == QStringLiteral("the words, again"));
        QVERIFY(!f.find(QStringLiteral("writing-note-hint")));
    }
};

// Supplies main() for this test program. The moc output is included after it because the Q_OBJECT
// class is defined in a source file and has no header from which its meta-object code could be
// built.
QTEST_MAIN(WritingPreviewTests)
#include "writing_preview_tests.moc"
