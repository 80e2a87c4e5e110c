/*
 * Turns asynchronous network calls into blocking ones: a request is started, a local event loop
 * spins until the reply finishes or a timer fires, and the outcome is copied into an HttpResult.
 * Events keep being handled during the wait, so a server living in the same thread can still
 * answer. An HTTP error status comes back as an ordinary result with its body, while a timeout
 * leaves the result at its defaults.
 */
#include "http_client.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

QString HttpResult::errorCode() const
{
    // A missing or wrongly typed level turns into an empty object or string, so
    // {"error":{"code":"not_found"}} gives "not_found" and a body that is not JSON gives an empty
    // string.
    return object().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
}

HttpResult HttpClient::sendJson(const QByteArray &method, const QUrl &url, const QJsonObject &body)
{
    return send(method, url, QJsonDocument(body).toJson(QJsonDocument::Compact),
                {{"Content-Type", "application/json"}});
}

HttpResult HttpClient::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                            const QHash<QByteArray, QByteArray> &headers, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    for (auto it = m_defaults.constBegin(); it != m_defaults.constEnd(); ++it)
        request.setRawHeader(it.key(), it.value());
    // Applied after the defaults because setRawHeader replaces an earlier value: a header passed
    // for this call wins over a default of the same name.
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key(), it.value());
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    // With the loop as context object, a timer still pending when this function returns is dropped
    // along with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit its signal again, so entering the loop then
    // would wait out the whole timeout.
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    if (reply->isFinished()) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        // Names are lower-cased on insertion, so look up "content-type", not "Content-Type".
        for (const auto &pair : reply->rawHeaderPairs())
            result.headers.insert(pair.first.toLower(), pair.second);
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return result;
}

HttpResult HttpClient::upload(const QUrl &url, const QString &fileName, const QByteArray &data,
                              const QString &fieldName)
{
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(fieldName, fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setBody(data);
    multi->append(part);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    for (auto it = m_defaults.constBegin(); it != m_defaults.constEnd(); ++it)
        request.setRawHeader(it.key(), it.value());
    QNetworkReply *reply = m_network.post(request, multi);
    // The multipart must live as long as the upload reads from it; as a child of the reply it is
    // deleted together with it.
    multi->setParent(reply);
    QEventLoop loop;
    // Fixed at 30 seconds, where send() lets its caller choose and defaults to 20.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    if (reply->isFinished()) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto &pair : reply->rawHeaderPairs())
            result.headers.insert(pair.first.toLower(), pair.second);
    } else {
        // Timed out: the transfer is stopped and the result keeps status 0.
        reply->abort();
    }
    reply->deleteLater();
    return result;
}
