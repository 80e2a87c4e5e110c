#include "openai_provider.h"

#include "api_error.h"
#include "logging.h"

#include <QCoroNetworkReply>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace quillory::backend {

OpenAiProvider::OpenAiProvider(const BackendConfig &config)
    : m_baseUrl(config.llmBaseUrl), m_apiKey(config.llmApiKey), m_model(config.llmModel),
      m_timeoutSeconds(config.llmTimeoutSeconds)
{
}

bool OpenAiProvider::isConfigured() const
{
    return !m_baseUrl.isEmpty() && !m_model.isEmpty();
}

QCoro::Task<CompletionResult> OpenAiProvider::complete(CompletionRequest request)
{
    if (!isConfigured())
        throwNotConfigured();

    QJsonArray messages;
    for (const ChatMessage &message : request.messages)
        messages.append(QJsonObject{{QStringLiteral("role"), message.role},
                                    {QStringLiteral("content"), message.content}});
    const QString model = request.model.isEmpty() ? m_model : request.model;
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("messages"), messages},
                           {QStringLiteral("temperature"), request.temperature},
                           {QStringLiteral("max_tokens"), request.maxTokens},
                           {QStringLiteral("stream"), false}};

    const QUrl url(m_baseUrl + QStringLiteral("/chat/completions"));
    QNetworkRequest http(url);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    http.setRawHeader("Accept", "application/json");
    if (!m_apiKey.isEmpty())
        http.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    http.setTransferTimeout(m_timeoutSeconds * 1000);

    const QString where = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString();
    QNetworkReply *reply = m_network.post(http, QJsonDocument(body).toJson(QJsonDocument::Compact));
    co_await reply;
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray payload = reply->isOpen() ? reply->readAll() : QByteArray();
    // Only the code, the status and the server go to the log: the message may quote the
    // server's answer, and the prompt and the key never leave this function.
    const auto failed = [&](ApiError error) {
        qCWarning(lcLlm).noquote() << "chat completion failed:" << error.code() << "(HTTP" << status << "from" << where
                                   << "with model" << model + QLatin1Char(')');
        return error;
    };
    if (status == 0) {
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw failed(ApiError(504, QStringLiteral("llm_timeout"),
                                  QStringLiteral("The language model server at %1 did not answer in time (limit: %2 s).")
                                      .arg(where)
                                      .arg(m_timeoutSeconds)));
        throw failed(ApiError(502, QStringLiteral("llm_unavailable"),
                              QStringLiteral("Cannot reach the language model server at %1: %2").arg(where, reply->errorString())));
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (status < 200 || status > 299) {
        QString detail;
        const QJsonValue error = document.object().value(QStringLiteral("error"));
        if (error.isObject())
            detail = error.toObject().value(QStringLiteral("message")).toString();
        else if (error.isString())
            detail = error.toString();
        if (detail.isEmpty())
            detail = QString::fromUtf8(payload.left(200)).simplified();
        throw failed(ApiError(502, QStringLiteral("llm_error"),
                              QStringLiteral("The language model server answered with HTTP %1%2")
                                  .arg(status)
                                  .arg(detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail.left(300))));
    }
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    const QJsonValue content = choices.isEmpty()
        ? QJsonValue()
        : choices.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString() || content.toString().trimmed().isEmpty())
        throw failed(ApiError(502, QStringLiteral("llm_empty_response"), QStringLiteral("The language model server returned no text.")));
    CompletionResult result;
    result.text = content.toString().trimmed();
    result.model = document.object().value(QStringLiteral("model")).toString(model);
    result.provider = name();
    co_return result;
}

} // namespace quillory::backend
