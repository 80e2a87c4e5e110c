/*
 * Gets the backend access token from the environment or the system's secret store and puts it on
 * outgoing requests. Keychain jobs are awaited as coroutines and their failures become exceptions:
 * load() catches and records them, save() lets them through to its caller. Both fill the same
 * stored text, which counts only while there is no environment override. Requests ask for the
 * token in effect each time, so a newly saved one is picked up without further steps.
 */
#include "core/api/backend_token.h"

#include "core/log_categories.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>

#include <qt6keychain/keychain.h>

#include <stdexcept>

namespace quillory {

using namespace std::chrono_literals;

namespace {

// A locked store may first ask the user to unlock it.
constexpr auto kStoreTimeout = 60s;

// Runs a QtKeychain job to its end; throws std::runtime_error unless it succeeded or, when
// `missingIsFine`, found nothing.
QCoro::Task<> finish(QKeychain::Job &job, bool missingIsFine)
{
    // Waiting before the job starts: some stores answer at once.
    auto finished = qCoro(&job, &QKeychain::Job::finished, kStoreTimeout);
    job.start();
    const auto done = co_await std::move(finished);
    // No value here means that the timeout ran out before the job reported its end.
    if (!done)
        throw std::runtime_error("The system's secret store did not answer.");
    switch (job.error()) {
    case QKeychain::NoError:
        co_return;
    case QKeychain::EntryNotFound:
        // Reads and deletes accept an absent entry as a normal outcome; for a write it falls
        // through to the general error below.
        if (missingIsFine)
            co_return;
        break;
    case QKeychain::NoBackendAvailable:
        throw std::runtime_error("This computer has no secret store to keep the token in (such as GNOME Keyring "
                                 "or KWallet); set QUILLORY_BACKEND_TOKEN instead.");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        throw std::runtime_error("The system's secret store denied access to the token.");
    default:
        break;
    }
    throw std::runtime_error("The system's secret store could not be used (is GNOME Keyring or KWallet running?): "
                             + job.errorString().toStdString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service))
{
}

QCoro::Task<QString> KeychainSecretStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    // The job is a local variable of this coroutine, so it must not delete itself, and its error
    // and text are still needed after it has finished.
    job.setAutoDelete(false);
    job.setKey(key);
    co_await finish(job, true);
    // finish() also returns normally when nothing was found, so the error is looked at again to
    // turn that case into an empty string.
    co_return job.error() == QKeychain::NoError ? job.textData() : QString();
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString text)
{
    if (text.isEmpty()) {
        QKeychain::DeletePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setKey(key);
        co_await finish(job, true);
    } else {
        QKeychain::WritePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(text);
        co_await finish(job, false);
    }
}

BackendToken::BackendToken(std::shared_ptr<SecretStore> store, QString environmentToken, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_environment(environmentToken.trimmed())
{
}

QString BackendToken::token() const
{
    return m_environment.isEmpty() ? m_stored : m_environment;
}

BackendToken::Source BackendToken::source() const
{
    if (!m_environment.isEmpty())
        return Source::environment;
    return m_stored.isEmpty() ? Source::none : Source::secretStore;
}

QCoro::Task<> BackendToken::load()
{
    if (m_loaded)
        co_return;
    // The object can be destroyed while the coroutine is suspended. After the read, members may be
    // touched only if this pointer is still set, which is why the result and the failure wait in
    // local variables.
    QPointer self(this);
    // A call made during a running read waits for its signal instead of starting a second read.
    if (m_loading) {
        co_await qCoro(this, &BackendToken::loaded);
        co_return;
    }
    m_loading = true;
    QString stored;
    QString failure;
    try {
        auto reading = m_store->read(QString::fromLatin1(secretKey));
        stored = co_await std::move(reading);
    } catch (const std::exception &error) {
        failure = QString::fromStdString(error.what());
    }
    if (!self)
        co_return;
    m_stored = stored.trimmed();
    m_loadError = failure;
    if (!failure.isEmpty())
        qCInfo(connectivityLog).noquote() << "no backend access token could be read:" << failure;
    // Both flags change before the signals go out, so whoever loaded() wakes sees the finished
    // state. A failed read counts as loaded too and is not tried again.
    m_loading = false;
    m_loaded = true;
    emit loaded();
    if (!m_stored.isEmpty())
        emit changed();
}

bool BackendToken::isWellFormed(const QString &token)
{
    // One header value: visible ASCII only, so that no text can end the header.
    static const QRegularExpression printable(QStringLiteral("^[\\x21-\\x7e]{0,4096}$"));
    // Empty text passes, which lets save() accept a removal; authorize() tests for emptiness
    // itself.
    return printable.match(token).hasMatch();
}

QCoro::Task<> BackendToken::save(QString token)
{
    // Trimming comes before the check: " abc " is kept as "abc", while "a b" is refused for its
    // inner blank.
    token = token.trimmed();
    if (!isWellFormed(token))
        throw std::runtime_error("An access token is one word of letters, digits and punctuation, as the backend's "
                                 "administrator gave it.");
    QPointer self(this);
    auto writing = m_store->write(QString::fromLatin1(secretKey), token);
    co_await std::move(writing);
    if (!self)
        co_return;
    // Reached only after the store accepted the write, so a failure leaves the previous token in
    // use. With an environment override set, token() goes on returning the override.
    m_stored = token;
    m_loadError.clear();
    m_loaded = true;
    emit changed();
}

bool BackendToken::mayCarryToken(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        || url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) == 0)
        return true;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

void BackendToken::authorize(QNetworkRequest &request) const
{
    const QString current = token();
    // The environment override was not checked when it was taken over, so its form is tested here;
    // a malformed one sends no header.
    if (current.isEmpty() || !isWellFormed(current))
        return;
    if (!mayCarryToken(request.url())) {
        qCWarning(connectivityLog).noquote() << "the backend access token is not sent in clear text to"
                                             << request.url().host() << "- use an https:// address";
        return;
    }
    request.setRawHeader("Authorization", "Bearer " + current.toLatin1());
}

} // namespace quillory
