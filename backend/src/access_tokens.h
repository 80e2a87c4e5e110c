#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillory::backend {

class Database;

// The users of a shared backend and their access tokens (QUILLORY_AUTH=tokens). A token is
// shown once, when it is made; the database keeps only the SHA-256 of its secret part.
//
// A token reads "quillory_" + id + "." + secret: the id (9 random bytes, base64url) finds
// its row, the secret (32 random bytes, base64url) is hashed and compared with the stored
// hash in constant time. The user's name is the owner of everything the token's requests
// store, as user_id is without tokens.
class AccessTokens {
public:
    struct User {
        QString name;
        QString createdAt;
        int activeTokens = 0;
    };

    explicit AccessTokens(Database &db);

    // A new token for the user, who is added when new. Throws 422 for a name that cannot be
    // a user id.
    QString issue(const QString &userName);
    // Ends every token of the user; returns how many were active. Throws 404 for an unknown
    // user.
    int revoke(const QString &userName);
    QList<User> users();

    // The user whose live token an Authorization header carries ("Bearer <token>").
    std::optional<QString> userFor(const QByteArray &authorization);

private:
    Database &m_db;
};

} // namespace quillory::backend
