#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace quillory::backend {

// A request as the route handlers see it: copied out of the server's own request object so
// that asynchronous handlers may keep it past the moment the server hands it over.
struct Request {
    QString method; // "GET", "POST", ...
    QString path; // percent-encoded path, without the query
    QHash<QString, QString> query; // form-decoded query ("+" is a blank)
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QHash<QString, QString> params; // captures of the route pattern
    QString user; // the user of the request's access token, when the backend requires tokens

    QString param(const QString &name) const { return params.value(name); }
    QString queryValue(const QString &name) const { return query.value(name); }
    bool hasQuery(const QString &name) const { return query.contains(name); }
    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }

    // The owner of every stored row: the user of the access token when the backend requires
    // tokens (user_id is then ignored), else the "user_id" query parameter. Missing or
    // unusable identifiers are refused rather than guessed.
    QString userId() const;
    // The same, for routes the desktop calls without user_id: those act for the desktop's
    // own user "local".
    QString userIdOrLocal() const;
    static bool isValidUserId(const QString &id);

    static QHash<QString, QString> parseQuery(const QByteArray &encodedQuery);
};

struct Reply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static Reply json(const QJsonObject &object, int status = 200);
    static Reply json(const QJsonArray &array, int status = 200);
    // The same text as a QJsonArray of the objects, without building one large container.
    static Reply jsonList(const QList<QJsonObject> &objects, int status = 200);
    static Reply error(int status, const QString &code, const QString &message);
    static Reply bytes(const QByteArray &data, const QByteArray &contentType, const QString &downloadName = {});
};

} // namespace quillory::backend
