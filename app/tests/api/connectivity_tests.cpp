// The connectivity check and echo against a scripted backend on loopback.

#include "core/api/api_client.h"
#include "features/connectivity/connectivity_controller.h"
#include "support/scripted_backend.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quillory;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;

namespace {

// Runs the connectivity controller with a real API client against a scripted backend and looks at
// the state that comes out. A CheckScript holds one answer per endpoint, serve turns it into a
// handler, and Fixture joins backend, client and controller. The controller gets its client
// through a callback, so a test can swap either the client or the backend's handler between two
// checks. The first check is scheduled when the controller is created and runs from the event
// loop, so a test that needs its result has to wait for it.
const QByteArray healthyBody = R"({"status":"ok","service":"quillory-backend","version":"1.0","environment":"dev",)"
                               R"("checks":{"api":"ok","database":"ok"}})";
// The text "junk" among the modules, like the number 7 in the apps list below, is not an object.
// The readers skip such entries, so each list comes out with one element.
const QByteArray statusBody = R"({"app":"Quillory","version":"1.0","environment":"dev",)"
                              R"("modules":[{"id":"meetings","status":"ready","ready":true},"junk"],)"
                              R"("dev_catalog_lab":{"enabled":true,"code_required":true}})";
const QByteArray appsBody = R"({"apps":[{"id":"proofread","name":"Proofread","implemented":true},7]})";

// A backend whose three check endpoints answer as scripted.
struct CheckScript {
    // The defaults describe a healthy backend, so a test replaces only the answer it is about.
    ScriptedReply health = ScriptedReply::json(healthyBody);
    ScriptedReply status = ScriptedReply::json(statusBody);
    ScriptedReply apps = ScriptedReply::json(appsBody);
    ScriptedReply echo = ScriptedReply::json(R"({"message":"Hello","echoed":true,"client":"quillory-desktop"})");
};

// The handler holds its own copy of the script. Changing the script afterwards has no effect on a
// running backend; a test passes a new handler to setHandler instead. Targets are compared whole,
// so a path with a query string would get the 404.
ScriptedBackend::Handler serve(const CheckScript &script)
{
    return [script](const RecordedRequest &request) {
        if (request.target == QLatin1String("/health"))
            return script.health;
        if (request.target == QLatin1String("/api/v1/status"))
            return script.status;
        if (request.target == QLatin1String("/api/v1/apps"))
            return script.apps;
        if (request.target == QLatin1String("/api/v1/echo"))
            return script.echo;
        return ScriptedReply::json("{}", 404);
    };
}

// The order of the members matters: the client needs the base URL of a backend that already
// exists, and the controller, declared last, is destroyed first, while the client and backend it
// uses are still there.
struct Fixture {
    // The callback captures `this` and returns whatever `api` holds at the time of the call, so
    // assigning a new client to the member is enough to redirect the next check.
    explicit Fixture(const CheckScript &script = {})
        : backend(serve(script)),
          api(std::make_shared<ApiClient>(AppConfig{backend.baseUrl(), QStringLiteral("quillory-desktop")})),
          controller([this] { return api; })
    {
    }
    // Waits for the first (scheduled) check to finish: it changes the state once.
    void waitForFirstCheck()
    {
        // Attaching the spy here is early enough as long as the event loop has not run since the
        // fixture was built. Once the first check is over, this would wait for a change that may
        // not come.
        QSignalSpy spy(&controller, &StateNotifier::changed);
        QVERIFY(spy.wait(5000));
    }
    ScriptedBackend backend;
    std::shared_ptr<QuilloryApi> api;
    ConnectivityController controller;
};

} // namespace

class ConnectivityTests : public QObject {
    Q_OBJECT
private slots:
    void firstCheckRunsAfterCreation();
    void checkOutcome_data();
    void checkOutcome();
    void failureKeepsPreviousAnswers();
    void backendThatComesBackIsSeen();
    void wronglyTypedAnswerChangesNothing();
    void echo();
    void copyWithRules();
};

// While offline the controller checks again by itself, so a backend that comes back shows as
// connected without a Refresh; once connected it stops asking.
void ConnectivityTests::backendThatComesBackIsSeen()
{
    CheckScript down;
    // A 503 fails the health request itself, which counts as offline just like a backend that
    // cannot be reached.
    down.health = ScriptedReply::json(R"({"detail":"starting"})", 503);
    Fixture f(down);
    // Set before the event loop first runs, so the short interval already holds for the retry
    // after the first failure.
    f.controller.setRetryInterval(50);
    f.waitForFirstCheck();
    QVERIFY(f.controller.state().status == ConnectionStatus::offline);
    // Still down: it keeps checking.
    QTRY_VERIFY(f.backend.requests().size() >= 3);
    QVERIFY(f.controller.state().status == ConnectionStatus::offline);

    // From here on the backend is healthy. The test does not call refresh, so the change to
    // connected can only come from the controller's own retry.
    f.backend.setHandler(serve(CheckScript{}));
    QTRY_VERIFY(f.controller.state().status == ConnectionStatus::connected);
    QVERIFY(!f.controller.state().errorMessage);
    // Connected is set only after the last of the three requests has been answered, so none from
    // that check can still arrive and spoil the count.
    const qsizetype asked = f.backend.requests().size();
    QTest::qWait(200); // four retry intervals: no further check once connected
    QCOMPARE(f.backend.requests().size(), asked);
}

