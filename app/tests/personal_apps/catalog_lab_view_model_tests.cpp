// The catalog lab's view model against a scripted backend: the lab's status and code, what
// each operation sends and what it does with the answer.

#include "features/catalog_lab/screens/catalog_lab_view_model.h"

#include "features/connectivity/connectivity_controller.h"
#include "features/connectivity/connectivity_provider.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>

using namespace quillory;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScreenFixture;
using quillory::testing::ScriptedReply;

namespace {

// The answer to every request for a single tool, including a save, so edits are never kept by the
// scripted backend. The editor tests rely on its values: temperature 0.1, 600 tokens and the one
// option.
const QByteArray proofread = R"({"id":"proofread","name":"Proofread","description":"Fix errors","category":"writing",
    "enabled":true,"system_instruction":"Fix spelling.","user_prompt_template":"Text: {{text}}",
    "llm":{"temperature":0.1,"max_tokens":600},"options":[{"key":"tone","choices":["a"]}]})";

// A backend whose lab holds three tools (two writing, one email), behind `code` when set.
struct Lab {
    // Raw JSON placed under dev_catalog_lab in the status reply. Empty leaves that key out
    // altogether, which is not the same as a lab that reports itself off.
    QByteArray status = R"({"enabled":true,"code_required":false})";
    // Independent of code_required in the status: that flag tells the view model to ask, while
    // this makes the backend refuse. codeHeader sets only the flag, so all its requests are
    // accepted and just the header is examined.
    QString code;
    // Tools the list leaves out (saving may move a tool out of the filtered list).
    QStringList hidden;
    // The start of "METHOD target" for the lab requests that should fail with 422. "PUT" fails
    // every save, while a longer text picks out one route. Empty fails nothing.
    QString failing;

    // The order of the checks matters: the general routes answer without a code, then the code is
    // checked, then the chosen failure, and only then is the catalogue served. A wrong code
    // therefore gets 403 even for a request that was set to fail.
    ScriptedReply operator()(const RecordedRequest &r) const
    {
        if (r.target == u"/health")
            return ScriptedReply::json(R"({"status":"ok","checks":{"api":"ok","database":"ok"}})");
        // With the default status the reply is
        // {"dev_catalog_lab":{"enabled":true,"code_required":false}}.
        if (r.target == u"/api/v1/status")
            return ScriptedReply::json(status.isEmpty() ? QByteArray("{}") : R"({"dev_catalog_lab":)" + status + "}");
        if (r.target == u"/api/v1/apps")
            return ScriptedReply::json(R"({"apps":[]})");
        // Whatever else the application asks for gets an empty object, so unrelated requests do
        // not disturb the lab tests.
        if (!r.target.startsWith(u"/api/v1/dev/catalog"))
            return ScriptedReply::json("{}");
        if (!code.isEmpty() && r.header("X-Dev-Catalog-Code") != code.toUtf8())
            return ScriptedReply::json(
                R"({"error":{"code":"catalog_code_invalid","message":"The catalog lab code is not correct."}})", 403);
        // The query is part of the compared text, so a filtered list can fail while the unfiltered
        // one still works.
        if (!failing.isEmpty() && (QString::fromLatin1(r.method) + u' ' + r.target).startsWith(failing))
            return ScriptedReply::json(R"({"error":{"code":"invalid_field","message":"Nope."}})", 422);
        // Without the query, the filtered and the unfiltered list take the same branch below.
        const QString path = r.target.section(u'?', 0, 0);
        if (path == u"/api/v1/dev/catalog") {
            // The second tool has no name and is disabled, and the others do not say whether they
            // are enabled. listAndFilter checks how the rows show these cases.
            QList<QByteArray> tools{R"({"id":"proofread","name":"Proofread","category":"writing"})",
                                    R"({"id":"polish","category":"writing","enabled":false})",
                                    R"({"id":"email_reply","name":"Reply","category":"email"})"};
            QList<QByteArray> listed;
            for (const QByteArray &tool : tools) {
                const QJsonObject o = QJsonDocument::fromJson(tool).object();
                // Takes what follows "category=", so a target ending in "?category=email" gives
                // "email". Without a query the result is empty and every tool passes. The text
                // stays percent-encoded, so "a%20b%26c" matches no category.
                const QString wanted = r.target.section(QStringLiteral("category="), 1);
                if (hidden.contains(o.value(QStringLiteral("id")).toString()))
                    continue;
                if (wanted.isEmpty() || o.value(QStringLiteral("category")).toString() == wanted)
                    listed << tool;
            }
            listed << "3"; // not a tool: left out
            return ScriptedReply::json("{\"apps\":[" + listed.join(',') + "]}");
        }
        // The catalogue text is itself JSON carried inside a JSON string, hence the double
        // escaping. Once decoded it reads {"catalogue/tools.json":{}}.
        if (path.endsWith(u"/export"))
            return ScriptedReply::json("{\"id\":\"proofread\",\"catalog_text\":\"{\\\"catalogue/tools.json\\\":{}}\"}");
        // Opening, saving and resetting a tool all end up here.
        return ScriptedReply::json(proofread);
    }
};

