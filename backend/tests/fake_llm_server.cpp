/*
 * Plays a chat-completions endpoint from canned answers. The two routes set up in the constructor
 * read the stored status and body when a request arrives, so a test can change the script between
 * calls, and the latest call wins. Chat requests are logged before the reply is built, while model
 * listings are just counted.
 */
#include "fake_llm_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>

FakeLlmServer::FakeLlmServer()
{
    // Gives the chat route a valid answer before a test scripts its own.
    answerText(QStringLiteral("fake answer"));
    m_server.route(QStringLiteral("/v1/chat/completions"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest &request) {
                       // A body that is not a JSON object is logged as an empty object, and a
                       // missing Authorization header as an empty value. Both lists therefore grow
                       // together, and the same index in each means the same request.
                       requests.append(QJsonDocument::fromJson(request.body()).object());
                       authorizations.append(request.value("Authorization"));
                       // The cast lets a test script any status, such as 500. The content type
                       // stays JSON even when the raw body is not.
                       return QHttpServerResponse(QByteArrayLiteral("application/json"), m_body,
                                                  static_cast<QHttpServerResponse::StatusCode>(m_status));
                   });
    listModels({QStringLiteral("fake-model")});
    m_server.route(QStringLiteral("/v1/models"), QHttpServerRequest::Method::Get, [this] {
        ++modelListRequests;
        return QHttpServerResponse(QByteArrayLiteral("application/json"), m_modelsBody,
                                   static_cast<QHttpServerResponse::StatusCode>(m_modelsStatus));
    });
}

bool FakeLlmServer::listen(quint16 port)
{
    // The return value is the port actually bound, so asking for 0 stores the port the system
    // picked; a result of 0 means listening failed.
    m_port = m_server.listen(QHostAddress::LocalHost, port);
    return m_port != 0;
}

void FakeLlmServer::listModels(const QStringList &ids)
{
    // With no ids the array stays empty, and the route still answers 200 with a well-formed list.
    QJsonArray data;
    for (const QString &id : ids)
        data.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("object"), QStringLiteral("model")},
                                {QStringLiteral("owned_by"), QStringLiteral("tests")}});
    answerModelsRaw(
        200,
        QJsonDocument(QJsonObject{{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), data}})
            .toJson(QJsonDocument::Compact));
}

void FakeLlmServer::answerModelsRaw(int status, const QByteArray &body)
{
    m_modelsStatus = status;
    m_modelsBody = body;
}

QString FakeLlmServer::baseUrl() const
{
    // Needs a successful listen() first, since until then the port in the URL is 0.
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port);
}

void FakeLlmServer::answerText(const QString &text)
{
    const QJsonObject body{{QStringLiteral("id"), QStringLiteral("chatcmpl-test")},
                           {QStringLiteral("object"), QStringLiteral("chat.completion")},
                           {QStringLiteral("model"), QStringLiteral("fake-model")},
                           {QStringLiteral("choices"),
                            QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                   {QStringLiteral("message"),
                                                    QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                {QStringLiteral("content"), text}}},
                                                   {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}}};
    // Sets the status as well as the body, so a call after answerRaw(500, ...) brings the route
    // back to 200.
    answerRaw(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void FakeLlmServer::answerRaw(int status, const QByteArray &body)
{
    m_status = status;
    m_body = body;
}
