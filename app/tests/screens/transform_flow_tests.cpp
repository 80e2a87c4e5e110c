// The selection flow (capture, run, replace, copy) of the transform controller, opened by the
// shell, against a scripted selection service and a real backend client talking to a local
// HTTP server.

#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"

#include "core/api/api_client.h"
#include "core/window/fake_windows_host.h"
#include "features/context_menu/context_tool.h"
#include "features/text_capture/selection_lifecycle.h"
#include "features/writing/writing_tools.h"

#include "support/scripted_backend.h"
#include "support/run_task.h"
#include "support/scripted_selection.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

using namespace quillory;
using quillory::testing::contextWith;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;
using quillory::testing::ScriptedSelection;

namespace {

// A shell over the fake window host, the scripted selection, a real preferences store in a
// temporary file and a real backend client pointed at the scripted backend.
struct Rig {
    // The providers below are declared after this constructor but are already built when its body
    // runs, so reading them here is valid. Reading an entry runs its factory.
    explicit Rig(const QString &settingsPath) : path(settingsPath)
    {
        // Plain pointers into objects the registry holds; they must not be used once disposeAll
        // has run.
        shell = &registry.read(shellEntry);
        transform = &registry.read(transformEntry);
    }
    // Members are destroyed in reverse order of declaration, so the entries would go before the
    // registry that uses them. Disposing here runs their clean-up callbacks while the entries, the
    // backend and the selection still exist.
    ~Rig() { registry.disposeAll(); }

    // The settings file; a Rig built on a path that already has a file would start from its stored
    // preferences, which is why makeRig removes it first.
    QString path;
    ScriptedBackend backend;
    // Shared with the controllers through selectionEntry, so a test can change what the selection
    // answers between two calls and read back what was recorded.
    std::shared_ptr<ScriptedSelection> selection = std::make_shared<ScriptedSelection>();
    ServiceRegistry registry;
    // The entries name each other by address, which is why they are members of the Rig and not
    // temporaries. Their factories capture `this`, so a Rig must stay where it was built.
    Provider<WindowsHost> hostEntry{"windowsHostProvider",
                                    [](ServiceRegistry &) { return std::make_shared<FakeWindowsHost>(); }};
    // Hands out the Rig's own object rather than a new one; with a fresh instance the controllers
    // would not see what a test scripts on `selection`.
    Provider<SelectionService> selectionEntry{"selectionServiceProvider",
                                              [this](ServiceRegistry &) { return selection; }};
    Provider<MutableValue<double>> ratioEntry{
        "devicePixelRatioProvider", [](ServiceRegistry &) { return std::make_shared<MutableValue<double>>(1.0); }};
    Provider<MutableValue<bool>> exitEntry{
        "appExitRequestedProvider", [](ServiceRegistry &) { return std::make_shared<MutableValue<bool>>(false); }};
    // The inner function opens the settings file and holds its own copy of the path, so calling it
    // does not reach back into the Rig.
    Provider<UiPreferencesController> prefsEntry{"uiPreferencesProvider", [this](ServiceRegistry &) {
                                                     const QString p = path;
                                                     return std::make_shared<UiPreferencesController>([p] {
                                                         return std::make_unique<QSettings>(p, QSettings::IniFormat);
                                                     });
                                                 }};
    // The base URL is read when the client is created, not when the entry is declared. The client
    // is closed on disposal, before the scripted backend it talks to is destroyed.
    Provider<QuilloryApi> apiEntry{
        "apiClientProvider",
        [this](ServiceRegistry &) -> std::shared_ptr<QuilloryApi> {
            return std::make_shared<ApiClient>(AppConfig{backend.baseUrl(), QStringLiteral("quillory-desktop")});
        },
        [](QuilloryApi &api) { api.close(); }};
    // The shell is given this entry among its services, and this controller needs the shell's
    // target. The reader breaks that circle: it looks the shell up when it is called, not while
    // the factory is running, when the shell may itself still be under construction.
    Provider<TransformController> transformEntry{
        "transformControllerProvider",
        [this](ServiceRegistry &r) {
            auto transform = std::make_shared<TransformController>(r, TransformServices{&selectionEntry, &apiEntry});
            transform->setTargetReader([this, &r] { return r.read(shellEntry).transformTarget(); });
            return transform;
        },
        [](TransformController &c) { c.dispose(); }};
    Provider<FloatingShellController> shellEntry{
        "floatingShellProvider",
        [this](ServiceRegistry &r) {
            return std::make_shared<FloatingShellController>(
                r, FloatingShellServices{&hostEntry, &ratioEntry, &exitEntry, &prefsEntry, &transformEntry});
        },
        [](FloatingShellController &c) { c.dispose(); }};
    // Set once by the constructor and not owned; the registry disposes of both objects.
    FloatingShellController *shell = nullptr;
    TransformController *transform = nullptr;