// The view model over a started shell, with the connectivity check done.
struct Rig {
    Rig()
    {
        // The handler reads lab at each request, so tests can change the status, code, hidden
        // tools or failure between steps.
        f.backend.setHandler([this](const RecordedRequest &r) { return lab(r); });
        // Waiting this way keeps the event loop running, which the shell needs to finish starting.
        // It gives up after five seconds.
        ready = QTest::qWaitFor([this] { return f.shell().isInitialized(); }, 5000);
    }
    // Kept apart from the constructor so that a test can set up the lab before the view model gets
    // its app.
    void attach()
    {
        f.shell().openCatalogLab();
        vm.setApp(f.app.get());
    }
    // Lists the lab requests from the given position in the log as "METHOD target". Callers take
    // the log's size just before an operation and pass it here. Status and health checks are
    // skipped, so they cannot upset the expected order.
    QStringList labRequestsSince(qsizetype from) const
    {
        QStringList out;
        for (qsizetype i = from; i < f.backend.requests().size(); ++i) {
            const RecordedRequest &r = f.backend.requests().at(i);
            if (r.target.startsWith(u"/api/v1/dev/catalog"))
                out << QString::fromLatin1(r.method) + u' ' + r.target;
        }
        return out;
    }
    // The newest request of any kind, not only to the lab. At least one must have been recorded.
    const RecordedRequest &last() const { return f.backend.requests().constLast(); }

    // The order of these members matters, because they are destroyed in reverse: the view model
    // goes before the fixture whose app it uses, and the lab outlives the fixture whose handler
    // reads it.
    Lab lab;
    ScreenFixture f;
    CatalogLabViewModel vm;
    bool ready = false;
};

} // namespace

