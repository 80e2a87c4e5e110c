/*
 * Turns an encoded query into a lookup table, decides which user a request acts for, and builds
 * the replies that go back. Failed user checks leave as ApiError exceptions with status 400, while
 * replies are plain values that keep no link to the request. The error builder rests on the JSON
 * object builder, so an error has the same content type as any other JSON answer.
 */
#include "http_message.h"

#include "api_error.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace quillory::backend {

bool Request::isValidUserId(const QString &id)
{
    // The pattern is built once, on the first call, and shared by later ones. An empty id fails,
    // since at least one character is required.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_.@-]{1,128}$"));
    return valid.match(id).hasMatch();
}

QString Request::userId() const
{
    if (!user.isEmpty())
        return user;
    const auto it = query.constFind(QStringLiteral("user_id"));
    // Trimming serves this test alone: a value of nothing but blanks counts as missing, while "
    // bob " keeps its blanks and fails the next check as invalid_user_id.
    if (it == query.constEnd() || it->trimmed().isEmpty())
        throw ApiError(400, QStringLiteral("missing_user_id"),
                       QStringLiteral("The query parameter user_id is required (for example ?user_id=local)."));
    if (!isValidUserId(*it))
        throw ApiError(400, QStringLiteral("invalid_user_id"),
                       QStringLiteral("user_id may hold only letters, digits, '_', '.', '@' and '-' (at most 128)."));
    return *it;
}

QString Request::userIdOrLocal() const
{
    // A user_id that is present but empty does not fall back to "local": userId() then throws
    // missing_user_id.
    return user.isEmpty() && !hasQuery(QStringLiteral("user_id")) ? QStringLiteral("local") : userId();
}

QHash<QString, QString> Request::parseQuery(const QByteArray &encodedQuery)
{
    QHash<QString, QString> result;
    for (const QByteArray &pair : encodedQuery.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' splits the pair, so "x=a=b" gives x the value "a=b"; a bare "x" gets
        // an empty value.
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs become blanks before percent-decoding, so that a plus sent as %2B survives:
        // "a+b%2Bc" turns into "a b+c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(key));
        // The first occurrence wins so that a repeated user_id cannot override the first.
        if (!result.contains(name))
            result.insert(name, QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return result;
}

namespace {

Reply jsonReply(const QJsonDocument &document, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = document.toJson(QJsonDocument::Compact);
    return reply;
}

} // namespace

Reply Reply::json(const QJsonObject &object, int status)
{
    return jsonReply(QJsonDocument(object), status);
}

Reply Reply::json(const QJsonArray &array, int status)
{
    return jsonReply(QJsonDocument(array), status);
}

Reply Reply::jsonList(const QList<QJsonObject> &objects, int status)
{
    Reply reply;
    reply.status = status;
    // 512 bytes per object is an estimate to save regrowth, not a limit; the 2 covers the
    // brackets. Three objects reserve 1538 bytes.
    reply.body.reserve(objects.size() * 512 + 2);
    reply.body.append('[');
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            reply.body.append(',');
        reply.body.append(QJsonDocument(objects.at(i)).toJson(QJsonDocument::Compact));
    }
    reply.body.append(']');
    return reply;
}

Reply Reply::error(int status, const QString &code, const QString &message)
{
    Reply reply = json(QJsonObject{{QStringLiteral("error"),
                                    QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}},
                       status);
    // HTTP wants a 401 to name the authentication scheme. Only the code invalid_token adds the
    // error attribute; other 401 replies carry the bare challenge.
    if (status == 401)
        reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"),
                                       code == QLatin1String("invalid_token")
                                           ? QByteArray("Bearer realm=\"quillory\", error=\"invalid_token\"")
                                           : QByteArray("Bearer realm=\"quillory\"")));
    return reply;
}

Reply Reply::bytes(const QByteArray &data, const QByteArray &contentType, const QString &downloadName)
{
    Reply reply;
    reply.contentType = contentType;
    reply.body = data;
    if (!downloadName.isEmpty()) {
        // Only a plain file name goes into the header; anything else is replaced.
        QString safe = downloadName;
        safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9 ._()-]")), QStringLiteral("_"));
        // The second form carries the original name percent-encoded as UTF-8: "é.txt" is sent as
        // "_.txt" and as "%C3%A9.txt".
        reply.headers.append({"Content-Disposition",
                              "attachment; filename=\"" + safe.toUtf8() + "\"; filename*=UTF-8''"
                                  + QUrl::toPercentEncoding(downloadName)});
    }
    return reply;
}

} // namespace quillory::backend
