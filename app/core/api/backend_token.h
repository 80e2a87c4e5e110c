#pragma once

#include <QCoro/QCoroTask>

#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace quillory {

// Where secrets are kept between runs.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, empty when nothing is stored; throws std::runtime_error when the store
    // cannot be read.
    virtual QCoro::Task<QString> read(QString key) = 0;
    // Stores the text, or removes the entry when it is empty; throws std::runtime_error.
    virtual QCoro::Task<> write(QString key, QString text) = 0;
};

// The system's secret store through QtKeychain: the Secret Service (GNOME Keyring, KWallet)
// on Linux, the Credential Manager on Windows, the Keychain on macOS.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Quillory"));
    QCoro::Task<QString> read(QString key) override;
    QCoro::Task<> write(QString key, QString text) override;

private:
    QString m_service;
};

// The access token of a shared backend (one that runs with QUILLORY_AUTH=tokens), sent as
// "Authorization: Bearer <token>" with every request and with the meeting stream. The user
// enters it in Settings and it is kept in the secret store; the environment variable
// QUILLORY_BACKEND_TOKEN overrides it. Without a token nothing is sent: the local backend
// needs none.
//
// A token goes only to HTTPS addresses and to this computer, never in clear text over a
// network.
class BackendToken : public QObject {
    Q_OBJECT
public:
    enum class Source { none, environment, secretStore };
    static constexpr const char *environmentVariable = "QUILLORY_BACKEND_TOKEN";
    static constexpr const char *secretKey = "backend-access-token";

    // `environmentToken` is the override (QUILLORY_BACKEND_TOKEN by default).
    explicit BackendToken(std::shared_ptr<SecretStore> store,
                          QString environmentToken = qEnvironmentVariable(environmentVariable),
                          QObject *parent = nullptr);

    // The token in effect (empty: none) and where it comes from.
    QString token() const;
    Source source() const;
    bool isLoaded() const { return m_loaded; }
    // Why the secret store could not be read, if it could not.
    QString loadError() const { return m_loadError; }

    // Reads the stored token the first time; later calls return at once. Never throws: a
    // store that cannot be read leaves no stored token and says why in loadError().
    QCoro::Task<> load();
    // Keeps a token the user entered (surrounding blanks dropped; empty removes it) and uses
    // it from the next request on. Throws std::runtime_error with a message for the user.
    QCoro::Task<> save(QString token);

    // Adds the Authorization header when a token is in effect and the address may carry it.
    void authorize(QNetworkRequest &request) const;
    // HTTPS, or plain HTTP to this computer (loopback names and addresses).
    static bool mayCarryToken(const QUrl &url);
    // Visible ASCII only (it travels as one header value).
    static bool isWellFormed(const QString &token);

signals:
    void changed();
    void loaded();

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_environment;
    QString m_stored;
    QString m_loadError;
    bool m_loaded = false;
    bool m_loading = false;
};

} // namespace quillory