    // Returned by reference, so a test that compares the session before and after a call has to
    // take a copy first, as replaceWithoutPreviewDoesNothing does.
    const SelectionSession &session() const { return transform->state().session; }
    // The capture a menu started has ended (or none was started).
    bool captureEnded() const { return session().phase != SelectionPhase::capturing; }
};

// The app id and inputs of an execution request.
struct Execution {
    // Empty when the request was not an execution, so comparing it with an expected id also checks
    // the request's path.
    QString appId;
    QJsonObject inputs;
};

// Takes the id from the path and the inputs from the body: "/api/v1/apps/polish/execute" gives
// "polish". A body that is not a JSON object, or has no "inputs" object, gives empty inputs
// instead of an error.
Execution executionOf(const RecordedRequest &request)
{
    // Anchored at both ends, with an id that cannot contain a slash, so a longer path or one with
    // a query string does not match. Static, so the pattern is compiled once.
    static const QRegularExpression path(QStringLiteral("^/api/v1/apps/([^/]+)/execute$"));
    const auto match = path.match(request.target);
    return {match.hasMatch() ? match.captured(1) : QString(),
            QJsonDocument::fromJson(request.body).object().value(QStringLiteral("inputs")).toObject()};
}

// The "app_id" is the same for whichever app was asked, so nothing can be concluded from it; only
// the text varies.
ScriptedReply resultReply(const QString &text)
{
    QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("app_id"), QStringLiteral("x")}};
    return ScriptedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Answers every execution with the upper-cased "text" input (or the question).
ScriptedReply upperCase(const RecordedRequest &request)
{
    const QJsonObject inputs = executionOf(request).inputs;
    // The question is the fallback for a "text" that is missing or not a string. A "text" that is
    // present but empty is still used, and gives an empty result.
    const QString text =
        inputs.value(QStringLiteral("text")).toString(inputs.value(QStringLiteral("question")).toString());
    return resultReply(text.toUpper());
}

} // namespace

