#pragma once

#include <QHttpServer>
#include <QJsonObject>
#include <QList>

// An OpenAI-compatible chat-completions server on loopback: records each request and
// answers with the scripted status and body.
class FakeLlmServer {
public:
    FakeLlmServer();
    bool listen();
    QString baseUrl() const; // http://127.0.0.1:<port>/v1

    void answerText(const QString &text);
    void answerRaw(int status, const QByteArray &body);

    QList<QJsonObject> requests;
    QList<QByteArray> authorizations;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_status = 200;
    QByteArray m_body;
};
