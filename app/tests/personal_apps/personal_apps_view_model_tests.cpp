// The personal tools panel's view model against a scripted backend: what each operation sends,
// what it makes of the answer, and what a failure leaves behind.

#include "features/personal_apps/screens/personal_apps_view_model.h"

#include "core/spawn.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"

#include <QDir>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace quillory;
using quillory::testing::contextWith;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScreenFixture;
using quillory::testing::ScriptedReply;

namespace {

// Each entry tests one reading rule. The first is complete, the bare 7 is not an object and is
// dropped, t2 has no name and is switched off, and t3 has an empty description and neither
// category nor switch. Three tools therefore survive out of four entries, a count that several
// tests compare against, both for the panel and for the shell.
const QByteArray listAnswer = R"({"apps":[
    {"id":"t1","name":"Tidy","description":"Cleans up","category":"writing","enabled":true},
    7,
    {"id":"t2","enabled":false},
    {"id":"t3","name":"Ask","description":""}]})";
// Served for a read of any single tool, whatever its id. The editor test turns these values into
// positions in the choice lists, for example "short" into 1 and 1600 into 2, so changing a value
// here moves the indexes expected there.
const QByteArray toolAnswer = R"({"id":"t1","name":"Tidy","description":"Cleans up","category":"email",
    "icon":"bolt","system_instruction":"Tidy it.","input_type":"notes","output_type":"text","tone":"warm",
    "length":"short","model":"m1","temperature":0.2,"max_tokens":1600,"allow_copy":false,"allow_insert":true,
    "allow_export":true,"enabled":true})";

// Answers every personal tools request like a backend that knows the tools above; each
// request can be made to fail with `failing`.
struct Backend {
    // Compared as a plain prefix with the query string included, so the ending decides how much
    // fails: "GET /api/v1/personal-apps?" hits only the list, while "PUT" alone hits every PUT.
    // Empty means nothing fails.
    QString failing; // "<METHOD> <path prefix>" that answers 422
    // Carries no allow_ flags, so after a run with this answer the tool's own flags decide which
    // actions are offered.
    QByteArray executeAnswer = R"({"output_text":"Tidied.","message":""})";
    // The output is empty on purpose of the fallback: a test run then shows the message, "Looks
    // fine.", as its result.
    QByteArray previewAnswer = R"({"output_text":"","message":"Looks fine."})";
    QByteArray versionsAnswer = R"({"versions":[]})";
    QByteArray exportAnswer = R"({"format":"quillory-tool","format_version":1,"tool":{"name":"Tidy"}})";

    // The order of the checks matters. The forced failure comes first so that it can override any
    // answer, and the path endings come before the bare methods, because a GET of /t1/versions
    // would otherwise be answered with the tool itself. The fields are read on each request, so a
    // test can change them between two operations.
    ScriptedReply operator()(const RecordedRequest &r) const
    {
        const QString key = QString::fromLatin1(r.method) + u' ' + r.target;
        if (!failing.isEmpty() && key.startsWith(failing))
            return ScriptedReply::json(R"({"error":{"code":"invalid_field","message":"Nope."}})", 422);
        // The query has to go before the endsWith checks can match:
        // "/api/v1/personal-apps/t1/export?user_id=local" becomes
        // "/api/v1/personal-apps/t1/export".
        const QString path = r.target.section(u'?', 0, 0);
        // Whatever else is requested through this backend gets an empty object with a success
        // status, so it neither fails nor contributes data.
        if (!path.startsWith(u"/api/v1/personal-apps"))
            return ScriptedReply::json("{}");
        // An exact match, so that "/api/v1/personal-apps/t1" falls through to the single tool
        // further down.
        if (path == u"/api/v1/personal-apps" && r.method == "GET")
            return ScriptedReply::json(listAnswer);
        if (path.endsWith(u"/execute"))
            return ScriptedReply::json(executeAnswer);
        if (path.endsWith(u"/preview"))
            return ScriptedReply::json(previewAnswer);
        if (path.endsWith(u"/versions"))
            return ScriptedReply::json(versionsAnswer);
        if (path.endsWith(u"/export"))
            return ScriptedReply::json(exportAnswer);
        if (r.method == "GET")
            return ScriptedReply::json(toolAnswer);
        if (r.method == "DELETE")
            return ScriptedReply::json("", 204);
        // What is left are the POST and PUT requests without an answer of their own: create,
        // update, enable, disable, duplicate and import. They all share this answer.
        return ScriptedReply::json(R"({"id":"t9"})", 201);
    }
};

// The window host, keeping track of who has the keyboard.
class KeyboardHost : public FakeWindowsHost {
public:
    // Only ever cleared here. A test sets it to true by hand before an operation and then checks
    // that the operation has given the keyboard back.
    bool hasKeyboard = false;
    // Finishes without suspending, so the flag is already down when the caller's co_await
    // continues. The co_return is also what makes this body a coroutine, as its return type
    // requires.
    QCoro::Task<> restoreNoActivate() override
    {
        hasKeyboard = false;
        co_return;
    }
};