// Each test builds its own Rig with makeRig and drives the controllers through it, then checks
// three places: the session, the requests the backend received, and the calls the scripted
// selection recorded. Only the temporary folder is shared between tests; the settings files in it
// are separate.
class TransformFlowTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<Rig> rig;

    // Has to be called from inside a test function, because the settings file is named after the
    // running test and data row. It returns once the shell has finished starting up, so start-up
    // work does not mix with what the test measures.
    void makeRig()
    {
        // The row "typed source" of runBuildsTheRequestOrRefuses gives
        // "runBuildsTheRequestOrRefuses-typed_source.ini". A test without data has no tag, and its
        // name simply ends in "-.ini".
        const QString path =
            dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral("-")
                         + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + QStringLiteral(".ini"));
        QFile::remove(path);
        rig = std::make_unique<Rig>(path);
        // A default answer that differs visibly from its input, so a preview in capitals proves
        // that the text went through the backend. Tests that need another answer replace the
        // handler afterwards.
        rig->backend.setHandler(upperCase);
        // Start-up finishes asynchronously; this keeps the event loop running until it is done.
        QTRY_VERIFY(rig->shell->isInitialized());
    }

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // Rig does not outlive its row and its file is released while the temporary folder still
    // exists.
    void cleanup() { rig.reset(); }

    // What a run sends, or why it refuses, for each way of reaching it.
    void runBuildsTheRequestOrRefuses_data()
    {
        QTest::addColumn<QString>("setup"); // "tool:<router id>", "category:<name>" or ""
        QTest::addColumn<QString>("writingTool"); // "" keeps proofread
        QTest::addColumn<QString>("selected"); // the text selected in the foreground ("" none)
        QTest::addColumn<QString>("typed"); // the source box
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("appId"); // "" when nothing may be sent
        QTest::addColumn<QString>("inputs"); // JSON of the expected inputs
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("errorMessage");

        const QString noSource = QString::fromUtf8(TransformController::noSourceMessage);
        const QString noQuestion = QString::fromUtf8(TransformController::noQuestionMessage);
        // Something else is selected in the foreground on purpose: the typed text must win, and
        // "Elsewhere" must not appear in the request.
        QTest::newRow("typed source") << ""
                                      << ""
                                      << "Elsewhere"
                                      << "Helo wrld"
                                      << ""
                                      << "proofread"
                                      << R"({"text":"Helo wrld"})"
                                      << ""
                                      << "";
        // The box is empty, so the run takes the selection, and the blanks around "  draft text "
        // are trimmed before sending.
        QTest::newRow("captured source") << ""
                                         << "polish"
                                         << "  draft text "
                                         << ""
                                         << ""
                                         << "polish"
                                         << R"({"text":"draft text"})"
                                         << ""
                                         << "";
        // No option is chosen, yet the tone is sent: selecting the tool fills in its default
        // options.
        QTest::newRow("change tone default option") << ""
                                                    << "change_tone"
                                                    << ""
                                                    << "Hi there"
                                                    << ""
                                                    << "change_tone"
                                                    << R"({"text":"Hi there","tone":"professional"})"
                                                    << ""
                                                    << "";
        // A question is enough for Ask. The capture finds nothing, but that does not fail the run,
        // and the "text" input is left out rather than sent empty.
        QTest::newRow("ask with only a question") << "category:askAi"
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << " What is Qt? "
                                                  << "ask_ai"
                                                  << R"({"question":"What is Qt?"})"
                                                  << ""
                                                  << "";
        QTest::newRow("ask about a selection") << "category:askAi"
                                               << ""
                                               << "Some text"
                                               << ""
                                               << "Why?"
                                               << "ask_ai"
                                               << R"({"question":"Why?","text":"Some text"})"
                                               << ""
                                               << "";
        // With neither text nor a usable question the run refuses. The blank prompt is really set
        // on the controller, so this also shows that blanks do not count as a question.
        QTest::newRow("ask with nothing") << "category:askAi"
                                          << ""
                                          << ""
                                          << ""
                                          << "  "
                                          << ""
                                          << ""
                                          << "empty_selection" << noQuestion;
        // Opening this tool also sets an ask prompt (see openContextToolRoutes), but the request
        // carries only the text.
        QTest::newRow("summarise") << "tool:summarize"
                                   << ""
                                   << "Long text"
                                   << ""
                                   << ""
                                   << "summarize"
                                   << R"({"text":"Long text"})"
                                   << ""
                                   << "";
        QTest::newRow("summarise without text") << "tool:summarize"
                                                << ""
                                                << ""
                                                << ""
                                                << ""
                                                << ""
                                                << ""
                                                << "empty_selection" << noSource;
        // The id the router knows and the app that is run differ: "minutes" executes
        // "meeting_notes".
        QTest::newRow("minutes") << "tool:minutes"
                                 << ""
                                 << "We met."
                                 << ""
                                 << ""
                                 << "meeting_notes"
                                 << R"({"text":"We met."})"
                                 << ""
                                 << "";
        QTest::newRow("email category") << "category:email"
                                        << ""
                                        << "Dear Ann"
                                        << ""
                                        << ""
                                        << "email_draft"
                                        << R"({"text":"Dear Ann"})"
                                        << ""
                                        << "";
        // A box holding only blanks counts as empty: the run captures once, finds nothing and
        // refuses.
        QTest::newRow("writing without text") << ""
                                              << ""
                                              << ""
                                              << "   "
                                              << ""
                                              << ""
                                              << ""
                                              << "empty_selection" << noSource;
        // There is a source, so the refusal comes from the tool itself: its text must not leave
        // the machine, and the run stops before a request is made.
        QTest::newRow("encryption stays local")
            << ""
            << "secure_text"
            << ""
            << "secret"
            << ""
            << ""
            << ""
            << "local_only" << QString::fromUtf8(TransformController::localOnlyMessage);
    }
    // Sets up the selection, opens the tool or category, sets the choices, runs, then checks
    // either the one request sent or the refusal. The order matters, because opening a tool
    // already starts a capture of whatever is selected at that moment.
    void runBuildsTheRequestOrRefuses()
    {
        QFETCH(QString, setup);
        QFETCH(QString, writingTool);
        QFETCH(QString, selected);
        QFETCH(QString, typed);
        QFETCH(QString, question);
        QFETCH(QString, appId);
        QFETCH(QString, inputs);
        QFETCH(QString, errorCode);
        QFETCH(QString, errorMessage);
        makeRig();
        FloatingShellController &shell = *rig->shell;
        TransformController &transform = *rig->transform;
        if (selected.isEmpty())
            rig->selection->selectNothing();
        else
            rig->selection->selectText(selected);

        // The prefixes are cut off by length, 5 for "tool:" and 9 for "category:", so
        // "category:askAi" leaves "askAi". A category other than askAi opens the email one. An
        // empty setup opens nothing and runs the controller as it starts.
        if (setup.startsWith(u"tool:")) {
            shell.openContextTool(setup.mid(5));
        } else if (setup.startsWith(u"category:")) {
            const QString name = setup.mid(9);
            shell.openCategory(name == u"askAi" ? AssistantCategory::askAi : AssistantCategory::email);
        }
        // The capture begun by opening must end before capturesBefore is read, or it would be
        // counted as the run's own. With an empty setup this passes at once.
        QTRY_VERIFY(rig->captureEnded());
        if (!writingTool.isEmpty())
            transform.selectWritingTool(writingTool);
        // Set after opening, since opening a tool can set a prompt of its own that would replace
        // this one.
        if (!question.isEmpty())
            transform.setAskPrompt(question);
        const int capturesBefore = rig->selection->captureCount;

        runTask(transform.runTransform(typed));

        // A typed source is used as it is; an empty box captures first.
        QCOMPARE(rig->selection->captureCount - capturesBefore, typed.trimmed().isEmpty() ? 1 : 0);
        // No request may have reached the backend: the refusal is decided locally and shown in the
        // session, not taken from an error answer.
        if (appId.isEmpty()) {
            QVERIFY(rig->backend.requests().isEmpty());
            QVERIFY(rig->session().phase == SelectionPhase::failed);
            // A missing code or message becomes an empty string, so it shows up as a failed
            // comparison instead of reading an empty optional.
            QCOMPARE(rig->session().errorCode.value_or(QString()), errorCode);
            QCOMPARE(rig->session().errorMessage.value_or(QString()), errorMessage);
            return;
        }
        // Exactly one request, which also shows that opening the tool or category sent nothing by
        // itself.
        QCOMPARE(rig->backend.requests().size(), 1);
        const Execution sent = executionOf(rig->backend.requests().front());
        QCOMPARE(sent.appId, appId);
        // Compared as JSON objects: the order of the keys does not matter, but an extra or missing
        // input fails the row.
        QCOMPARE(sent.inputs, QJsonDocument::fromJson(inputs.toUtf8()).object());
        QVERIFY(rig->session().phase == SelectionPhase::preview);
        // The note is kept for answers that fall back to the source, so an ordinary result must
        // not carry one.
        QVERIFY(!rig->session().transformNote);
    }

    // How each backend answer ends the run.
    void backendAnswerDecidesTheSession_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Ask rows go through submitAskPreview with "What now?"; the others run with "source text"
        // typed in the box.
        QTest::addColumn<bool>("askOnly"); // an Ask run with a question and no text
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("code");
        // Holds the note when the expected phase is preview and the error message when it is
        // failed.
        QTest::addColumn<QString>("message");

        const QString note = QString::fromUtf8(TransformController::gatewayNote);
        QTest::newRow("success") << 200 << QByteArray(R"({"text":"Fixed text."})") << false << "preview"
                                 << "Fixed text."
                                 << ""
                                 << "";
        // An unavailable gateway is not a failure of the session: the source comes back unchanged
        // as the preview, with a note saying so, and the message in the body is not shown.
        QTest::newRow("503 shows the source")
            << 503 << QByteArray(R"({"error":{"message":"down"}})") << false << "preview"
            << "source text"
            << "" << note;
        // There is no text to show here, so the question takes its place. The body is empty, so
        // the status alone must be enough to choose the fallback.
        QTest::newRow("503 on an ask shows the question") << 503 << QByteArray("") << true << "preview"
                                                          << "What now?"
                                                          << "" << note;
        // Same status as "backend error without code", but a different ending: here it is the
        // error code in the body that selects the fallback.
        QTest::newRow("model not configured")
            << 500 << QByteArray(R"({"error":{"code":"llm_not_configured","message":"No model."}})") << false
            << "preview"
            << "source text"
            << "" << note;
        QTest::newRow("backend error with code")
            << 422 << QByteArray(R"({"error":{"code":"too_long","message":"The text is too long."}})") << false
            << "failed"
            << ""
            << "too_long"
            << "The text is too long.";
        // The backend's message is still shown; only the missing code is replaced, by the general
        // "failed".
        QTest::newRow("backend error without code")
            << 500 << QByteArray(R"({"error":{"message":"Broken."}})") << false << "failed"
            << ""
            << "failed"
            << "Broken.";
        // The text alone would be usable, but "model" is a number, so the whole answer is rejected
        // and "x" is not shown.
        QTest::newRow("answer of the wrong shape")
            << 200 << QByteArray(R"({"text":"x","model":5})") << false << "failed"
            << ""
            << "failed" << QString::fromUtf8(TransformController::unreadableAnswerMessage);
    }
    void backendAnswerDecidesTheSession()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, askOnly);
        QFETCH(QString, phase);
        QFETCH(QString, preview);
        QFETCH(QString, code);
        QFETCH(QString, message);
        makeRig();
        // Replaces the handler installed by makeRig, and answers whatever is requested with the
        // row's body and status. The values are copied in, because the handler is called later,
        // while the run is waiting.
        rig->backend.setHandler([=](const RecordedRequest &) { return ScriptedReply::json(body, status); });
        FloatingShellController &shell = *rig->shell;
        TransformController &transform = *rig->transform;
        if (askOnly) {
            shell.openCategory(AssistantCategory::askAi);
            QTRY_VERIFY(rig->captureEnded());
            transform.setAskPrompt(QStringLiteral("What now?"));
            runTask(transform.submitAskPreview());
        } else {
            runTask(transform.runTransform(QStringLiteral("source text")));
        }

        // Phases are compared by name, so a mismatch prints readable text: "preview" in the table
        // stands for "SelectionPhase.preview".
        QCOMPARE(toString(rig->session().phase), QStringLiteral("SelectionPhase.") + phase);
        if (phase == u"preview") {
            QCOMPARE(rig->session().previewText.value_or(QString()), preview);
            // For the "success" row the expected text is empty, which a session without a note
            // satisfies.
            QCOMPARE(rig->session().transformNote.value_or(QString()), message);
        } else {
            QCOMPARE(rig->session().errorCode.value_or(QString()), code);
            QCOMPARE(rig->session().errorMessage.value_or(QString()), message);
        }
    }

    // An empty box captures; when that capture finds nothing the earlier selection is used.
    void runKeepsTheEarlierSelectionWhenTheNewCaptureFails()
    {
        makeRig();
        TransformController &transform = *rig->transform;
        rig->selection->selectText(QStringLiteral("earlier words"));
        runTask(transform.captureFromForeground());
        // Captures from here on find nothing, while the session still holds "earlier words".
        rig->selection->selectNothing();

        // Run without an argument, which is the same as an empty box.
        runTask(transform.runTransform());

        QCOMPARE(rig->backend.requests().size(), 1);
        QCOMPARE(executionOf(rig->backend.requests().front()).inputs.value(u"text").toString(), u"earlier words");
        QVERIFY(rig->session().phase == SelectionPhase::preview);
        QCOMPARE(*rig->session().previewText, u"EARLIER WORDS");

        // Retry does not keep it.
        runTask(transform.retryCapture());
        // The same empty selection that the run above got over now ends in a failure, because a
        // retry drops the earlier context first.
        QVERIFY(rig->session().phase == SelectionPhase::failed);
        QCOMPARE(*rig->session().errorCode, u"empty_selection");
    }

    // A failed capture can still carry a context, and its text is then returned; only a failure
    // without one gives an empty string.
    void captureWritingSourceReturnsTheCapturedText_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("withContext");
        QTest::addColumn<QString>("expected");
        QTest::newRow("captured") << true << true << "picked";
        QTest::newRow("failed with a context") << false << true << "picked";
        QTest::newRow("failed without a context") << false << false << "";
    }
    void captureWritingSourceReturnsTheCapturedText()
    {
        QFETCH(bool, ok);
        QFETCH(bool, withContext);
        QFETCH(QString, expected);
        makeRig();
        SelectionOutcome outcome = ok ? SelectionOutcome::success(contextWith(QStringLiteral("picked")))
                                      : SelectionOutcome::fail(QStringLiteral("password_field"), QStringLiteral("No."));
        // The failure is built from a code and a message only, so the context is added by hand.
        if (!ok && withContext)
            outcome.context = contextWith(QStringLiteral("picked"));
        rig->selection->captures = {outcome};
        QCOMPARE(runTask(rig->transform->captureWritingSource()), expected);
    }

    // capture → tool → preview → replace, with and without a paste that needs approval.
    void replaceWritesThePreviewBack_data()
    {
        QTest::addColumn<bool>("pasteOnly");
        QTest::newRow("native") << false;
        QTest::newRow("paste approved") << true;
    }
    // Walks the whole path from selection to replacement. When only pasting is possible, the first
    // replace does not finish: the session waits for approval, and confirmPaste makes a second
    // attempt with pasting allowed.
    void replaceWritesThePreviewBack()
    {
        QFETCH(bool, pasteOnly);
        makeRig();
        FloatingShellController &shell = *rig->shell;
        TransformController &transform = *rig->transform;
        rig->selection->selectText(QStringLiteral("make this loud"));
        rig->selection->pasteOnly = pasteOnly;
        shell.openContextTool(QStringLiteral("polish"));
        // Opening the tool started the capture, and it ends later; the checks below need its
        // result.
        QTRY_VERIFY(rig->session().phase == SelectionPhase::captured);
        QVERIFY(shell.state().mode == FloatingUiMode::selectionWorkbench);
        QCOMPARE(transform.state().writingToolId, u"polish");
        QVERIFY(rig->session().phase == SelectionPhase::captured);

        // The box is empty, so this captures again; the same words are still selected, and the
        // preview is made from them.
        runTask(transform.runTransform());
        QCOMPARE(*rig->session().previewText, u"MAKE THIS LOUD");

        runTask(transform.replaceSelection());
        if (pasteOnly) {
            QVERIFY(rig->session().phase == SelectionPhase::awaitingPasteApproval);
            QVERIFY(rig->session().needsPasteApproval());
            runTask(transform.confirmPaste());
        }
        QVERIFY(rig->session().phase == SelectionPhase::replaced);
        // With a paste there are two calls, the one that asked for approval and the approved one,
        // so the last call is the one that must allow pasting.
        QCOMPARE(rig->selection->replaces.size(), pasteOnly ? 2 : 1);
        const auto &last = rig->selection->replaces.back();
        QCOMPARE(last.text, u"MAKE THIS LOUD");
        // The context sent along is that of the captured selection, still with its original text,
        // while the new text travels separately.
        QCOMPARE(last.context.text, u"make this loud");
        QCOMPARE(last.context.hwnd, u"42");
        QCOMPARE(last.allowPaste, pasteOnly);
    }

    // Without a preview, or with an empty one, Replace does nothing at all.
    void replaceWithoutPreviewDoesNothing_data()
    {
        QTest::addColumn<bool>("emptyPreview");
        QTest::newRow("no preview") << false;
        QTest::newRow("empty preview") << true;
    }
    // The two rows differ in the optional: in one it has no value, in the other it holds an empty
    // string. Both must leave the session as it was and not reach the selection service.
    void replaceWithoutPreviewDoesNothing()
    {
        QFETCH(bool, emptyPreview);
        makeRig();
        rig->selection->selectText(QStringLiteral("words"));
        runTask(rig->transform->captureFromForeground());
        if (emptyPreview) {
            rig->backend.setHandler([](const RecordedRequest &) { return resultReply(QString()); });
            runTask(rig->transform->runTransform());
            QVERIFY(rig->session().previewText);
        }
        // A copy, not a reference: session() refers to the controller's own state, which would
        // otherwise be compared with itself.
        const SelectionSession before = rig->session();
        runTask(rig->transform->replaceSelection());
        QVERIFY(rig->session() == before);
        QVERIFY(rig->selection->replaces.isEmpty());
    }

    // Goes through the cases in order on one session: nothing to copy, a selection without a
    // preview, a preview (which wins over the selection), and a clipboard that refuses.
    void copyTakesThePreviewOrTheSelection()
    {
        makeRig();
        TransformController &transform = *rig->transform;
        runTask(transform.copyPreview()); // nothing to copy
        QVERIFY(rig->selection->copies.isEmpty());
        QVERIFY(rig->session().phase == SelectionPhase::idle);

        rig->selection->selectText(QStringLiteral("plain words"));
        runTask(transform.captureFromForeground());
        runTask(transform.copyPreview());
        QCOMPARE(rig->selection->copies, QStringList{u"plain words"_qs});
        QVERIFY(rig->session().phase == SelectionPhase::copied);

        // Captures the same words again and turns them into a preview, so the copy below must give
        // the capitals and not the selected text.
        runTask(transform.runTransform());
        runTask(transform.copyPreview());
        QCOMPARE(rig->selection->copies.back(), u"PLAIN WORDS");

        // The answer's code and message end up in the session unchanged, although the preview was
        // there to copy.
        rig->selection->copyAnswer = SelectionOutcome::fail(QStringLiteral("clipboard_busy"), QStringLiteral("Busy."));
        runTask(transform.copyPreview());
        QVERIFY(rig->session().phase == SelectionPhase::failed);
        QCOMPARE(*rig->session().errorCode, u"clipboard_busy");
        QCOMPARE(*rig->session().errorMessage, u"Busy.");
    }

    // A host that cannot answer at all leaves a failed session, never a waiting one.
    void hostWithoutSelectionSupportFailsTheSession()
    {
        makeRig();
        // The scripted selection now throws instead of answering. The controller has to catch that
        // and turn it into the general code "failed", keeping the exception's text as the message.
        rig->selection->throws = true;
        runTask(rig->transform->captureFromForeground());
        QVERIFY(rig->session().phase == SelectionPhase::failed);
        QCOMPARE(*rig->session().errorCode, u"failed");
        QVERIFY(rig->session().errorMessage->contains(u"not implemented"));
    }

    // Disposes of the controller while a capture is still waiting, then lets the capture finish
    // and checks that its answer changed nothing.
    void disposedFlowIgnoresLateAnswers()
    {
        makeRig();
        rig->selection->selectText(QStringLiteral("late"));
        rig->selection->captureDelayMs = 50;
        TransformController &transform = *rig->transform;
        // Not run to its end here: the call returns at the first wait, and the session is already
        // capturing. The 50 ms delay leaves room to dispose before the answer arrives.
        auto capture = transform.captureFromForeground();
        QVERIFY(rig->session().phase == SelectionPhase::capturing);
        // The Rig's clean-up disposes of the same controller again, so dispose has to bear being
        // called twice.
        transform.dispose();
        // The task is still run to its end, so the late answer really arrives during the test. A
        // task can only be moved, not copied.
        runTask(std::move(capture));
        // Still capturing and without a context: the state stays frozen as it was at disposal.
        QVERIFY(rig->session().phase == SelectionPhase::capturing);
        QVERIFY(!rig->session().context);
    }

    // One call, openContextTool, leads to different places by id: a personal app, nothing at all,
    // a mode of its own, or the selection workbench with a capture.
    void openContextToolRoutes()
    {
        makeRig();
        FloatingShellController &shell = *rig->shell;
        TransformController &transform = *rig->transform;
        PersonalAppSummary mine;
        mine.id = QStringLiteral("my_tool");
        // The list comes from the backend; here it is set through a refresh.
        shell.setPersonalAppsFetcher(
            [mine](ServiceRegistry &) -> QCoro::Task<std::optional<QList<PersonalAppSummary>>> {
                co_return QList<PersonalAppSummary>{mine};
            });
        // Must finish before the tool is opened: until the list is there, "my_tool" would be as
        // unknown as "no_such_tool" below.
        runTask(shell.refreshPersonalApps());

        shell.openContextTool(QStringLiteral("my_tool"));
        QVERIFY(shell.state().mode == FloatingUiMode::personalApps);
        QCOMPARE(shell.state().contextToolId, u"my_tool");

        // Collapsed first, so that an unknown id can be seen to leave the mode alone.
        shell.collapse();
        shell.openContextTool(QStringLiteral("no_such_tool"));
        QVERIFY(shell.state().mode == FloatingUiMode::collapsed);

        shell.openContextTool(QStringLiteral("notetaker"));
        QVERIFY(shell.state().mode == FloatingUiMode::meetingNotetaker);

        shell.openContextTool(QStringLiteral("minutes"));
        QTRY_VERIFY(rig->captureEnded());
        QVERIFY(shell.state().mode == FloatingUiMode::selectionWorkbench);
        QVERIFY(shell.state().selectedCategory == AssistantCategory::meetings);
        // The state holds the app's id, while the title comes from the tool's entry under its
        // router id.
        QCOMPARE(shell.state().contextToolId, u"meeting_notes");
        QCOMPARE(shell.state().resultTitle.value_or(QString()), contextToolById(QStringLiteral("minutes")).label);

        shell.openContextTool(QStringLiteral("summarize"));
        // The prompt is set during the call itself, so it can be checked before the capture has
        // ended.
        QCOMPARE(transform.state().askPrompt, u"Summarise the selected text.");
        QTRY_VERIFY(rig->captureEnded());

        // Opened tools are remembered as recent, newest first.
        auto &prefs = rig->registry.read(rig->prefsEntry);
        // Recent tools are stored under their router ids, "minutes" and not "meeting_notes". Only
        // the first two are compared, since other tools were opened before them.
        QCOMPARE(prefs.state().recentTools.mid(0, 2), (QStringList{u"summarize"_qs, u"minutes"_qs}));
    }

    // A preview belongs to the tool that made it, so choosing another tool clears the preview and
    // the diff view and loads the new tool's default options.
    void writingToolChoiceResetsOptionsAndPreview()
    {
        makeRig();
        TransformController &transform = *rig->transform;
        runTask(transform.runTransform(QStringLiteral("text")));
        QVERIFY(rig->session().previewText);
        transform.toggleWritingDiff();
        QVERIFY(transform.state().showWritingDiff);

        transform.selectWritingTool(QStringLiteral("translate"));
        QCOMPARE(transform.state().writingToolId, u"translate");
        QCOMPARE(transform.state().writingOptions, defaultOptionsFor(writingToolById(QStringLiteral("translate"))));
        QVERIFY(!transform.state().showWritingDiff);
        QVERIFY(!rig->session().previewText);
        QVERIFY(rig->session().phase == SelectionPhase::preview); // the phase stays

        transform.setWritingOption(QStringLiteral("target_language"), QStringLiteral("Polish"));
        QCOMPARE(transform.state().writingOptions.value(u"target_language"_qs), u"Polish");

        // An unknown id falls back to proofread, which has no options; the "Polish" set just
        // before must be gone as well.
        transform.selectWritingTool(QStringLiteral("no_such_tool"));
        QCOMPARE(transform.state().writingToolId, u"proofread");
        QVERIFY(transform.state().writingOptions.isEmpty());
    }

    // Actions that run on this machine use the same session as backend runs, so the panel shows
    // their progress, preview and failure in the same way. The caller reports each stage itself:
    // begin, then a preview or a failure.
    void localActionsReportThroughTheSession()
    {
        makeRig();
        FloatingShellController &shell = *rig->shell;
        TransformController &transform = *rig->transform;
        transform.beginLocalAction();
        QVERIFY(rig->session().phase == SelectionPhase::transforming);
        transform.applyLocalPreview(QStringLiteral("cipher block"), QStringLiteral("Encrypted."));
        QCOMPARE(*rig->session().previewText, u"cipher block");
        QCOMPARE(*rig->session().transformNote, u"Encrypted.");
        transform.failLocalAction(QStringLiteral("rejected"), QStringLiteral("Wrong pass phrase."));
        QVERIFY(rig->session().phase == SelectionPhase::failed);
        QCOMPARE(*rig->session().errorCode, u"rejected");

        // Cancelling collapses the shell and puts the session back to its default state, so
        // neither the preview nor the error is left for the next opening.
        shell.cancelSelection();
        QVERIFY(shell.state().mode == FloatingUiMode::collapsed);
        QVERIFY(rig->session() == SelectionSession{});
    }

    // Watchers hear of a change only when something changed, on the topic that changed.
    void changesAreAnnouncedByTopicAndOnlyWhenReal()
    {
        makeRig();
        TransformController &transform = *rig->transform;
        // The spies are created after makeRig, so changes made during start-up are not counted.
        // `changed` fires for any topic, the other three for their own.
        QSignalSpy changed(&transform, &StateNotifier::changed);
        QSignalSpy session(&transform, &TransformController::sessionChanged);
        QSignalSpy tool(&transform, &TransformController::toolChanged);
        QSignalSpy ask(&transform, &TransformController::askPromptChanged);

        transform.setAskPrompt(QStringLiteral("why?"));
        transform.setAskPrompt(QStringLiteral("why?"));
        // Two calls with the same text give one signal; the second finds nothing to change.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ask.count(), 1);
        QCOMPARE(session.count() + tool.count(), 0);

        transform.selectWritingTool(QStringLiteral("change_tone"));
        transform.setWritingOption(QStringLiteral("tone"), QStringLiteral("professional")); // the default already
        // Choosing the tool is the one signal so far: it already set the tone to "professional",
        // so setting it again is silent.
        QCOMPARE(tool.count(), 1);
        transform.setWritingOption(QStringLiteral("tone"), QStringLiteral("friendly"));
        QCOMPARE(tool.count(), 2);
        // Choosing a tool clears the preview, but there was none, so the session did not change
        // and is not announced.
        QCOMPARE(session.count(), 0);

        transform.beginLocalAction();
        QCOMPARE(session.count(), 1);
        // One for the prompt, two for the tool and its option, one for the session: 1 + 2 + 1 = 4.
        QCOMPARE(changed.count(), 4);

        // The shell too stays quiet when a request leaves its state as it was.
        FloatingShellController &shell = *rig->shell;
        // Puts the shell in the expanded state before the spy starts listening, so that the second
        // call asks for what is already there.
        shell.expand();
        QSignalSpy shellChanged(&shell, &StateNotifier::changed);
        shell.expand();
        QCOMPARE(shellChanged.count(), 0);
    }
};

// Runs the private slots as tests, filling the rows from the slot with the same name and "_data"
// where there is one. The class is declared in a source file, so the generated moc code has to be
// included below it.
QTEST_MAIN(TransformFlowTests)
#include "transform_flow_tests.moc"