void ConnectivityTests::firstCheckRunsAfterCreation()
{
    Fixture f;
    // Nothing has run the event loop yet, so the scheduled check has not started and no request is
    // out.
    QVERIFY(f.controller.state().status == ConnectionStatus::unknown);
    QVERIFY(f.backend.requests().isEmpty());
    f.waitForFirstCheck();

    const ConnectivityState &state = f.controller.state();
    QVERIFY(state.status == ConnectionStatus::connected);
    QVERIFY(!state.errorMessage);
    QStringList order;
    for (const auto &request : f.backend.requests())
        order.append(request.target);
    // The exact order shows that the requests go out one after the other, health first.
    QCOMPARE(order, (QStringList{"/health", "/api/v1/status", "/api/v1/apps"}));

    QVERIFY(state.health && state.health->service == QStringLiteral("quillory-backend"));
    QVERIFY(state.backendStatus);
    QCOMPARE(state.backendStatus->modules.size(), 1);
    // The flag is optional, so comparing with a filled optional rules out both false and missing.
    QVERIFY(state.backendStatus->modules.first().ready == std::optional<bool>(true));
    QVERIFY(state.backendStatus->devCatalogLab.enabled);
    QVERIFY(state.backendStatus->devCatalogLab.codeRequired);
    QCOMPARE(state.apps.size(), 1);
    QCOMPARE(state.apps.first().name.value_or(QString()), QStringLiteral("Proofread"));
}

void ConnectivityTests::checkOutcome_data()
{
    QTest::addColumn<QByteArray>("health");
    QTest::addColumn<int>("appsStatus");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error"); // "" = none

    QTest::newRow("api and database ok") << healthyBody << 200 << int(ConnectionStatus::connected) << "Connected"
                                         << "";
    // Degraded needs an api check of "ok" and a database check with another value.
    QTest::newRow("database not ok") << QByteArray(R"({"checks":{"api":"ok","database":"error"}})") << 200
                                     << int(ConnectionStatus::degraded) << "API connected, database unavailable"
                                     << "";
    // The backend did answer, yet without an api check of "ok" the result is offline. No request
    // failed, so there is no error message either.
    QTest::newRow("checks without api") << QByteArray(R"({"checks":{"database":"ok"}})") << 200
                                        << int(ConnectionStatus::offline) << "Backend unreachable"
                                        << "";
    QTest::newRow("no checks at all") << QByteArray(R"({"status":"ok"})") << 200 << int(ConnectionStatus::offline)
                                      << "Backend unreachable"
                                      << "";
    // The JSON value true is read as the text "true", which is not "ok", so the api counts as
    // down.
    QTest::newRow("api check not the text ok") << QByteArray(R"({"checks":{"api":true,"database":"ok"}})") << 200
                                               << int(ConnectionStatus::offline) << "Backend unreachable"
                                               << "";
    // Health alone is not enough: a failure in the last of the three requests makes the whole
    // check offline. The HTML body offers no message, so the text is made from the status code.
    QTest::newRow("apps request fails") << healthyBody << 500 << int(ConnectionStatus::offline) << "Backend unreachable"
                                        << "Backend request failed (500).";
}

void ConnectivityTests::checkOutcome()
{
    QFETCH(QByteArray, health);
    QFETCH(int, appsStatus);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QString, error);

    CheckScript script;
    script.health = ScriptedReply::json(health);
    script.apps =
        appsStatus == 200 ? ScriptedReply::json(appsBody) : ScriptedReply{appsStatus, "<html>oops</html>", "text/html"};
    Fixture f(script);
    f.waitForFirstCheck();

    const ConnectivityState &state = f.controller.state();
    QCOMPARE(int(state.status), status);
    QCOMPARE(connectionStatusText(state.status), line);
    QCOMPARE(state.errorMessage.value_or(QString()), error);
    // The line above cannot tell an empty message from a missing one, as value_or turns both into
    // an empty string; this one can.
    QCOMPARE(state.errorMessage.has_value(), !error.isEmpty());
}