// The view model over a started shell; `toolId` opens it on a tool as the shell would.
struct Rig {
    // The steps depend on each other. The host and the request handler are in place before the
    // wait runs the event loop, the selection is captured before the panel is opened on the tool,
    // and the view model is attached last, so that it finds the tool id and the input text already
    // there.
    explicit Rig(const QString &toolId = {}, const QString &selected = {})
    {
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        f.backend.setHandler([this](const RecordedRequest &r) { return backend(r); });
        // The outcome is kept in a field because a QVERIFY in here would only leave the
        // constructor and let the test body carry on.
        ready = QTest::qWaitFor([this] { return f.shell().isInitialized(); }, 5000);
        // Without a text nothing is captured, which is how a test gets a panel that has no
        // selection to insert into.
        if (!selected.isEmpty()) {
            f.selection->selectText(selected);
            runTask(f.transform().captureFromForeground());
        }
        f.shell().openPersonalApps(toolId);
        vm.setApp(f.app.get());
    }

    // Requests of the panel and the shell made after `from`, as "METHOD target".
    QStringList requestsSince(qsizetype from) const
    {
        // `from` is an index into the complete request log, so a caller notes requests().size()
        // before acting. Requests to other paths are skipped in the result but still count in that
        // index.
        QStringList out;
        for (qsizetype i = from; i < f.backend.requests().size(); ++i) {
            const RecordedRequest &r = f.backend.requests().at(i);
            if (r.target.startsWith(u"/api/v1/personal-apps"))
                out << QString::fromLatin1(r.method) + u' ' + r.target;
        }
        return out;
    }
    // At least one request must have been made, since constLast() may not be called on an empty
    // list.
    const RecordedRequest &last() const { return f.backend.requests().constLast(); }

    // Members are destroyed from the last to the first, so the view model goes before the fixture
    // it is attached to, and this backend outlives the fixture whose handler calls into it. Keep
    // that in mind when reordering the fields.
    Backend backend;
    std::shared_ptr<KeyboardHost> host = std::make_shared<KeyboardHost>();
    ScreenFixture f;
    PersonalAppsViewModel vm;
    bool ready = false;
};

// A body that is not a JSON object comes back as an empty object, so a wrong body shows up as a
// failed comparison of its values rather than as a parse error.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Checks the view model without any QML controls: a test builds its own Rig, runs an operation to
// its end with runTask and then compares the request log and the view model's properties. For a
// test with a matching _data slot, Qt Test fills the table first and runs the test once per row
// with a fresh Rig. The clipboard is the one thing that outlives a Rig, so tests that read it
// write it first.
class PersonalAppsViewModelTests : public QObject {
    Q_OBJECT

private slots:
    // Opened on a tool, the runner shows from the first frame (busy while the tool is read)
    // with the selected text as input; the list is never asked for.
    void opensOnAToolInTheRunner()
    {
        // The spaces around the text are part of the check: the input must arrive untrimmed.
        Rig rig(QStringLiteral("t1"), QStringLiteral("  some text "));
        QVERIFY(rig.ready);
        QCOMPARE(rig.vm.view(), QStringLiteral("run"));
        QCOMPARE(rig.vm.runId(), QStringLiteral("t1"));
        QCOMPARE(rig.vm.input(), QStringLiteral("  some text "));
        QCOMPARE(rig.vm.title(), QStringLiteral("Run tool"));

        const qsizetype before = rig.f.backend.requests().size();
        // Unlike runTask(startPanel()), this returns while the tool is still being read, which is
        // what lets the next lines see the busy state. QTRY_VERIFY then runs the event loop until
        // the read is done.
        rig.vm.start();
        QVERIFY(rig.vm.working());
        QCOMPARE(rig.vm.busyLabel(), QStringLiteral("Running tool"));
        QTRY_VERIFY(!rig.vm.working());
        QCOMPARE(rig.requestsSince(before), QStringList{"GET /api/v1/personal-apps/t1?user_id=local"});
        QCOMPARE(rig.vm.view(), QStringLiteral("run"));
        // The title was "Run tool" until the answer came; now it is the tool's name.
        QCOMPARE(rig.vm.title(), QStringLiteral("Tidy"));
        QCOMPARE(rig.vm.runLabel(), QStringLiteral("Tidy"));
        QVERIFY(rig.vm.output().isEmpty());
        // Starting twice (a second first frame) asks for nothing more.
        runTask(rig.vm.startPanel());
        // Still the one request counted above, so the second start added none.
        QCOMPARE(rig.requestsSince(before).size(), 1);
    }

