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

namespace {

// An escaped half of a surrogate pair in the answer ("\\ud800") becomes U+FFFD: stored as
// it is, SQLite's conversion would take the next character as the other half.
QString withWholeCharacters(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

OpenAiProvider::OpenAiProvider(const BackendConfig &config)
    : m_baseUrl(config.llmBaseUrl),
      m_apiKey(config.llmApiKey),
      m_model(config.llmModel),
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
        messages.append(
            QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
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
    // The answer is read as it arrives and only up to kMaxAnswerBytes: a server that sends
    // more (or never stops) is cut off instead of filling the memory.
    auto received = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!*tooLarge && length.isValid() && length.toLongLong() > kMaxAnswerBytes) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        // A small read buffer keeps the network thread from fetching far ahead of this
        // reading. Set once the answer has begun: a limit set while a POST is still being
        // sent does not reach the network thread.
        reply->setReadBufferSize(256 * 1024);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received, tooLarge] {
        if (*tooLarge)
            return;
        received->append(reply->readAll());
        if (received->size() > kMaxAnswerBytes) {
            *tooLarge = true;
            received->clear();
            reply->abort();
        }
    });
    co_await reply;
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only the code, the status and the server go to the log: the message may quote the
    // server's answer, and the prompt and the key never leave this function.
    const auto failed = [&](ApiError error) {
        qCWarning(lcLlm).noquote() << "chat completion failed:" << error.code() << "(HTTP" << status << "from" << where
                                   << "with model" << model + QLatin1Char(')');
        return error;
    };
    if (*tooLarge)
        throw failed(ApiError(502, QStringLiteral("llm_error"),
                              QStringLiteral("The language model server at %1 sent an answer larger than %2 bytes.")
                                  .arg(where)
                                  .arg(kMaxAnswerBytes)));
    if (reply->isOpen())
        received->append(reply->readAll());
    const QByteArray &payload = *received;
    if (status == 0) {
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw failed(
                ApiError(504, QStringLiteral("llm_timeout"),
                         QStringLiteral("The language model server at %1 did not answer in time (limit: %2 s).")
                             .arg(where)
                             .arg(m_timeoutSeconds)));
        throw failed(ApiError(
            502, QStringLiteral("llm_unavailable"),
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
        throw failed(
            ApiError(502, QStringLiteral("llm_error"),
                     QStringLiteral("The language model server answered with HTTP %1%2")
                         .arg(status)
                         .arg(detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail.left(300))));
    }
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    const QJsonValue content = choices.isEmpty()
        ? QJsonValue()
        : choices.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString() || content.toString().trimmed().isEmpty())
        throw failed(ApiError(502, QStringLiteral("llm_empty_response"),
                              QStringLiteral("The language model server returned no text.")));
    CompletionResult result;
    result.text = withWholeCharacters(content.toString().trimmed());
    result.model = document.object().value(QStringLiteral("model")).toString(model);
    result.provider = name();
    co_return result;
}

} // namespace quillory::backend