void ConnectivityTests::failureKeepsPreviousAnswers()
{
    Fixture f;
    f.waitForFirstCheck();
    // A copy, not a reference: the refresh below changes the controller's state, and the old
    // answers are needed for the comparison.
    const ConnectivityState before = f.controller.state();
    QVERIFY(before.status == ConnectionStatus::connected);

    // The backend goes away: offline with the client's message, the answers of the last
    // successful check kept.
    f.api = std::make_shared<ApiClient>(AppConfig{
        QStringLiteral("http://127.0.0.1:%1").arg(ScriptedBackend::closedPort()), QStringLiteral("quillory-desktop")});
    // This check gets the new client through the fixture's callback; its port is closed, so the
    // connection fails.
    runTask(f.controller.refresh());
    const ConnectivityState &after = f.controller.state();
    QVERIFY(after.status == ConnectionStatus::offline);
    QVERIFY(after.errorMessage
            && after.errorMessage->startsWith(QStringLiteral("Cannot reach the Quillory backend at ")));
    QVERIFY(after.health == before.health);
    QVERIFY(after.backendStatus == before.backendStatus);
    QVERIFY(after.apps == before.apps);
}

void ConnectivityTests::wronglyTypedAnswerChangesNothing()
{
    CheckScript script;
    // The modules member is a text where a list is required, so reading the record throws a type
    // error, which is not handled like a failed request.
    script.status = ScriptedReply::json(R"({"app":"Quillory","modules":"all"})");
    Fixture f(script);
    QSignalSpy spy(&f.controller, &StateNotifier::changed);
    // The second request is the one for the status, whose answer cannot be read.
    QTRY_COMPARE(f.backend.requests().size(), 2);
    runTask(f.controller.refresh());
    QCOMPARE(spy.count(), 0);
    // Neither the good health answer nor an error leaves a trace: the state still equals a newly
    // made one, with the status unknown.
    QVERIFY(f.controller.state() == ConnectivityState{});
}

void ConnectivityTests::echo()
{
    CheckScript script;
    Fixture f(script);
    f.waitForFirstCheck();

    runTask(f.controller.echo(QStringLiteral("Hello from Quillory")));
    // The bytes are compared, so the order of the members counts: message comes before client,
    // although a sorted object would put client first.
    QCOMPARE(f.backend.requests().last().body,
             QByteArray(R"({"message":"Hello from Quillory","client":"quillory-desktop"})"));
    QVERIFY(f.controller.state().lastEcho);
    // The scripted answer says "Hello" and not the text that was sent, so this shows that the
    // state holds the backend's reply.
    QCOMPARE(f.controller.state().lastEcho->message, QStringLiteral("Hello"));
    QVERIFY(f.controller.state().status == ConnectionStatus::connected);

    // A failing echo shows the message, drops the last echo and leaves the status alone.
    f.backend.setHandler([](const RecordedRequest &) {
        return ScriptedReply::json(R"({"error":{"code":"rate_limited","message":"Slow down."}})", 429);
    });
    runTask(f.controller.echo(QStringLiteral("again")));
    QVERIFY(!f.controller.state().lastEcho);
    // The message inside the error object is preferred to a text made from the status 429.
    QCOMPARE(f.controller.state().errorMessage.value_or(QString()), QStringLiteral("Slow down."));
    QVERIFY(f.controller.state().status == ConnectionStatus::connected);
    QVERIFY(f.controller.state().health);

    // A later success clears the error again.
    f.backend.setHandler(serve(script));
    runTask(f.controller.echo(QStringLiteral("third")));
    QVERIFY(!f.controller.state().errorMessage);
    QVERIFY(f.controller.state().lastEcho);
}

void ConnectivityTests::copyWithRules()
{
    ConnectivityState state;
    // Members left out of the argument keep their present values, with the error message as the
    // exception shown next.
    state = state.copyWith({.lastEcho = EchoResponse{QStringLiteral("hi")}, .errorMessage = QStringLiteral("bad")});
    QVERIFY(state.lastEcho && state.errorMessage);
    // The error message is not carried over; the echo is.
    state = state.copyWith({.status = ConnectionStatus::degraded});
    QVERIFY(!state.errorMessage);
    QVERIFY(state.lastEcho);
    QVERIFY(state.status == ConnectionStatus::degraded);
    // Clear flags win over given values.
    state = state.copyWith({.lastEcho = EchoResponse{QStringLiteral("x")},
                            .errorMessage = QStringLiteral("e"),
                            .clearEcho = true,
                            .clearError = true});
    QVERIFY(!state.lastEcho);
    QVERIFY(!state.errorMessage);
    // The status was not given in the last call, so it is still the one set by the call before.
    QVERIFY(state.status == ConnectionStatus::degraded);
}

QTEST_GUILESS_MAIN(ConnectivityTests)
#include "connectivity_tests.moc"