    // Without a tool the list loads: objects only, the name or "Tool", the description or the
    // category (or "personal"), the switch on unless the tool is off.
    void opensOnTheList()
    {
        Rig rig;
        QCOMPARE(rig.vm.view(), QStringLiteral("list"));
        QCOMPARE(rig.vm.title(), QStringLiteral("My tools"));
        // The busy label is already set before anything is loaded, so the first frame can show it.
        QCOMPARE(rig.vm.busyLabel(), QStringLiteral("Loading"));
        runTask(rig.vm.startPanel());
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/personal-apps?user_id=local"));
        // Four entries came in and three rows result, as the bare 7 is dropped without leaving a
        // gap. Row 1 is therefore t2 and row 2 is t3.
        QCOMPARE(rig.vm.tools()->count(), 3);
        const auto row = [&](int i, const char *role) { return rig.vm.tools()->get(i).value(QLatin1String(role)); };
        QCOMPARE(row(0, "name").toString(), QStringLiteral("Tidy"));
        QCOMPARE(row(0, "subtitle").toString(), QStringLiteral("Cleans up"));
        QCOMPARE(row(1, "name").toString(), QStringLiteral("Tool"));
        QCOMPARE(row(1, "subtitle").toString(), QStringLiteral("personal"));
        QCOMPARE(row(1, "toolEnabled").toBool(), false);
        // An empty description counts the same as a missing one, and t3 has no category either, so
        // the last fallback is used.
        QCOMPARE(row(2, "subtitle").toString(), QStringLiteral("personal"));
        // The entry has no "enabled" field, and a missing switch reads as on.
        QCOMPARE(row(2, "toolEnabled").toBool(), true);
        QCOMPARE(rig.vm.toolObjects().size(), 3);
    }

    // Each change is sent, then the shell's list is refreshed and waited for, then the
    // panel's list loaded.
    void changes_data()
    {
        // The action name is both the argument passed to change() and, except for delete, the last
        // part of the request path.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("request");
        QTest::newRow("delete") << "delete"
                                << "DELETE /api/v1/personal-apps/t1?user_id=local";
        QTest::newRow("enable") << "enable"
                                << "POST /api/v1/personal-apps/t1/enable?user_id=local";
        QTest::newRow("disable") << "disable"
                                 << "POST /api/v1/personal-apps/t1/disable?user_id=local";
        QTest::newRow("duplicate") << "duplicate"
                                   << "POST /api/v1/personal-apps/t1/duplicate?user_id=local";
    }
    void changes()
    {
        QFETCH(QString, action);
        QFETCH(QString, request);
        Rig rig;
        // Loading the list first keeps that request out of the ones counted below.
        runTask(rig.vm.startPanel());
        const qsizetype before = rig.f.backend.requests().size();
        runTask(rig.vm.change(QStringLiteral("t1"), action));
        // The two list requests look the same but serve different owners: the first refreshes the
        // shell, the second fills the panel. Losing either one leaves one of them with the old
        // list.
        QCOMPARE(rig.requestsSince(before),
                 (QStringList{request, "GET /api/v1/personal-apps?user_id=local",
                              "GET /api/v1/personal-apps?user_id=local"}));
        if (action != u"delete")
            QCOMPARE(rig.f.backend.requests().at(before).body, QByteArray("{}"));
        // The shell skips the entry that is not an object too, so it holds the same three tools.
        QCOMPARE(rig.f.shell().state().personalApps.size(), 3);
        QCOMPARE(rig.vm.view(), QStringLiteral("list"));
        QVERIFY(!rig.vm.working());
    }

