// The access token of a shared backend: read from the secret store before the first
// request, sent with every kind of request (JSON, generic, multipart upload), overridden by
// QUILLORY_BACKEND_TOKEN, saved and removed from Settings, refused when it could end its
// header, and never sent in clear text over a network.

#include "core/api/api_client.h"
#include "core/api/backend_token.h"
#include "support/memory_secret_store.h"
#include "support/run_task.h"
#include "support/scripted_backend.h"

#include <QBuffer>
#include <QTest>

#include <stdexcept>

using namespace quillory;
using quillory::testing::configFor;
using quillory::testing::MemorySecretStore;
using quillory::testing::runTask;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;

namespace {

// Taken from the class's own constant, so the tests fill and inspect the same entry that
// BackendToken reads and writes, even if its name changes.
const QString kKey = QString::fromLatin1(BackendToken::secretKey);

} // namespace

// Every test builds its own store and token, so no token state passes from one to the next. Where
// a backend is involved, the proof is the header it recorded, not what the client believes it
// sent. Functions ending in `_data` supply rows, and Qt Test runs the function of the same name
// once per row.
class BackendTokenTests : public QObject {
    Q_OBJECT

private slots:
    void everyKindOfRequestCarriesTheStoredToken();
    void environmentOverridesTheStore();
    void withoutATokenNothingIsSent_data();
    void withoutATokenNothingIsSent();
    void savedTokenIsUsedFromTheNextRequest();
    void malformedTokensAreRefused_data();
    void malformedTokensAreRefused();
    void tokenTravelsOnlyOverHttpsOrToThisComputer_data();
    void tokenTravelsOnlyOverHttpsOrToThisComputer();
    // Qt Test runs the slots in the order declared here. This one removes a variable from the
    // process environment and does not put it back, so a slot added after it would run without a
    // session bus address.
    void missingSecretStoreIsAnErrorNotAWait();

private:
    // A client of `backend` with a token backed by `store`.
    static std::unique_ptr<ApiClient> client(const ScriptedBackend &backend, std::shared_ptr<BackendToken> token)
    {
        auto api = std::make_unique<ApiClient>(configFor(backend.baseUrl()));
        // The client shares the token object instead of owning a copy: a test keeps its own
        // pointer, calls `save` on it and sees the effect in the client's next request.
        api->setAccessToken(std::move(token));
        return api;
    }
};

void BackendTokenTests::everyKindOfRequestCarriesTheStoredToken()
{
    ScriptedBackend backend([](const testing::RecordedRequest &request) {
        if (request.target.contains(QLatin1String("/import")))
            return ScriptedReply::json(R"({"id":"f1","filename":"a.txt"})", 201);
        // The meetings call gets this body too. The results of all three calls are dropped,
        // because only the recorded requests matter here.
        return ScriptedReply::json(R"({"status":"ok"})");
    });
    auto store = std::make_shared<MemorySecretStore>();
    store->entries.insert(kKey, QStringLiteral("quillory_abcdefghijkl.secret-part"));
    // The store answers late: the first request still waits for the token.
    store->delay = std::chrono::milliseconds(150);
    // The second argument is the value from the environment; without one the store decides.
    auto token = std::make_shared<BackendToken>(store, QString());
    auto api = client(backend, token);

    runTask(api->health());
    runTask(api->meetingsApi(QStringLiteral("/api/v1/meetings")));
    runTask(api->importAnalysis(QByteArray("text"), QStringLiteral("a.txt"), QStringLiteral("reader")));
    // Checked before the loop, which would otherwise also pass over an empty or short list.
    QCOMPARE(backend.requests().size(), 3);
    for (const auto &request : backend.requests())
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer quillory_abcdefghijkl.secret-part"));
    // Three requests, one read: the token is kept in memory after the first load, so a slow store
    // delays only the start.
    QCOMPARE(store->reads, 1);
    QVERIFY(token->source() == BackendToken::Source::secretStore);
}

