// The diagnostics panel: its status line for each answer of the backend, the echo test and
// the error line, against a scripted local backend.

#include "features/connectivity/connectivity_controller.h"
#include "features/connectivity/screens/diagnostics_view_model.h"

#include "support/screen_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace quillory;
using quillory::testing::RecordedRequest;
using quillory::testing::ScreenFixture;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;

namespace {

// A backend whose health checks, app list status and echo answers are chosen by the test.
struct Backend {
    // Pasted unquoted into the health answer, so it has to be a JSON value itself. Leaving out
    // "api" or "database" models a check that the backend didn't report.
    QByteArray checks = R"({"api":"ok","database":"ok"})";
    // Any value but 200 turns the app list into an error answer with that status, while the health
    // check stays as it is.
    int appsStatus = 200;
    QByteArray modules = "[]";

    // Reads the fields anew for each request, so a test that keeps hold of the object the handler
    // uses can change the answers midway.
    ScriptedReply operator()(const RecordedRequest &request) const
    {
        // Targets are compared whole, so a path with a query string would not match and would end
        // at the 404 below.
        if (request.target == u"/health")
            return ScriptedReply::json(R"({"status":"ok","service":"quillory","checks":)" + checks + "}");
        if (request.target == u"/api/v1/status")
            return ScriptedReply::json(R"({"app":"quillory","modules":)" + modules + "}");
        if (request.target == u"/api/v1/apps") {
            if (appsStatus != 200)
                return ScriptedReply::json(R"({"detail":"apps are down"})", appsStatus);
            return ScriptedReply::json(R"({"apps":[]})");
        }
        if (request.target == u"/api/v1/echo") {
            // The answer is built from the message that really arrived. A result on screen
            // therefore shows what the client sent, not a fixed text.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QJsonObject answer{{QStringLiteral("message"), body.value(QStringLiteral("message"))},
                                     {QStringLiteral("echoed"), true}};
            return ScriptedReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        }
        return ScriptedReply::json(R"({"detail":"Not found"})", 404);
    }
};

// Counts only echo calls, since the recorded requests also hold those of the status check.
int echoRequests(const ScriptedBackend &backend)
{
    int n = 0;
    for (const RecordedRequest &r : backend.requests())
        n += r.target == u"/api/v1/echo" ? 1 : 0;
    return n;
}

// Makes the app's configuration name a local port that nothing listens on, and hands that address
// back through baseUrl so the caller can build the expected texts from it. It is called before the
// view model gets the app, so that the first check already goes to the closed port.
void pointAtClosedPort(ScreenFixture &f, QString *baseUrl)
{
    *baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(ScriptedBackend::closedPort());
    // The lambda captures its own string, so it doesn't depend on the caller's variable when the
    // configuration is built later.
    const QString url = *baseUrl;
    f.app->registry().overrideWith<AppConfig>(appConfigProvider, [url](ServiceRegistry &) {
        return std::make_shared<AppConfig>(AppConfig{url, QStringLiteral("quillory-desktop")});
    });
}

// The fake host, counting requests for the keyboard.
class FocusCountingHost : public FakeWindowsHost {
public:
    // Read by the test through the shared pointer it keeps after handing the host to the registry.
    int focusRequests = 0;
    QCoro::Task<> focusForTextInput() override
    {
        // Counted as soon as the method is called, since a QCoro task runs at once up to its first
        // suspension and this one has none.
        ++focusRequests;
        co_return;
    }
};

} // namespace

// Works at two levels. The status line and the echo trimming are tested on a bare
// DiagnosticsViewModel, without any QML; the model line and the full round trip load the panel and
// look at its named items.
class DiagnosticsTests : public QObject {
    Q_OBJECT

private slots:
    // The status line and dot for every outcome of a check.
    void statusLine_data()
    {
        QTest::addColumn<QByteArray>("checks");
        QTest::addColumn<int>("appsStatus");
        // False swaps the scripted backend for a closed port, so the two columns before it no
        // longer matter.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("dot");
        // Kept apart from the status, because "offline" occurs both with and without an error
        // message.
        QTest::addColumn<bool>("error");

        QTest::newRow("all ok") << QByteArray(R"({"api":"ok","database":"ok"})") << 200 << true << "connected"
                                << "Connected"
                                << "success" << false;
        // A failed database alone is a lesser state than offline: the API still answers, so there
        // is no error line.
        QTest::newRow("database down") << QByteArray(R"({"api":"ok","database":"unavailable"})") << 200 << true
                                       << "degraded"
                                       << "API connected, database unavailable"
                                       << "tertiary" << false;
        // Every request answered, but the API check is missing: offline without a message.
        QTest::newRow("no api check") << QByteArray(R"({"database":"ok"})") << 200 << true << "offline"
                                      << "Backend unreachable"
                                      << "error" << false;
        // Both health checks are fine here, yet a failing app list is enough to make the status
        // offline, this time with an error.
        QTest::newRow("apps fail") << QByteArray(R"({"api":"ok","database":"ok"})") << 500 << true << "offline"
                                   << "Backend unreachable"
                                   << "error" << true;
        QTest::newRow("unreachable") << QByteArray() << 200 << false << "offline"
                                     << "Backend unreachable"
                                     << "error" << true;
    }
    void statusLine()
    {
        QFETCH(QByteArray, checks);
        QFETCH(int, appsStatus);
        QFETCH(bool, reachable);
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, dot);
        QFETCH(bool, error);

