// The registry entries of the backend client and the connectivity controller.

#include "core/api/api_exception.h"
#include "core/service_registry.h"
#include "features/connectivity/connectivity_controller.h"
#include "providers.h"
#include "support/scripted_backend.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillory;
using quillory::testing::configFor;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;
using quillory::testing::unreachable;

namespace {

// Puts the service registry between two scripted backends and moves the configuration from one to
// the other by changing a captured URL and invalidating the config provider. One test has a
// request in flight during the move and checks that it fails and that a different client is built.
// The other keeps a connectivity controller across the move and checks that its next check reaches
// the new backend. The URL has to change before the invalidation, since the overriding factory
// reads it by reference when it runs.
const QByteArray healthy = R"({"status":"ok","checks":{"api":"ok","database":"ok"}})";

} // namespace

class ApiProviderTests : public QObject {
    Q_OBJECT
private slots:
    void clientRebuildsAndClosesOnConfigChange();
    void connectivityUsesTheCurrentClient();
};

void ApiProviderTests::clientRebuildsAndClosesOnConfigChange()
{
    // The silent reply leaves the health request unanswered, so it is still open when the
    // configuration changes.
    ScriptedBackend first([](const RecordedRequest &) { return ScriptedReply{.silent = true}; });
    ScriptedBackend second([](const RecordedRequest &) {
        return ScriptedReply::json(R"({"status":"ok","checks":{"api":"ok","database":"ok"}})");
    });

    ServiceRegistry registry;
    QString baseUrl = first.baseUrl();
    registry.overrideWith<AppConfig>(
        appConfigProvider, [&](ServiceRegistry &) { return std::make_shared<AppConfig>(configFor(baseUrl)); });

    // Holding this pointer keeps the old client alive after the registry lets go of it, so the
    // later comparison is between two live objects and not with a reused address.
    std::shared_ptr<QuilloryApi> old = registry.readShared(apiClientProvider);
    std::optional<QString> message;
    // The captures of a coroutine lambda live in the lambda object, so `body` must outlive the
    // pending task.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await old->health();
        } catch (const ApiException &error) {
            message = error.message();
        }
    };
    auto pending = body();
    // Invalidating before the request has arrived would not test an open request.
    QTRY_COMPARE(first.requests().size(), 1);

    // A new configuration disposes the client (closing it) and builds a new one.
    baseUrl = second.baseUrl();
    registry.invalidate(appConfigProvider);
    QTRY_VERIFY(message.has_value());
    QCOMPARE(*message, unreachable(first.baseUrl()));

    std::shared_ptr<QuilloryApi> rebuilt = registry.readShared(apiClientProvider);
    QVERIFY(rebuilt != old);
    QVERIFY(runTask(rebuilt->health()).databaseOk());
    QCOMPARE(second.requests().size(), 1);
}

void ApiProviderTests::connectivityUsesTheCurrentClient()
{
    ScriptedBackend first([](const RecordedRequest &request) {
        return request.target == QLatin1String("/health") ? ScriptedReply::json(healthy) : ScriptedReply::json("{}");
    });
    ScriptedBackend second([](const RecordedRequest &request) {
        return request.target == QLatin1String("/health")
            ? ScriptedReply::json(R"({"checks":{"api":"ok","database":"down"}})")
            : ScriptedReply::json("{}");
    });
    ServiceRegistry registry;
    QString baseUrl = first.baseUrl();
    registry.overrideWith<AppConfig>(
        appConfigProvider, [&](ServiceRegistry &) { return std::make_shared<AppConfig>(configFor(baseUrl)); });

    ConnectivityController &controller = registry.read(connectivityControllerProvider);
    // The first check needs the event loop, so a spy attached here still sees it.
    QSignalSpy spy(&controller, &StateNotifier::changed);
    QVERIFY(spy.wait(5000));
    QVERIFY(controller.state().status == ConnectionStatus::connected);

    // A new configuration rebuilds the client; the controller's next check uses it.
    baseUrl = second.baseUrl();
    registry.invalidate(appConfigProvider);
    QVERIFY(registry.exists(connectivityControllerProvider));
    runTask(controller.refresh());
    QVERIFY(controller.state().status == ConnectionStatus::degraded);
    // One full check asks for health, status and apps, hence three requests.
    QCOMPARE(second.requests().size(), 3);
}

QTEST_GUILESS_MAIN(ApiProviderTests)
#include "api_provider_tests.moc"