void BackendTokenTests::environmentOverridesTheStore()
{
    ScriptedBackend backend;
    auto store = std::make_shared<MemorySecretStore>();
    store->entries.insert(kKey, QStringLiteral("from-the-store"));
    // The blanks around the value are there to be trimmed: the header must read "Bearer
    // from-the-environment" with a single space.
    auto token = std::make_shared<BackendToken>(store, QStringLiteral(" from-the-environment "));
    auto api = client(backend, token);
    runTask(api->health());
    QCOMPARE(backend.requests().first().header("Authorization"), QByteArray("Bearer from-the-environment"));
    QVERIFY(token->source() == BackendToken::Source::environment);

    // A token saved meanwhile is kept, but the environment still decides.
    runTask(token->save(QStringLiteral("saved-later")));
    QCOMPARE(store->entries.value(kKey), QStringLiteral("saved-later"));
    runTask(api->health());
    QCOMPARE(backend.requests().last().header("Authorization"), QByteArray("Bearer from-the-environment"));
}

void BackendTokenTests::withoutATokenNothingIsSent_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nothing stored") << QString() << QString();
    // The entry exists but the read is refused. A stored value makes sure that the missing header
    // comes from the refusal and not from an empty store.
    QTest::newRow("store cannot be read") << QStringLiteral("never-read") << QStringLiteral("The keyring is locked.");
}

void BackendTokenTests::withoutATokenNothingIsSent()
{
    QFETCH(QString, stored);
    QFETCH(QString, refusal);
    ScriptedBackend backend;
    auto store = std::make_shared<MemorySecretStore>();
    if (!stored.isEmpty())
        store->entries.insert(kKey, stored);
    store->refusal = refusal;
    auto token = std::make_shared<BackendToken>(store, QString());
    auto api = client(backend, token);
    runTask(api->health());
    // The request still goes out: a token that is absent or cannot be read does not hold back the
    // call, it only leaves the header off.
    QCOMPARE(backend.requests().size(), 1);
    QVERIFY(!backend.requests().first().hasHeader("Authorization"));
    QVERIFY(token->source() == BackendToken::Source::none);
    // This tells the two rows apart. Both end with source `none`, but only the refused read leaves
    // a reason behind.
    QCOMPARE(token->loadError(), refusal);
}

void BackendTokenTests::savedTokenIsUsedFromTheNextRequest()
{
    ScriptedBackend backend;
    auto store = std::make_shared<MemorySecretStore>();
    auto token = std::make_shared<BackendToken>(store, QString());
    auto api = client(backend, token);
    // This first request makes the client load an empty store. The save below must then take
    // effect on the same client, without a new load or a new token object.
    runTask(api->health());
    QVERIFY(!backend.requests().last().hasHeader("Authorization"));

    // The text is trimmed before it is stored, so a pasted line break does no harm: "
    // quillory_first.token \n" becomes "quillory_first.token" in the store and in the header.
    runTask(token->save(QStringLiteral("  quillory_first.token \n")));
    QCOMPARE(store->entries.value(kKey), QStringLiteral("quillory_first.token"));
    runTask(api->health());
    QCOMPARE(backend.requests().last().header("Authorization"), QByteArray("Bearer quillory_first.token"));

    // An empty token removes it from the store and from the requests.
    runTask(token->save(QString()));
    QVERIFY(!store->entries.contains(kKey));
    runTask(api->health());
    QVERIFY(!backend.requests().last().hasHeader("Authorization"));

    // A store that refuses keeps the token as it was and says why.
    runTask(token->save(QStringLiteral("kept")));
    // Set only after "kept" was saved, so that there is an earlier token to fall back on.
    store->refusal = QStringLiteral("Access to the keyring was denied.");
    try {
        runTask(token->save(QStringLiteral("not-kept")));
        QFAIL("the refusal did not reach the caller");
    } catch (const std::runtime_error &error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("denied")));
    }
    // The token in memory must not run ahead of the store; otherwise this session would use a
    // token that the next start cannot find.
    QCOMPARE(token->token(), QStringLiteral("kept"));
}