        ScreenFixture f;
        // Sets the first two fields in order; modules keeps its default, the empty list.
        f.backend.setHandler(Backend{checks, appsStatus});
        QString baseUrl = f.backend.baseUrl();
        if (!reachable)
            pointAtClosedPort(f, &baseUrl);

        DiagnosticsViewModel vm;
        vm.setApp(f.app.get());
        // Before the first answer.
        QCOMPARE(vm.statusText(), QStringLiteral("Checking backend…"));
        // No event loop has run since setApp, so no network answer can have been handled yet,
        // however quick the local server is.
        QCOMPARE(vm.statusColorRole(), QStringLiteral("outline"));
        QCOMPARE(vm.apiHint(), QStringLiteral("API  ") + baseUrl);

        // Allows more than the macro's usual five seconds, as a refused connection can take a
        // while to be reported. The text, colour and error are then compared without waiting, so
        // they must already agree with the status when it changes.
        QTRY_COMPARE_WITH_TIMEOUT(vm.status(), status, 10000);
        QCOMPARE(vm.statusText(), text);
        QCOMPARE(vm.statusColorRole(), dot);
        QCOMPARE(vm.hasError(), error);
        // Only this row pins the wording, which includes the address tried. For the failing app
        // list it is enough that there is an error.
        if (!reachable)
            QCOMPARE(vm.errorMessage(), quillory::testing::unreachable(baseUrl));
    }

    // The panel says whether the backend has a language model, and how to connect one.
    void modelLine_data()
    {
        // These are JSON lists in raw literals. The row for a model found on this computer writes
        // its message with escapes instead, because a closing bracket followed by a quote would
        // end the raw literal.
        QTest::addColumn<QByteArray>("modules");
        // Empty means that the panel shows no model line at all.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("error");
        // Without a "message" in the entry, the view model's fixed text is shown. Rows with a
        // message expect that message after the "Language model" label and two spaces.
        QTest::newRow("connected") << QByteArray(R"([{"id":"llm","status":"configured","ready":true}])")
                                   << QString::fromLatin1(DiagnosticsViewModel::modelReadyText) << false;
        // The "api" entry comes first and is ready, so the line must pick its entry by id rather
        // than take the first one.
        QTest::newRow("not configured") << QByteArray(
            R"([{"id":"api","ready":true},{"id":"llm","status":"not_configured","ready":false}])")
                                        << QString::fromLatin1(DiagnosticsViewModel::modelMissingText) << true;
        QTest::newRow("not reported") << QByteArray("[]") << QString() << false;
        // The backend names the model it found on this computer, or says how to get one.
        QTest::newRow("found on this computer")
            << QByteArray(R"([{"id":"llm","status":"discovered","ready":true,"source":"local_server",)"
                          R"("server":"Ollama","model":"llama3.2",)"
                          "\"message\":\"llama3.2 (Ollama at http://127.0.0.1:11434/v1, found on this computer)\"}]")
            << "Language model  llama3.2 (Ollama at http://127.0.0.1:11434/v1, found on this computer)" << false;
        // The message is shown in the same form as for a model that was found; "ready" being false
        // is what goes with the error look.
        QTest::newRow("none found")
            << QByteArray(R"([{"id":"llm","status":"not_configured","ready":false,"source":"none",)"
                          R"("message":"none found. Start Ollama, or set QUILLORY_LLM_BASE_URL."}])")
            << "Language model  none found. Start Ollama, or set QUILLORY_LLM_BASE_URL." << true;
    }
    void modelLine()
    {
        QFETCH(QByteArray, modules);
        QFETCH(QString, line);
        QFETCH(bool, error);
        ScreenFixture f;
        Backend backend;
        backend.modules = modules;
        f.backend.setHandler(backend);
        QVERIFY(f.load(QStringLiteral("DiagnosticsPanel")));
        auto &connectivity = f.app->registry().read(connectivityControllerProvider);
        // Wait for the backend's answer first. Before it there is no model line in any case, so
        // the check for a missing line would pass without proving anything.
        QTRY_VERIFY(connectivity.state().backendStatus.has_value());
        if (line.isEmpty()) {
            QTRY_VERIFY(!f.find(QStringLiteral("diagnostics-model")));
            return;
        }
        QTRY_VERIFY(f.find(QStringLiteral("diagnostics-model")));
        auto *hint = f.find(QStringLiteral("diagnostics-model"));
        QCOMPARE(hint->property("text").toString(), line);
        QCOMPARE(hint->property("error").toBool(), error);
    }

    // "Send echo" sends the trimmed text and nothing at all for blanks.
    void echoSendsTrimmedTextOnly_data()
    {
        QTest::addColumn<QString>("typed");
        // Also decides the path of the test: an empty value takes the branch that proves nothing
        // went out.
        QTest::addColumn<QString>("sent"); // "" when nothing may be sent
        QTest::newRow("padded") << "  ping  "
                                << "ping";
        QTest::newRow("blanks") << " \t \n "
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void echoSendsTrimmedTextOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        ScreenFixture f;
        f.backend.setHandler(Backend{});
        DiagnosticsViewModel vm;
        vm.setApp(f.app.get());
        // Lets the first status check finish, so its requests are already recorded before the echo
        // is sent.
        QTRY_COMPARE(vm.status(), QStringLiteral("connected"));

        // The return value says whether a request was started: true for "  ping  ", false for
        // blanks and for the empty text.
        QCOMPARE(vm.sendEcho(typed), !sent.isEmpty());
        if (sent.isEmpty()) {
            QVERIFY(!vm.hasEcho());
            // An echo sent after it is the first one the backend sees: once its answer is
            // back, a request made of the blanks would have arrived before it.
            QVERIFY(vm.sendEcho(QStringLiteral("after")));
            QTRY_VERIFY(vm.hasEcho());
            // Two would mean that the blanks went out as well.
            QCOMPARE(echoRequests(f.backend), 1);
            QCOMPARE(vm.echoResult(), QStringLiteral("Server echo: after"));
            return;
        }
        QTRY_VERIFY(vm.hasEcho());
        QCOMPARE(echoRequests(f.backend), 1);
        // Takes the newest recorded request, which holds as long as nothing else is requested
        // after the echo.
        const QJsonObject body = QJsonDocument::fromJson(f.backend.requests().last().body).object();
        QCOMPARE(body.value(QStringLiteral("message")).toString(), sent);
        QCOMPARE(body.value(QStringLiteral("client")).toString(), QStringLiteral("quillory-desktop"));
        // The backend returns the message it got, so "  ping  " has to come back as "Server echo:
        // ping".
        QCOMPARE(vm.echoResult(), QStringLiteral("Server echo: ") + sent);
    }

    // On screen: the echo field asks for the keyboard, the prefilled echo round trip, then a
    // failed re-check shows the error and keeps the last echo.
    void panelEchoAndRefresh()
    {
        // Declared before the fixture so that it is destroyed after it: the handler keeps a
        // reference to this object for as long as the fixture's backend can call it.
        Backend backend;
        auto host = std::make_shared<FocusCountingHost>();
        ScreenFixture f;
        // Must come before the panel is loaded, so that the panel finds the counting host from the
        // start.
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        // Goes through a reference rather than handing over the object, so the change of
        // appsStatus further down reaches the answers that follow.
        f.backend.setHandler([&backend](const RecordedRequest &r) { return backend(r); });
        QVERIFY(f.load(QStringLiteral("DiagnosticsPanel")));
        auto *status = f.require(QStringLiteral("diagnostics-status"));
        QVERIFY(status);
        QTRY_COMPARE(status->property("text").toString(), QStringLiteral("Connected"));
        // Neither line may take part in the panel before there is something to show.
        QVERIFY(!f.find(QStringLiteral("diagnostics-echo-result")));
        QVERIFY(!f.find(QStringLiteral("diagnostics-error")));

        auto *echo = f.require(QStringLiteral("diagnostics-echo"));
        QVERIFY(echo);
        QCOMPARE(echo->property("text").toString(), QStringLiteral("Hello from Quillory"));
        f.click(echo);
        // Exactly one request is expected. Had loading the panel already asked for the keyboard,
        // the count would be two after the click and never match.
        QTRY_COMPARE(host->focusRequests, 1);
        f.click(f.require(QStringLiteral("diagnostics-send-echo")));
        QTRY_VERIFY(f.find(QStringLiteral("diagnostics-echo-result")));
        QCOMPARE(f.find(QStringLiteral("diagnostics-echo-result"))->property("text").toString(),
                 QStringLiteral("Server echo: Hello from Quillory"));

        // From here on only the app list fails, the same case as the "apps fail" row above, but
        // after a check that went well.
        backend.appsStatus = 503;
        f.click(f.require(QStringLiteral("diagnostics-refresh")));
        // The status item found at the start is read again, so it has to stay the same item across
        // checks.
        QTRY_COMPARE(status->property("text").toString(), QStringLiteral("Backend unreachable"));
        QTRY_VERIFY(f.find(QStringLiteral("diagnostics-error")));
        QVERIFY(!f.find(QStringLiteral("diagnostics-error"))->property("text").toString().isEmpty());
        // The failed check must not clear the earlier echo, as the two results are independent.
        QVERIFY(f.find(QStringLiteral("diagnostics-echo-result")));
    }
};

QTEST_MAIN(DiagnosticsTests)
#include "diagnostics_tests.moc"
