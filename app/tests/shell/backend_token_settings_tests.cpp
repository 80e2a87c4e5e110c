// The backend access token in the settings panel: typed and saved into the secret store and
// sent from the next request on, removed again, shown as set by QUILLORY_BACKEND_TOKEN
// (and then not editable), and a store that refuses said so.

#include "core/api/api_provider.h"
#include "core/api/backend_token.h"
#include "core/api/quillory_api.h"

#include "support/memory_secret_store.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"

#include <QtQuickTest/quicktest.h>

using namespace quillory;
using quillory::testing::MemorySecretStore;
using quillory::testing::runTask;
using quillory::testing::ScreenFixture;

namespace {

const QString kKey = QString::fromLatin1(BackendToken::secretKey);

// The settings panel over a secret store in memory, never the user's own.
struct TokenScreen {
    explicit TokenScreen(const QString &environmentToken = QString()) : f(QSize(420, 1400))
    {
        token = std::make_shared<BackendToken>(store, environmentToken);
        f.app->registry().overrideWithValue<BackendToken>(backendTokenProvider, token);
    }

    QString text(const QString &objectName) { return f.require(objectName)->property("text").toString(); }
    QByteArray sentAuthorization()
    {
        runTask(f.app->registry().read(apiClientProvider).health());
        return f.backend.requests().last().header("Authorization");
    }

    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<BackendToken> token;
    ScreenFixture f;
};

} // namespace

class BackendTokenSettingsTests : public QObject {
    Q_OBJECT

private slots:
    void savedTokenIsSentAndCanBeRemoved()
    {
        TokenScreen s;
        QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
        QTRY_VERIFY(s.f.find(QStringLiteral("settings-backend-token")));
        QVERIFY(s.text(QStringLiteral("settings-backend-token-status")).startsWith(QStringLiteral("No access token")));
        QVERIFY(!s.f.find(QStringLiteral("settings-backend-token-remove")));
        QVERIFY(s.sentAuthorization().isEmpty());

        auto *field = s.f.require(QStringLiteral("settings-backend-token"));
        ScreenFixture::scrollIntoView(field);
        s.f.type(field, QStringLiteral("quillory_abcdefghijkl.typed-secret"));
        s.f.click(s.f.require(QStringLiteral("settings-backend-token-save")));
        QTRY_COMPARE(s.store->entries.value(kKey), QStringLiteral("quillory_abcdefghijkl.typed-secret"));
        QTRY_VERIFY(s.text(QStringLiteral("settings-backend-token-status")).contains(QStringLiteral("secret store")));
        // The field does not keep the secret on screen.
        QCOMPARE(s.text(QStringLiteral("settings-backend-token")), QString());
        QCOMPARE(s.sentAuthorization(), QByteArray("Bearer quillory_abcdefghijkl.typed-secret"));

        QTRY_VERIFY(s.f.find(QStringLiteral("settings-backend-token-remove")));
        s.f.click(s.f.require(QStringLiteral("settings-backend-token-remove")));
        QTRY_VERIFY(!s.store->entries.contains(kKey));
        QTRY_VERIFY(
            s.text(QStringLiteral("settings-backend-token-status")).startsWith(QStringLiteral("No access token")));
        QVERIFY(s.sentAuthorization().isEmpty());
    }

    void environmentTokenIsShownAndNotEditable()
    {
        TokenScreen s(QStringLiteral("from-the-environment"));
        QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
        QTRY_VERIFY(
            s.text(QStringLiteral("settings-backend-token-status")).contains(QStringLiteral("QUILLORY_BACKEND_TOKEN")));
        QVERIFY(!s.f.find(QStringLiteral("settings-backend-token")));
        QVERIFY(!s.f.find(QStringLiteral("settings-backend-token-save")));
        QCOMPARE(s.sentAuthorization(), QByteArray("Bearer from-the-environment"));
    }

    void refusingStoreIsReported()
    {
        TokenScreen s;
        s.store->refusal = QStringLiteral("The keyring is locked.");
        QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
        // Reading failed: said so (not as an error: the local backend needs no token), and a
        // token can still be entered.
        QTRY_COMPARE(s.text(QStringLiteral("settings-backend-token-status")),
                     QStringLiteral("No access token. The keyring is locked."));
        QVERIFY(!s.f.find(QStringLiteral("settings-backend-token-error")));
        auto *field = s.f.require(QStringLiteral("settings-backend-token"));
        ScreenFixture::scrollIntoView(field);
        s.f.type(field, QStringLiteral("quillory_x.y"));
        s.f.click(s.f.require(QStringLiteral("settings-backend-token-save")));
        // Saving failed too: that is an error, and nothing is sent.
        QTRY_VERIFY(s.f.find(QStringLiteral("settings-backend-token-error")));
        QCOMPARE(s.text(QStringLiteral("settings-backend-token-error")), QStringLiteral("The keyring is locked."));
        QVERIFY(s.f.find(QStringLiteral("settings-backend-token")));
        QVERIFY(s.text(QStringLiteral("settings-backend-token-status")).startsWith(QStringLiteral("No access token")));
        QVERIFY(s.sentAuthorization().isEmpty());
        QVERIFY(s.store->entries.isEmpty());
    }
};

QTEST_MAIN(BackendTokenSettingsTests)
#include "backend_token_settings_tests.moc"