void BackendTokenTests::malformedTokensAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("two words") << QStringLiteral("quillory_a b");
    // The line break would end the Authorization header and turn the rest into a header of its
    // own.
    QTest::newRow("a second header") << QStringLiteral("tok\r\nX-Evil: 1");
    QTest::newRow("not ASCII") << QStringLiteral("quillory_é");
    QTest::newRow("too long") << QString(5000, QLatin1Char('a'));
}

void BackendTokenTests::malformedTokensAreRefused()
{
    QFETCH(QString, text);
    auto store = std::make_shared<MemorySecretStore>();
    store->entries.insert(kKey, QStringLiteral("earlier"));
    BackendToken token(store, QString());
    // No client is involved that would trigger the load, so it is done by hand; without it there
    // would be no "earlier" in memory to compare with after the refused save.
    runTask(token.load());
    try {
        runTask(token.save(text));
        QFAIL("a malformed token was saved");
    } catch (const std::runtime_error &error) {
        // All four rows are refused with the same message, whatever the defect.
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("one word")));
    }
    QCOMPARE(store->entries.value(kKey), QStringLiteral("earlier"));
    QCOMPARE(token.token(), QStringLiteral("earlier"));

    // Nor does one from the environment reach a header.
    BackendToken fromEnvironment(store, text);
    // An https address may carry a token, so a missing header here can only be due to the token's
    // form, not to the transport.
    QNetworkRequest request(QUrl(QStringLiteral("https://quillory.example.org/health")));
    fromEnvironment.authorize(request);
    QVERIFY(!request.hasRawHeader("Authorization"));
}

void BackendTokenTests::tokenTravelsOnlyOverHttpsOrToThisComputer_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("sent");
    QTest::newRow("https") << "https://quillory.example.org/api/v1/meetings" << true;
    QTest::newRow("secure stream") << "wss://quillory.example.org/api/v1/meetings/m/stream" << true;
    QTest::newRow("loopback address") << "http://127.0.0.1:8765/health" << true;
    QTest::newRow("localhost") << "http://localhost:8765/health" << true;
    QTest::newRow("ipv6 loopback") << "http://[::1]:8765/health" << true;
    // A private address counts as the network too: without TLS only the loopback names and
    // addresses above get the token.
    QTest::newRow("plain http on the network") << "http://10.0.0.5:8765/health" << false;
    QTest::newRow("plain http by name") << "http://quillory.example.org/health" << false;
    QTest::newRow("plain stream on the network") << "ws://10.0.0.5:8765/api/v1/meetings/m/stream" << false;
}

void BackendTokenTests::tokenTravelsOnlyOverHttpsOrToThisComputer()
{
    QFETCH(QString, url);
    QFETCH(bool, sent);
    BackendToken token(std::make_shared<MemorySecretStore>(), QStringLiteral("quillory_x.y"));
    // The braces matter: with parentheses, `QNetworkRequest request(QUrl(url))` would declare a
    // function with a parameter named `url`.
    QNetworkRequest request{QUrl(url)};
    // No `load` comes first, because a token from the environment is usable at once. The request
    // is only prepared, never sent, so the hosts in the rows need not exist.
    token.authorize(request);
    QCOMPARE(request.hasRawHeader("Authorization"), sent);
}

void BackendTokenTests::missingSecretStoreIsAnErrorNotAWait()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows credential store is part of the system; only the Linux secret service can be missing");
#endif
    // This test process has no session bus, hence no secret service to ask.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The real keychain store instead of the one in memory, since the point is how the system's
    // own failure is reported.
    BackendToken token(std::make_shared<KeychainSecretStore>(QStringLiteral("Quillory tests")), QString());
    QElapsedTimer timer;
    timer.start();
    runTask(token.load());
    QVERIFY(timer.elapsed() < 20000);
    // A failed load counts as loaded.
    QVERIFY(token.isLoaded());
    QVERIFY(token.token().isEmpty());
    // An unreachable store and an empty one both give an empty token; only the error text tells
    // them apart.
    QVERIFY2(!token.loadError().isEmpty(), "an unreachable store was taken for an empty one");
}

QTEST_GUILESS_MAIN(BackendTokenTests)
#include "backend_token_tests.moc"
