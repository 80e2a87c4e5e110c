#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

struct HttpResult {
    int status = 0; // 0: no response
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QJsonObject object() const { return json().object(); }
    QJsonArray array() const { return json().array(); }
    QString errorCode() const;
};

// Blocking HTTP for tests: runs a local event loop until the answer is complete.
class HttpClient {
public:
    HttpResult send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                    const QHash<QByteArray, QByteArray> &headers = {}, int timeoutMs = 20000);
    HttpResult get(const QUrl &url) { return send("GET", url); }
    HttpResult del(const QUrl &url) { return send("DELETE", url); }
    HttpResult post(const QUrl &url, const QJsonObject &body) { return sendJson("POST", url, body); }
    HttpResult put(const QUrl &url, const QJsonObject &body) { return sendJson("PUT", url, body); }
    HttpResult patch(const QUrl &url, const QJsonObject &body) { return sendJson("PATCH", url, body); }
    // One file part, as the desktop's imports send it.
    HttpResult upload(const QUrl &url, const QString &fileName, const QByteArray &data,
                      const QString &fieldName = QStringLiteral("file"));
    HttpResult sendJson(const QByteArray &method, const QUrl &url, const QJsonObject &body);
    // Sent with every request of this client (an Authorization header, say).
    void setDefaultHeader(const QByteArray &name, const QByteArray &value) { m_defaults.insert(name, value); }

private:
    QNetworkAccessManager m_network;
    QHash<QByteArray, QByteArray> m_defaults;
};
