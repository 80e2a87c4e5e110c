/*
 * Issues, revokes and checks the access tokens of a shared backend, with all state in the users
 * and access_tokens tables. issue() makes two random parts, stores the first as the row's key and
 * the second as a hash, and returns the joined text. userFor() takes the same text apart again, so
 * the prefix, the dot and the hash format must stay alike in both. Revoking stamps a row instead
 * of deleting it, and the queries for live tokens look for an empty stamp.
 */
#include "access_tokens.h"

#include "api_error.h"
#include "database.h"
#include "http_message.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace quillory::backend {

namespace {

const QByteArray kPrefix = "quillory_";
constexpr int kIdBytes = 9; // 12 characters
constexpr int kSecretBytes = 32; // 43 characters

// Random words are drawn 32 bits at a time, so the byte count is rounded up: 9 bytes take (9 + 3)
// / 4 = 3 words, of which the first 9 of 12 bytes are used. The base64url alphabet has no dot,
// which keeps the separator in a token unambiguous.
QByteArray randomText(int bytes)
{
    QList<quint32> words((bytes + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray data(reinterpret_cast<const char *>(words.constData()), bytes);
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Gives 64 lower-case hex digits. Stored hashes are compared as this text, so another encoding
// would invalidate the tokens already issued.
QByteArray secretHash(QByteArrayView secret)
{
    return QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex();
}

// Takes as long for every pair of equal length, wherever they differ.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace

AccessTokens::AccessTokens(Database &db) : m_db(db)
{
}

QString AccessTokens::issue(const QString &userName)
{
    if (!Request::isValidUserId(userName))
        throw ApiError::invalidField(
            QStringLiteral("A user name may hold only letters, digits, '_', '.', '@' and '-' (at most 128)."));
    const QByteArray id = randomText(kIdBytes);
    const QByteArray secret = randomText(kSecretBytes);
    const QString at = Database::now();
    // Both inserts share one transaction, so a new user is not left behind without the token. A
    // known user keeps the existing row and gets a further token; earlier ones stay valid.
    m_db.transaction([&] {
        m_db.exec(QStringLiteral("INSERT INTO users (name, created_at) VALUES (?, ?) ON CONFLICT (name) DO NOTHING"),
                  {userName, at});
        m_db.exec(
            QStringLiteral("INSERT INTO access_tokens (id, user_name, secret_hash, created_at) VALUES (?, ?, ?, ?)"),
            {QString::fromLatin1(id), userName, QString::fromLatin1(secretHash(secret)), at});
    });
    return QString::fromLatin1(kPrefix + id + '.' + secret);
}

int AccessTokens::revoke(const QString &userName)
{
    // The check for the user and the update belong together. The check also separates an unknown
    // user, which throws, from a known one with no live token, which returns 0.
    return m_db.transaction([&] {
        if (!m_db.exec(QStringLiteral("SELECT name FROM users WHERE name = ?"), {userName}).next())
            throw ApiError::notFound(QStringLiteral("User %1").arg(userName));
        // Rows that were revoked before are left out, so they keep their first time and are not
        // counted again.
        QSqlQuery revoked = m_db.exec(
            QStringLiteral("UPDATE access_tokens SET revoked_at = ? WHERE user_name = ? AND revoked_at IS NULL"),
            {Database::now(), userName});
        return revoked.numRowsAffected();
    });
}

// The count is a subquery, so a user whose tokens are all revoked is still listed, with 0.
QList<AccessTokens::User> AccessTokens::users()
{
    QSqlQuery q =
        m_db.exec(QStringLiteral("SELECT u.name, u.created_at, (SELECT COUNT(*) FROM access_tokens t WHERE "
                                 "t.user_name = u.name AND t.revoked_at IS NULL) FROM users u ORDER BY u.name"));
    QList<User> users;
    while (q.next())
        users.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    return users;
}

// Whatever the reason for refusal, the result is the same empty value. The cheap checks of form
// come first, so malformed headers cost no query.
std::optional<QString> AccessTokens::userFor(const QByteArray &authorization)
{
    const QByteArray value = authorization.trimmed();
    if (value.size() < 7 || value.left(7).toLower() != "bearer ")
        return std::nullopt;
    const QByteArray token = value.mid(7).trimmed();
    if (!token.startsWith(kPrefix))
        return std::nullopt;
    // The prefix is cut by its length, so underscores inside the id or the secret do no harm.
    const QByteArray rest = token.mid(kPrefix.size());
    const qsizetype dot = rest.indexOf('.');
    const QByteArray id = rest.left(dot);
    const QByteArray secret = rest.mid(dot + 1);
    // Without a dot, mid(0) above has taken the whole rest as the secret, so neither part may be
    // used before this check. The size limits leave room above the 12 and 43 characters that
    // issue() makes.
    if (dot < 0 || id.isEmpty() || id.size() > 64 || secret.isEmpty() || secret.size() > 256)
        return std::nullopt;
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT user_name, secret_hash FROM access_tokens WHERE id = ? AND revoked_at IS NULL"),
        {QString::fromLatin1(id)});
    if (!q.next())
        return std::nullopt;
    if (!sameBytes(secretHash(secret), q.value(1).toString().toLatin1()))
        return std::nullopt;
    return q.value(0).toString();
}

} // namespace quillory::backend