    // A backend error ends the busy state and becomes the notice; the view stays, except a
    // failed open, which shows the list.
    void backendErrorsBecomeTheNotice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("view");
        // The question mark at the end limits the failure to the list itself. Without it the
        // prefix would match the path of each single tool as well.
        QTest::newRow("list") << "list"
                              << "GET /api/v1/personal-apps?"
                              << "wizard";
        QTest::newRow("open") << "open"
                              << "GET /api/v1/personal-apps/t1?"
                              << "list";
        QTest::newRow("edit") << "edit"
                              << "GET /api/v1/personal-apps/t1?"
                              << "wizard";
        QTest::newRow("delete") << "delete"
                                << "DELETE"
                                << "wizard";
        QTest::newRow("test") << "test"
                              << "POST /api/v1/personal-apps/preview"
                              << "wizard";
        QTest::newRow("save") << "save"
                              << "POST /api/v1/personal-apps?"
                              << "wizard";
        // The double slash is where the id would stand: no tool is open, so the id is empty. The
        // run never gets as far as matching this prefix.
        QTest::newRow("run") << "run"
                             << "POST /api/v1/personal-apps//execute"
                             << "wizard";
        QTest::newRow("export") << "export"
                                << "GET /api/v1/personal-apps/t1/export"
                                << "wizard";
        QTest::newRow("history") << "history"
                                 << "GET /api/v1/personal-apps/t1/versions"
                                 << "wizard";
        QTest::newRow("import") << "import"
                                << "POST /api/v1/personal-apps/import"
                                << "wizard";
    }
    void backendErrorsBecomeTheNotice()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failing);
        QFETCH(QString, view);
        Rig rig;
        // Starting from the editor makes the expected "wizard" mean that the view did not change,
        // and the name set here shows whether the fields survived the failure.
        rig.vm.startNewTool();
        rig.vm.setName(QStringLiteral("Kept"));
        // Set only now, so that the start of the shell in the constructor is not affected by it.
        rig.backend.failing = failing;
        if (operation == u"list")
            runTask(rig.vm.loadList());
        else if (operation == u"open")
            runTask(rig.vm.openForRunning(QStringLiteral("t1")));
        else if (operation == u"edit")
            runTask(rig.vm.startEditing(QStringLiteral("t1")));
        else if (operation == u"delete")
            runTask(rig.vm.change(QStringLiteral("t1"), QStringLiteral("delete")));
        else if (operation == u"test")
            runTask(rig.vm.testPrompt());
        else if (operation == u"save")
            runTask(rig.vm.saveTool());
        else if (operation == u"run")
            runTask(rig.vm.runTool());
        else if (operation == u"export")
            runTask(rig.vm.exportDefinition(QStringLiteral("t1")));
        else if (operation == u"history")
            runTask(rig.vm.versionHistory(QStringLiteral("t1")));
        else if (operation == u"import")
            runTask(rig.vm.importDefinition(QStringLiteral("{}")));
        // The run has no tool id: refused before anything is sent.
        if (operation == u"run")
            QVERIFY(!rig.vm.notice().isEmpty());
        else
            QCOMPARE(rig.vm.notice(), QStringLiteral("Nope."));
        QVERIFY(!rig.vm.working());
        QCOMPARE(rig.vm.view(), view);
        // For the edit row this means that the editor's fields are replaced only after the tool
        // has been read successfully.
        QCOMPARE(rig.vm.name(), QStringLiteral("Kept"));
    }

    // The editor: four steps, "Step n of 4", the progress and the step's title; a new tool
    // starts from the defaults, an edited one from the tool, keeping the last test result.
    void wizardSteps()
    {
        Rig rig;
        rig.vm.startNewTool();
        QCOMPARE(rig.vm.view(), QStringLiteral("wizard"));
        QCOMPARE(rig.vm.title(), QStringLiteral("New tool"));
        const QStringList titles{"Name", "Instruction", "Settings", "Test"};
        // The step counts from 0 while the label counts from 1: at i = 2 the label is "Step 3 of
        // 4" and the progress 0.75. The loop calls next() a fourth time on the last step, which
        // must stay at 3.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rig.vm.step(), i);
            QCOMPARE(rig.vm.stepLabel(), QStringLiteral("Step %1 of 4").arg(i + 1));
            QCOMPARE(rig.vm.progress(), (i + 1) / 4.0);
            QCOMPARE(rig.vm.stepTitle(), titles.at(i));
            rig.vm.next();
        }
        QCOMPARE(rig.vm.step(), 3);
        // Three calls reach the first step from step 3; the other two check that it does not go
        // below 0.
        for (int i = 0; i < 5; ++i)
            rig.vm.previous();
        QCOMPARE(rig.vm.step(), 0);

        rig.vm.setName(QStringLiteral("x"));
        // choose() takes the field's key and a position in its choices: position 2 of default,
        // short, medium, long is "medium", and position 0 of the limits is 256.
        rig.vm.choose(QStringLiteral("length"), 2);
        rig.vm.choose(QStringLiteral("max_tokens"), 0);
        QCOMPARE(rig.vm.definition().length, QStringLiteral("medium"));
        QCOMPARE(rig.vm.definition().maxTokens, 256);
        QCOMPARE(rig.vm.lengthChoices(), (QStringList{"default", "short", "medium", "long"}));
        runTask(rig.vm.testPrompt());
        QCOMPARE(rig.vm.testResult(), QStringLiteral("Looks fine."));

        // Replaces the name and choices made above with those of the tool, but leaves the result
        // of the earlier test run alone. Starting a new tool, further down, clears that result.
        runTask(rig.vm.startEditing(QStringLiteral("t1")));
        QCOMPARE(rig.vm.title(), QStringLiteral("Edit tool"));
        QCOMPARE(rig.vm.editingId(), QStringLiteral("t1"));
        QCOMPARE(rig.vm.step(), 0);
        QCOMPARE(rig.vm.testResult(), QStringLiteral("Looks fine."));
        QCOMPARE(rig.vm.instruction(), QStringLiteral("Tidy it."));
        // These are positions in the editor's choice lists, not values from the answer. With the
        // limits 256, 800 and 1600, for example, the tool's 1600 is at position 2.
        QCOMPARE(rig.vm.categoryIndex(), 2);
        QCOMPARE(rig.vm.iconIndex(), 7);
        QCOMPARE(rig.vm.inputIndex(), 2);
        QCOMPARE(rig.vm.lengthIndex(), 1);
        QCOMPARE(rig.vm.maxTokensIndex(), 2);
        QVERIFY(!rig.vm.allowCopy() && rig.vm.allowInsert() && rig.vm.allowExport());

        rig.vm.startNewTool();
        QVERIFY(rig.vm.definition() == PersonalToolDefinition{});
        QVERIFY(rig.vm.editingId().isEmpty());
        QVERIFY(rig.vm.testResult().isEmpty());
    }

    // A limit the editor does not offer stays choosable, so editing keeps it.
    void unusualLimitIsKept()
    {
        Rig rig;
        // This handler replaces the Rig's, so it passes on everything but the reading of t5;
        // without that the save and the list reads after it would have no proper answer.
        rig.f.backend.setHandler([&](const RecordedRequest &r) {
            if (r.method == "GET" && r.target.startsWith(u"/api/v1/personal-apps/t5"))
                return ScriptedReply::json(R"({"id":"t5","name":"Odd","max_tokens":333})");
            return rig.backend(r);
        });
        runTask(rig.vm.startEditing(QStringLiteral("t5")));
        // The extra limit is added after the usual three, not sorted in between 256 and 800, so
        // their positions stay the same and 333 gets position 3.
        QCOMPARE(rig.vm.maxTokenChoices(), (QStringList{"256", "800", "1600", "333"}));
        QCOMPARE(rig.vm.maxTokensIndex(), 3);
        runTask(rig.vm.saveTool());
        // The PUT has to be searched for, as the list reads that follow a save come after it in
        // the log.
        const auto put = std::find_if(rig.f.backend.requests().cbegin(), rig.f.backend.requests().cend(),
                                      [](const RecordedRequest &r) { return r.method == "PUT"; });
        QVERIFY(put != rig.f.backend.requests().cend());
        QCOMPARE(bodyOf(*put).value(QStringLiteral("max_tokens")).toInt(), 333);
    }

    // Save sends the definition (POST for a new tool, PUT for an edited one), refreshes the
    // shell and shows the list with "Saved.".
    void saveSendsTheDefinition_data()
    {
        QTest::addColumn<QString>("editing");
        QTest::addColumn<QString>("request");
        // An empty id in the first column stands for a new tool and selects startNewTool() below.
        QTest::newRow("new") << ""
                             << "POST /api/v1/personal-apps?user_id=local";
        QTest::newRow("edited") << "t1"
                                << "PUT /api/v1/personal-apps/t1?user_id=local";
    }
    void saveSendsTheDefinition()
    {
        QFETCH(QString, editing);
        QFETCH(QString, request);
        Rig rig;
        if (editing.isEmpty())
            rig.vm.startNewTool();
        else
            runTask(rig.vm.startEditing(editing));
        // The surrounding spaces are there to show that a name is trimmed when it is sent; the
        // body checked below holds "Shorter".
        rig.vm.setName(QStringLiteral(" Shorter "));
        const qsizetype before = rig.f.backend.requests().size();
        runTask(rig.vm.saveTool());
        QCOMPARE(rig.requestsSince(before),
                 (QStringList{request, "GET /api/v1/personal-apps?user_id=local",
                              "GET /api/v1/personal-apps?user_id=local"}));
        // The save is the first request after the mark, with the two list reads behind it.
        const QJsonObject body = bodyOf(rig.f.backend.requests().at(before));
        QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("Shorter"));
        // Holds for both rows: the edited tool was read with 0.2, and a new tool starts with the
        // same value.
        QCOMPARE(body.value(QStringLiteral("temperature")).toDouble(), 0.2);
        // Checked after both list reads, so loading the list must not wipe the notice.
        QCOMPARE(rig.vm.notice(), QStringLiteral("Saved."));
        QCOMPARE(rig.vm.view(), QStringLiteral("list"));
        QCOMPARE(rig.f.shell().state().personalApps.size(), 3);
    }

    // A failed save keeps the editor as it was.
    void failedSaveKeepsTheEditor()
    {
        Rig rig;
        runTask(rig.vm.startEditing(QStringLiteral("t1")));
        rig.vm.next();
        rig.vm.next();
        rig.vm.setTone(QStringLiteral("dry"));
        // Matches a PUT to any path, while the reads go on working.
        rig.backend.failing = QStringLiteral("PUT");
        runTask(rig.vm.saveTool());
        QCOMPARE(rig.vm.notice(), QStringLiteral("Nope."));
        QCOMPARE(rig.vm.view(), QStringLiteral("wizard"));
        // The two next() calls had moved to this step, and the failure must not send the user back
        // to the first one.
        QCOMPARE(rig.vm.step(), 2);
        QCOMPARE(rig.vm.tone(), QStringLiteral("dry"));
        QCOMPARE(rig.vm.editingId(), QStringLiteral("t1"));
    }

    // The test run sends the editor's definition with the sample text.
    void testPreviewsTheDefinition_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");
        // The rows follow the order of preference: the output text, then the message if the output
        // is empty, then a fixed sentence. An answer without any bytes is treated like an empty
        // object, not as an error.
        QTest::newRow("output") << QByteArray(R"({"output_text":"Short."})") << "Short.";
        QTest::newRow("message") << QByteArray(R"({"output_text":"","message":"Too short to change."})")
                                 << "Too short to change.";
        QTest::newRow("neither") << QByteArray(R"({})") << "Preview ready.";
        QTest::newRow("empty answer") << QByteArray() << "Preview ready.";
    }
    void testPreviewsTheDefinition()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);
        Rig rig;
        rig.backend.previewAnswer = answer;
        rig.vm.startNewTool();
        rig.vm.setInstruction(QStringLiteral("Shorten."));
        rig.vm.setInput(QStringLiteral(" A long text. "));
        runTask(rig.vm.testPrompt());
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/personal-apps/preview?user_id=local"));
        const QJsonObject body = bodyOf(rig.last());
        // keys() returns the names sorted, so this proves which fields are sent but not their
        // order.
        QCOMPARE(body.keys(), (QStringList{"text", "tool"}));
        // Checks the order on the raw bytes. A QJsonObject writes its keys sorted and would put
        // "text" before "tool", so a body built that way fails here.
        QVERIFY(rig.last().body.startsWith(R"({"tool":{"name":"","description":"","category":"personal")"));
        // Unlike the name, the sample text is sent untrimmed.
        QCOMPARE(body.value(QStringLiteral("text")).toString(), QStringLiteral(" A long text. "));
        QCOMPARE(body.value(QStringLiteral("tool")).toObject().value(QStringLiteral("system_instruction")).toString(),
                 QStringLiteral("Shorten."));
        QCOMPARE(rig.vm.testResult(), result);
    }

    // A run sends the input as it is; the answer's flags override the tool's for this result.
    void runAppliesTheAnswer_data()
    {
        // The expected actions are names joined by spaces in the fixed order copy, insert, export,
        // the same way the test collects them from the view model.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("actions");
        // The tool allows copy only.
        QTest::newRow("tool's flags") << QByteArray(R"({"output_text":"Tidied."})") << "Tidied."
                                      << "copy";
        // A null flag counts as not given, so copy stays as the tool has it, while insert is
        // switched on for this result.
        QTest::newRow("insert allowed by the answer")
            << QByteArray(R"({"output_text":"Tidied.","allow_insert":true,"allow_copy":null})") << "Tidied."
            << "copy insert";
        QTest::newRow("everything off") << QByteArray(R"({"output_text":"x","allow_copy":false})") << "x"
                                        << "";
        QTest::newRow("message stands in") << QByteArray(R"({"output_text":"","message":"Nothing to change.",)"
                                                         R"("allow_export":true})")
                                           << "Nothing to change."
                                           << "copy export";
        // With neither output nor message there is nothing to act on, so no action is offered even
        // though the answer allows insert.
        QTest::newRow("nothing") << QByteArray(R"({"output_text":"","allow_insert":true})") << ""
                                 << "";
    }
    void runAppliesTheAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, output);
        QFETCH(QString, actions);
        Rig rig(QStringLiteral("t3"), QStringLiteral(" draft "));
        // Only the run and the reading of t3 are answered here. This t3 names no flags, so the
        // defaults apply, which allow copy and nothing else; its name is only spaces.
        rig.f.backend.setHandler([&](const RecordedRequest &r) {
            if (r.target.contains(u"/execute"))
                return ScriptedReply::json(answer);
            if (r.method == "GET" && r.target.startsWith(u"/api/v1/personal-apps/t3"))
                return ScriptedReply::json(R"({"id":"t3","name":"  "})");
            return rig.backend(r);
        });
        runTask(rig.vm.startPanel());
        // A name made only of spaces counts as no name, so the button keeps its general label.
        QCOMPARE(rig.vm.runLabel(), QStringLiteral("Run tool"));
        runTask(rig.vm.runTool());
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/personal-apps/t3/execute?user_id=local"));
        // Compared byte for byte: the input keeps its spaces, and no other field is sent with it.
        QCOMPARE(rig.last().body, QByteArray(R"({"text":" draft "})"));
        QCOMPARE(rig.vm.output(), output);
        QStringList shown;
        if (rig.vm.canCopy())
            shown << QStringLiteral("copy");
        if (rig.vm.canInsert())
            shown << QStringLiteral("insert");
        if (rig.vm.canExport())
            shown << QStringLiteral("export");
        QCOMPARE(shown.join(u' '), actions);
        QCOMPARE(rig.vm.view(), QStringLiteral("run"));
    }

    // Insert needs a captured selection; with one, the selection is replaced and the
    // outcome's message becomes the notice.
    void insertReplacesTheSelection()
    {
        // No text is passed, so nothing is captured. The tool itself allows insert, so it is the
        // missing selection that stops this one.
        Rig bare(QStringLiteral("t1"));
        runTask(bare.vm.startPanel());
        runTask(bare.vm.runTool());
        runTask(bare.vm.insertResult());
        QCOMPARE(bare.vm.notice(), QStringLiteral("Capture a selection before inserting."));
        QVERIFY(bare.f.selection->replaces.isEmpty());

        Rig rig(QStringLiteral("t1"), QStringLiteral("their going"));
        // A failing outcome is scripted because its message is what the notice has to show. The
        // attempt is still recorded, which is why one replacement is expected below.
        rig.f.selection->replaceAnswer =
            SelectionOutcome::fail(QStringLiteral("selection_changed"), QStringLiteral("The selection changed."));
        runTask(rig.vm.startPanel());
        runTask(rig.vm.runTool());
        QVERIFY(rig.vm.canInsert());
        runTask(rig.vm.insertResult());
        QCOMPARE(rig.f.selection->replaces.size(), 1);
        QCOMPARE(rig.f.selection->replaces.first().text, QStringLiteral("Tidied."));
        QCOMPARE(rig.f.selection->replaces.first().context.text, QStringLiteral("their going"));
        // The first attempt does not permit a paste; that takes the user's approval.
        QVERIFY(!rig.f.selection->replaces.first().allowPaste);
        QCOMPARE(rig.vm.notice(), QStringLiteral("The selection changed."));
        // An ordinary failure must not be mistaken for a window that needs a paste.
        QVERIFY(!rig.vm.pasteAwaiting());
    }

    // A window that cannot be written natively asks for a paste; once approved, the output is
    // pasted. Running the tool and inserting its result give the keyboard back to that window.
    void insertByApprovedPaste()
    {
        Rig rig(QStringLiteral("t1"), QStringLiteral("their going"));
        auto &host = rig.host;
        rig.f.selection->pasteOnly = true;
        runTask(rig.vm.startPanel());
        // Set by hand, as if the user had just clicked in the panel, and again before the insert,
        // because the run has cleared it.
        host->hasKeyboard = true;
        runTask(rig.vm.runTool());
        QVERIFY(!host->hasKeyboard);
        host->hasKeyboard = true;
        runTask(rig.vm.insertResult());
        QVERIFY(!host->hasKeyboard);
        QVERIFY(rig.vm.pasteAwaiting());
        QCOMPARE(rig.vm.notice(), QStringLiteral("This window needs a paste."));
        rig.vm.confirmPaste();
        // Two attempts are expected: the direct one that was turned down and the approved paste.
        // confirmPaste() does not wait for the paste, so the count is polled.
        QTRY_COMPARE(rig.f.selection->replaces.size(), 2);
        QVERIFY(rig.f.selection->replaces.last().allowPaste);
        QCOMPARE(rig.f.selection->replaces.last().text, QStringLiteral("Tidied."));
        QTRY_VERIFY(!rig.vm.pasteAwaiting());
        QVERIFY(rig.vm.notice().isEmpty());
        // A new run asks anew.
        runTask(rig.vm.insertResult());
        QVERIFY(rig.vm.pasteAwaiting());
        // Running again drops the open request, so an approval given for the old output cannot
        // paste the new one.
        runTask(rig.vm.runTool());
        QVERIFY(!rig.vm.pasteAwaiting());
    }

    // Copy puts the output on the clipboard; Export writes it where the user chose, as text.
    void resultActions()
    {
        Rig rig(QStringLiteral("t1"), QStringLiteral("x"));
        runTask(rig.vm.startPanel());
        runTask(rig.vm.runTool());
        rig.vm.copyOutput();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Tidied."));
        QCOMPARE(rig.vm.notice(), QStringLiteral("Copied."));

        QTemporaryDir dir;
        // The path has no extension, so ".txt" is added, and the notice names the file that was
        // really written.
        rig.vm.writeResult(dir.filePath(QStringLiteral("result")));
        const QString written = dir.filePath(QStringLiteral("result.txt"));
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Tidied."));
        QCOMPARE(rig.vm.notice(), QStringLiteral("Saved ") + QDir::toNativeSeparators(written));

        // The target may also be a file URL, and an extension that is already there is kept.
        rig.vm.writeResult(QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.md"))).toString());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("b.md"))));

        // A folder that does not exist: nothing written, and the panel says so.
        rig.vm.writeResult(dir.filePath(QStringLiteral("missing/c.txt")));
        QVERIFY(rig.vm.notice().startsWith(QStringLiteral("Could not save ")));
        QVERIFY(PersonalAppsViewModel::suggestedExportPath().endsWith(QStringLiteral("/personal-tool.txt")));
    }

    // Export copies the definition as compact JSON; the version list becomes the dialog's
    // text.
    void exportAndHistory_data()
    {
        QTest::addColumn<QByteArray>("versions");
        QTest::addColumn<QString>("text");
        // Each version becomes a line "v<number>: <name>", in the order of the answer and not
        // sorted.
        QTest::newRow("two versions") << QByteArray(
            R"({"versions":[{"version":2,"snapshot":{"name":"Tidier"}},{"version":1,"snapshot":{"name":"Tidy"}}]})")
                                      << "v2: Tidier\nv1: Tidy";
        // A version without a name keeps its line, with nothing after the colon and space.
        QTest::newRow("missing snapshot or name")
            << QByteArray(R"({"versions":[{"version":3},{"version":4,"snapshot":{}}]})") << "v3: \nv4: ";
        QTest::newRow("none") << QByteArray(R"({"versions":[]})") << "No versions.";
        // An object where the list belongs is handled like an empty list, not reported as an
        // error.
        QTest::newRow("not a list") << QByteArray(R"({"versions":{}})") << "No versions.";
        QTest::newRow("empty answer") << QByteArray() << "No versions.";
    }
    void exportAndHistory()
    {
        QFETCH(QByteArray, versions);
        QFETCH(QString, text);
        Rig rig;
        rig.backend.versionsAnswer = versions;
        // The spy has to be connected before the call, as the text is delivered only through this
        // signal. It must come exactly once, also when there are no versions.
        QSignalSpy shown(&rig.vm, &PersonalAppsViewModel::historyReady);
        runTask(rig.vm.versionHistory(QStringLiteral("t1")));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), text);
        QVERIFY(!rig.vm.working());

        runTask(rig.vm.exportDefinition(QStringLiteral("t1")));
        // The keys of this definition are already in alphabetical order, so the comparison cannot
        // tell whether the text was passed on unchanged or written anew from a QJsonObject.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral(R"({"format":"quillory-tool","format_version":1,"tool":{"name":"Tidy"}})"));
        QCOMPARE(rig.vm.notice(), QStringLiteral("Safe definition copied. It has no owner or file access."));
    }

    // Only a JSON object is sent to the import; everything else gets a message and sends
    // nothing.
    void importChecksThePastedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("sent");
        QTest::newRow("object") << R"({"format":"quillory-tool","tool":{"name":"x"}})"
                                << "Imported as your tool." << true;
        // Valid JSON but not an object, so it gets a different message from text that cannot be
        // parsed at all.
        QTest::newRow("list") << R"([{"name":"x"}])"
                              << "The definition must be a JSON object." << false;
        QTest::newRow("lone brace") << "{"
                                    << "That text is not JSON." << false;
        // "(before)" is a marker, not a message: the test replaces it with the notice that was
        // there before the paste.
        QTest::newRow("blank") << "  \n"
                               << "(before)" << false;
        // 5,242,880 spaces and then an empty object. JSON allows leading spaces, so this text
        // would parse, and only its length can be the reason for turning it down.
        QTest::newRow("five megabytes") << QString(5 * 1024 * 1024, u' ') + QStringLiteral("{}")
                                        << "That text is too long for a tool definition." << false;
    }
    void importChecksThePastedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, notice);
        QFETCH(bool, sent);
        Rig rig;
        runTask(rig.vm.startPanel());
        // A notice from before, which a blank paste leaves alone.
        rig.backend.failing = QStringLiteral("GET /api/v1/personal-apps/none");
        // The request for the versions of "none" starts with the failing prefix and leaves "Nope."
        // behind. The prefix stays set during the import but matches none of the import's
        // requests.
        runTask(rig.vm.versionHistory(QStringLiteral("none")));
        QCOMPARE(rig.vm.notice(), QStringLiteral("Nope."));
        const qsizetype before = rig.f.backend.requests().size();
        runTask(rig.vm.importDefinition(text));
        QCOMPARE(rig.vm.notice(), notice == u"(before)" ? QStringLiteral("Nope.") : notice);
        const QStringList requests = rig.requestsSince(before);
        // The rows that send nothing end here, since the checks below read a request that exists
        // only after a real import.
        if (!sent) {
            QVERIFY(requests.isEmpty());
            return;
        }
        QCOMPARE(requests,
                 (QStringList{"POST /api/v1/personal-apps/import?user_id=local",
                              "GET /api/v1/personal-apps?user_id=local", "GET /api/v1/personal-apps?user_id=local"}));
        // The pasted text itself is sent, as UTF-8, and not a rewritten form of the parsed object.
        QCOMPARE(rig.f.backend.requests().at(before).body, text.toUtf8());
    }
};

// Creates the application object that the clipboard and the windows need, then runs the slots. The
// include after it is required because the Q_OBJECT class is defined in a .cpp file, so its moc
// output has to be compiled in here.
QTEST_MAIN(PersonalAppsViewModelTests)
#include "personal_apps_view_model_tests.moc"