// Every test builds its own rig, so codes, filters and open tools do not carry over from one test
// or data row to the next.
class CatalogLabViewModelTests : public QObject {
    Q_OBJECT

private slots:
    // The screen follows the backend's lab status: off without it, the gate when a code is
    // required, the list when not.
    void screenFollowsTheStatus_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("subtitle");
        // An empty value makes the status reply {}, as from a backend that does not mention the
        // lab.
        QTest::newRow("no lab status") << QByteArray() << "off"
                                       << "Developer only";
        QTest::newRow("lab off") << QByteArray(R"({"enabled":false})") << "off"
                                 << "Developer only";
        QTest::newRow("not an object") << QByteArray("7") << "off"
                                       << "Developer only";
        QTest::newRow("code required") << QByteArray(R"({"enabled":true,"code_required":true})") << "gate"
                                       << "Fine-tune built-ins before shipping. Not for end users.";
        // With code_required left out, no code is asked for.
        QTest::newRow("open") << QByteArray(R"({"enabled":true})") << "list"
                              << "Fine-tune built-ins before shipping. Not for end users.";
    }
    void screenFollowsTheStatus()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, screen);
        QFETCH(QString, subtitle);
        Rig rig;
        rig.lab.status = status;
        rig.attach();
        // Before the status is known the lab is off, and starting waits for the check.
        runTask(rig.vm.startLab());
        QCOMPARE(rig.vm.screen(), screen);
        QCOMPARE(rig.vm.subtitle(), subtitle);
        // Only the gate counts as locked. With the lab off there is nothing to unlock, so
        // unlocked() is true there as well.
        QCOMPARE(rig.vm.unlocked(), screen == u"list" || screen == u"off");
        // The scripted list has four entries; the bare 3 at its end must be dropped, leaving three
        // tools.
        if (screen == u"list")
            QCOMPARE(rig.vm.tools()->count(), 3);
    }

    // With a code required every request carries the typed code, trimmed; a blank code
    // sends no header. Without one no header is sent, whatever was typed.
    void codeHeader_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("header"); // "-" for none
        QTest::newRow("required, trimmed") << true << "  open-sesame \t" << QByteArray("open-sesame");
        QTest::newRow("required, blank") << true << "   " << QByteArray("-");
        QTest::newRow("not required") << false << "open-sesame" << QByteArray("-");
    }
    void codeHeader()
    {
        QFETCH(bool, required);
        QFETCH(QString, typed);
        QFETCH(QByteArray, header);
        Rig rig;
        rig.lab.status = required ? R"({"enabled":true,"code_required":true})" : R"({"enabled":true})";
        rig.attach();
        runTask(rig.vm.startLab());
        rig.vm.setCode(typed);
        // Unlocking asks for the list even when no code is required, so each row has a fresh list
        // request to examine.
        runTask(rig.vm.unlockLab());
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/dev/catalog"));
        // The "-" stands for a missing header, which keeps it apart from a header that was sent
        // empty. A blank code must leave the header out.
        QCOMPARE(rig.last().hasHeader("X-Dev-Catalog-Code") ? rig.last().header("X-Dev-Catalog-Code") : QByteArray("-"),
                 header);
    }

    // A wrong code leaves the gate with the backend's message; the right one opens the list.
    void gate()
    {
        Rig rig;
        rig.lab.status = R"({"enabled":true,"code_required":true})";
        rig.lab.code = QStringLiteral("open-sesame");
        rig.attach();
        runTask(rig.vm.startLab());
        QCOMPARE(rig.vm.screen(), QStringLiteral("gate"));
        // At the gate nothing may be asked of the lab until a code has been entered.
        QVERIFY(rig.labRequestsSince(0).isEmpty());

        rig.vm.setCode(QStringLiteral("guess"));
        runTask(rig.vm.unlockLab());
        QCOMPARE(rig.vm.screen(), QStringLiteral("gate"));
        QCOMPARE(rig.vm.notice(), QStringLiteral("The catalog lab code is not correct."));
        QVERIFY(!rig.vm.working());

        rig.vm.setCode(QStringLiteral("open-sesame"));
        // Taken after the wrong attempt, so its refused request is not counted among those below.
        const qsizetype before = rig.f.backend.requests().size();
        runTask(rig.vm.unlockLab());
        // A right code leads to two list requests, not one. A change to the unlocking steps that
        // drops or adds a request shows up here.
        QCOMPARE(rig.labRequestsSince(before), (QStringList{"GET /api/v1/dev/catalog", "GET /api/v1/dev/catalog"}));
        QCOMPARE(rig.vm.screen(), QStringLiteral("list"));
        QVERIFY(rig.vm.notice().isEmpty());
        // Every later request carries it too.
        runTask(rig.vm.openForEditing(QStringLiteral("proofread")));
        QCOMPARE(rig.last().header("X-Dev-Catalog-Code"), QByteArray("open-sesame"));
        QCOMPARE(rig.vm.screen(), QStringLiteral("editor"));
    }

    // The list, its rows and the category filter: the drop-down offers "all" and the listed
    // categories; a filter that is no longer among them shows as "all".
    void listAndFilter()
    {
        Rig rig;
        rig.attach();
        runTask(rig.vm.startLab());
        // The backend lists writing, writing, email. The choices drop the repeat, sort the rest
        // and put "all" in front.
        QCOMPARE(rig.vm.categoryChoices(), (QStringList{"all", "email", "writing"}));
        QCOMPARE(rig.vm.categoryLabels(), (QStringList{"All", "email", "writing"}));
        QCOMPARE(rig.vm.categoryIndex(), 0);
        const auto row = [&](int i, const char *role) {
            return rig.vm.tools()->get(i).value(QLatin1String(role)).toString();
        };
        // A tool without a name is shown under its id.
        QCOMPARE(row(1, "title"), QStringLiteral("polish"));
        // The subtitle joins the id, the category and, for a disabled tool only, the word
        // "disabled". The next row has no enabled field and counts as enabled.
        QCOMPARE(row(1, "subtitle"), QStringLiteral("polish · writing · disabled"));
        QCOMPARE(row(2, "subtitle"), QStringLiteral("email_reply · email"));

        runTask(rig.vm.setCategoryFilter(QStringLiteral("email")));
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/dev/catalog?category=email"));
        QCOMPARE(rig.vm.tools()->count(), 1);
        // The choices are rebuilt from the filtered answer, so writing disappears and email moves
        // to index 1.
        QCOMPARE(rig.vm.categoryChoices(), (QStringList{"all", "email"}));
        QCOMPARE(rig.vm.categoryIndex(), 1);

        // A category that lists nothing: the drop-down falls back to "all".
        runTask(rig.vm.setCategoryFilter(QStringLiteral("a b&c")));
        // The space and the ampersand must be encoded; a plain "&" would end the value and begin
        // another query parameter.
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/dev/catalog?category=a%20b%26c"));
        QCOMPARE(rig.vm.tools()->count(), 0);
        QCOMPARE(rig.vm.categoryChoices(), (QStringList{"all"}));
        QCOMPARE(rig.vm.categoryIndex(), 0);
        // An empty filter is taken as "all", which sends no category query.
        runTask(rig.vm.setCategoryFilter(QString()));
        QCOMPARE(rig.vm.categoryFilter(), QStringLiteral("all"));
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/dev/catalog"));
    }

    // Open, edit, save: the edited tool goes out in the documented order, the list is loaded
    // again, then the notice; a tool that is no longer listed closes the editor.
    void editAndSave()
    {
        Rig rig;
        rig.attach();
        runTask(rig.vm.startLab());
        runTask(rig.vm.openForEditing(QStringLiteral("proofread")));
        QCOMPARE(rig.vm.screen(), QStringLiteral("editor"));
        QCOMPARE(rig.vm.openToolId(), QStringLiteral("proofread"));
        QCOMPARE(rig.vm.systemInstruction(), QStringLiteral("Fix spelling."));
        QCOMPARE(rig.vm.temperature(), QStringLiteral("0.1"));
        QCOMPARE(rig.vm.maxTokens(), QStringLiteral("600"));

        rig.vm.setSystemInstruction(QStringLiteral("  Fix every error. "));
        // Neither this nor the "2k" below is a number. The save still goes out, with 0.2 and 1024
        // in their place rather than the tool's earlier 0.1 and 600.
        rig.vm.setTemperature(QStringLiteral("warm"));
        rig.vm.setMaxTokens(QStringLiteral("2k"));
        rig.vm.setToolEnabled(false);
        const qsizetype before = rig.f.backend.requests().size();
        runTask(rig.vm.saveTool());
        QCOMPARE(rig.labRequestsSince(before),
                 (QStringList{"PUT /api/v1/dev/catalog/proofread", "GET /api/v1/dev/catalog"}));
        // The save must be the very first request after the button, since it is read at the
        // position noted before. Untouched fields go out too, the instruction is trimmed, and the
        // option's keys come back in alphabetical order, choices before key.
        QCOMPARE(rig.f.backend.requests().at(before).body,
                 QByteArray(R"({"name":"Proofread","description":"Fix errors","system_instruction":"Fix every error.",)"
                            R"("user_prompt_template":"Text: {{text}}","temperature":0.2,"max_tokens":1024,)"
                            R"("enabled":false,"options":[{"choices":["a"],"key":"tone"}]})"));
        QCOMPARE(rig.vm.notice(),
                 QStringLiteral("Saved to the local registry. Export before shipping, then turn the lab off."));
        // The reloaded list still holds the tool, so the editor stays open on it.
        QCOMPARE(rig.vm.screen(), QStringLiteral("editor"));

        // The next save succeeds, but the list loaded after it no longer has the tool, so the
        // editor has nothing to stay open for.
        rig.lab.hidden = {QStringLiteral("proofread")};
        runTask(rig.vm.saveTool());
        QCOMPARE(rig.vm.screen(), QStringLiteral("list"));
        QVERIFY(!rig.vm.hasOpenTool());
    }

    // Copy export puts the catalogue text on the clipboard and under the editor; Reset sends
    // the reset, opens the tool again and says where it came from; Back to list clears the
    // export.
    void exportAndReset()
    {
        Rig rig;
        rig.attach();
        runTask(rig.vm.startLab());
        runTask(rig.vm.openForEditing(QStringLiteral("proofread")));
        runTask(rig.vm.exportTool());
        QCOMPARE(rig.last().target, QStringLiteral("/api/v1/dev/catalog/proofread/export"));
        QCOMPARE(rig.vm.exportText(), QStringLiteral(R"({"catalogue/tools.json":{}})"));
        QCOMPARE(QGuiApplication::clipboard()->text(), rig.vm.exportText());
        QCOMPARE(rig.vm.notice(),
                 QStringLiteral("Export copied to the clipboard. Paste into the catalog source before shipping."));

        // An edit that is never saved. The reset must throw it away, and the tool fetched again
        // afterwards brings "Proofread" back.
        rig.vm.setName(QStringLiteral("Changed"));
        const qsizetype before = rig.f.backend.requests().size();
        runTask(rig.vm.resetToCode());
        QCOMPARE(rig.labRequestsSince(before),
                 (QStringList{"POST /api/v1/dev/catalog/proofread/reset", "GET /api/v1/dev/catalog/proofread"}));
        // The reset has no fields to send, but its body is still an empty JSON object.
        QCOMPARE(rig.f.backend.requests().at(before).body, QByteArray("{}"));
        QCOMPARE(rig.vm.name(), QStringLiteral("Proofread"));
        QCOMPARE(rig.vm.notice(), QStringLiteral("Restored from the Python catalog."));
        QVERIFY(rig.vm.exportText().isEmpty());

        // The reset cleared the export, so a new one is needed to show that closing the editor
        // clears it as well.
        runTask(rig.vm.exportTool());
        rig.vm.closeEditor();
        QVERIFY(rig.vm.exportText().isEmpty());
        QCOMPARE(rig.vm.screen(), QStringLiteral("list"));
    }

    // Backend errors end the busy state and become the notice; the screen stays.
    void errorsBecomeTheNotice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failing");
        QTest::newRow("save") << "save"
                              << "PUT";
        QTest::newRow("export") << "export"
                                << "GET /api/v1/dev/catalog/proofread/export";
        QTest::newRow("reset") << "reset"
                               << "POST";
        // The question mark limits the failure to filtered lists, so the unfiltered request made
        // at the start could not match it.
        QTest::newRow("list") << "list"
                              << "GET /api/v1/dev/catalog?";
    }
    void errorsBecomeTheNotice()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failing);
        Rig rig;
        rig.attach();
        runTask(rig.vm.startLab());
        runTask(rig.vm.openForEditing(QStringLiteral("proofread")));
        // Set only after the lab has started and the tool is open, so that the failure hits the
        // operation under test and not the preparation.
        rig.lab.failing = failing;
        if (operation == u"save")
            runTask(rig.vm.saveTool());
        else if (operation == u"export")
            runTask(rig.vm.exportTool());
        else if (operation == u"reset")
            runTask(rig.vm.resetToCode());
        else
            runTask(rig.vm.setCategoryFilter(QStringLiteral("email")));
        QCOMPARE(rig.vm.notice(), QStringLiteral("Nope."));
        QVERIFY(!rig.vm.working());
        // This holds for the list row as well: a filter that fails to load does not close the open
        // tool.
        QCOMPARE(rig.vm.screen(), QStringLiteral("editor"));
    }

    // Back returns to the settings.
    void backGoesToSettings()
    {
        Rig rig;
        rig.attach();
        // attach() has opened the lab in the shell beforehand, so the settings mode checked below
        // is the result of this call.
        rig.vm.back();
        QVERIFY(rig.f.shell().state().mode == FloatingUiMode::settings);
    }
};

// The clipboard used in exportAndReset needs a GUI application object, which this macro creates
// before any test runs.
QTEST_MAIN(CatalogLabViewModelTests)
#include "catalog_lab_view_model_tests.moc"
