#pragma once

#include <QHttpServer>
#include <QJsonObject>
#include <QList>

// An OpenAI-compatible chat-completions server on loopback: records each request and
// answers with the scripted status and body. GET /v1/models lists the scripted models.
class FakeLlmServer {
public:
    FakeLlmServer();
    // On the given port, or on a free one for 0.
    bool listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString baseUrl() const; // http://127.0.0.1:<port>/v1

    void answerText(const QString &text);
    void answerRaw(int status, const QByteArray &body);
    // The answer of GET /v1/models: a list of these ids, or a raw status and body.
    void listModels(const QStringList &ids);
    void answerModelsRaw(int status, const QByteArray &body);

    QList<QJsonObject> requests;
    int modelListRequests = 0;
    QList<QByteArray> authorizations;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_status = 200;
    QByteArray m_body;
    int m_modelsStatus = 200;
    QByteArray m_modelsBody;
};
