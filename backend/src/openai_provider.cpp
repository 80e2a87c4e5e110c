/*
 * Sends chat prompts to an OpenAI-compatible server over HTTP and turns the answer, or the
 * failure, into a result or an ApiError. The server comes either from the settings or from a
 * search of local ports, and the settings win: with them, the constructor creates no discovery
 * object. Without them, probes fill in a found server while the program runs, so whether the
 * provider is configured can change between calls. Each completion picks its server anew, posts
 * one non-streaming request, collects the body in signal handlers under a size limit, and checks
 * the outcome once the reply has finished.
 */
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
#include <QTimer>
#include <QUrl>

namespace quillory::backend {

namespace {

// An escaped half of a surrogate pair in the answer ("\\ud800") becomes U+FFFD: stored as
// it is, SQLite's conversion would take the next character as the other half.
QString withWholeCharacters(QString text)
{
    // A proper pair is stepped over as one, so its second half is not mistaken for a stray. D83D
    // DE00 stays as it is, while D83D followed by "a" becomes FFFD and "a". One unit replaces one
    // unit, so the length and the index stay valid.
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
    // Returning here leaves m_discovery null. Code that uses it must first test for null or for
    // _configuredBySettings().
    if (_configuredBySettings())
        return;
    // The object is kept even when its port list is empty, because source() reads that list to
    // report that the search is off.
    m_discovery = std::make_unique<LocalModelDiscovery>(LocalModelDiscovery::parsePorts(config.llmProbePorts));
    if (m_discovery->ports().isEmpty())
        return;
    // The first look runs once the event loop does, so the start is not held up.
    LocalModelDiscovery *discovery = m_discovery.get();
    // The discovery object is the timer's context: if it is destroyed before the timer fires, the
    // lambda does not run and its raw pointer is not used.
    QTimer::singleShot(0, discovery, [discovery] { QCoro::connect(discovery->probe(), discovery, [](auto &&) {}); });
}

bool OpenAiProvider::isConfigured() const
{
    return _configuredBySettings() || (m_discovery && m_discovery->found());
}

QCoro::Task<> OpenAiProvider::findLocalModel(int freshForMs)
{
    if (!m_discovery || m_discovery->ports().isEmpty())
        co_return;
    auto pending = m_discovery->probe(freshForMs);
    co_await std::move(pending);
}

// Describes the server a completion would use now, in the same order of preference as complete().
// The message is filled in on every path, including when there is no server.
LlmSource OpenAiProvider::source() const
{
    LlmSource source;
    if (_configuredBySettings()) {
        const QUrl url(m_baseUrl);
        source.kind = LlmSource::Kind::settings;
        source.server = url.host();
        // A base URL may carry a user name and password; they are cut out because this text is
        // meant for display.
        source.baseUrl = url.adjusted(QUrl::RemoveUserInfo).toString();
        source.model = m_model;
        source.message = QStringLiteral("%1 (%2, from the backend's settings)").arg(m_model, source.baseUrl);
        return source;
    }
    if (const std::optional<LocalModelServer> &found = m_discovery->found()) {
        source.kind = LlmSource::Kind::discovered;
        source.server = found->name;
        source.baseUrl = found->baseUrl;
        source.model = found->model;
        source.message =
            QStringLiteral("%1 (%2 at %3, found on this computer)").arg(found->model, found->name, found->baseUrl);
        return source;
    }
    const QList<quint16> &ports = m_discovery->ports();
    if (ports.isEmpty()) {
        source.message = QStringLiteral("not connected. Set QUILLORY_LLM_BASE_URL and QUILLORY_LLM_MODEL in "
                                        "backend/.env and restart the backend (looking for a model on this "
                                        "computer is off: QUILLORY_LLM_PROBE_PORTS).");
        return source;
    }
    QStringList portList;
    for (quint16 port : ports)
        portList << QString::number(port);
    // With ports 8080 and 9000 the bracket reads "(ports 8080, 9000)"; with 8080 alone, "(port
    // 8080)".
    source.message = QStringLiteral("none found. None is set, and no OpenAI-compatible server answered on "
                                    "127.0.0.1 (%1 %2). Start Ollama or llama.cpp's server on this computer, or "
                                    "set QUILLORY_LLM_BASE_URL and QUILLORY_LLM_MODEL in backend/.env and restart "
                                    "the backend.")
                         .arg(ports.size() == 1 ? QStringLiteral("port") : QStringLiteral("ports"),
                              portList.join(QStringLiteral(", ")));
    return source;
}

// The request is taken by value, so it lives in the coroutine's frame and does not depend on the
// caller's object across the wait.
QCoro::Task<CompletionResult> OpenAiProvider::complete(CompletionRequest request)
{
    if (!isConfigured())
        throwNotConfigured();

    QJsonArray messages;
    for (const ChatMessage &message : request.messages)
        messages.append(
            QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    // The settings' server, else the one found on this computer (which takes no key).
    const std::optional<LocalModelServer> local = _configuredBySettings() ? std::nullopt : m_discovery->found();
    // "local" is a copy, so the address, key and model stay consistent even if a probe changes the
    // found server during the wait.
    const QString baseUrl = local ? local->baseUrl : m_baseUrl;
    const QString apiKey = local ? QString() : m_apiKey;
    // A model named in the request comes first, then the found server's model, then the one in the
    // settings.
    const QString model = !request.model.isEmpty() ? request.model : local ? local->model : m_model;
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("messages"), messages},
                           {QStringLiteral("temperature"), request.temperature},
                           {QStringLiteral("max_tokens"), request.maxTokens},
                           {QStringLiteral("stream"), false}};

    const QUrl url(baseUrl + QStringLiteral("/chat/completions"));
    QNetworkRequest http(url);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    http.setRawHeader("Accept", "application/json");
    if (!apiKey.isEmpty())
        http.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    // Qt takes milliseconds and counts time without any transfer, not the total, so an answer that
    // keeps arriving may take longer than this.
    http.setTransferTimeout(m_timeoutSeconds * 1000);

    const QString where = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString();
    QNetworkReply *reply = m_network.post(http, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The answer is read as it arrives and only up to kMaxAnswerBytes: a server that sends
    // more (or never stops) is cut off instead of filling the memory.
    auto received = std::make_shared<QByteArray>();
    // Shared with the handlers below rather than captured by reference, since the reply and its
    // connections can outlive this coroutine's frame.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        // A declared length allows refusal before the body is read. A chunked answer has none, so
        // the count in the readyRead handler catches it.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!*tooLarge && length.isValid() && length.toLongLong() > kMaxAnswerBytes) {
            *tooLarge = true;
            // The flag is set before this call because abort() finishes the reply, and the code
            // after the wait needs the flag to tell this from a timeout.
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
    // Deletion waits for the event loop, so the reply can still be read below. That holds only
    // while nothing after this line suspends the coroutine.
    reply->deleteLater();

    // Without an HTTP response the attribute is unset and converts to 0, which the connection
    // failures below rely on.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only the code, the status and the server go to the log: the message may quote the
    // server's answer, and the prompt and the key never leave this function.
    const auto failed = [&](ApiError error) {
        qCWarning(lcLlm).noquote() << "chat completion failed:" << error.code() << "(HTTP" << status << "from" << where
                                   << "with model" << model + QLatin1Char(')');
        return error;
    };
    // Tested before the status and the error code, since the abort made by the handlers would
    // otherwise look like a timeout.
    if (*tooLarge)
        throw failed(ApiError(502, QStringLiteral("llm_error"),
                              QStringLiteral("The language model server at %1 sent an answer larger than %2 bytes.")
                                  .arg(where)
                                  .arg(kMaxAnswerBytes)));
    // Picks up bytes that no readyRead handler has taken. An aborted reply is closed and has
    // nothing to read.
    if (reply->isOpen())
        received->append(reply->readAll());
    const QByteArray &payload = *received;
    if (status == 0) {
        // Which of the two codes an expired transfer timeout gives depends on the Qt version.
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw failed(
                ApiError(504, QStringLiteral("llm_timeout"),
                         QStringLiteral("The language model server at %1 did not answer in time (limit: %2 s).")
                             .arg(where)
                             .arg(m_timeoutSeconds)));
        // The server found on this computer may have stopped: the next request looks again.
        if (local)
            QCoro::connect(m_discovery->probe(), m_discovery.get(), [](auto &&) {});
        throw failed(ApiError(
            502, QStringLiteral("llm_unavailable"),
            QStringLiteral("Cannot reach the language model server at %1: %2").arg(where, reply->errorString())));
    }
    // A body that is not JSON gives an empty document, so the lookups below find nothing instead
    // of failing.
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (status < 200 || status > 299) {
        QString detail;
        // Both {"error": {"message": "x"}} and {"error": "x"} yield "x"; otherwise the start of
        // the raw body serves as the detail.
        const QJsonValue error = document.object().value(QStringLiteral("error"));
        if (error.isObject())
            detail = error.toObject().value(QStringLiteral("message")).toString();
        else if (error.isString())
            detail = error.toString();
        if (detail.isEmpty())
            detail = QString::fromUtf8(payload.left(200)).simplified();
        // The detail is inserted last, so a "%1" inside the server's text is not taken for a
        // placeholder.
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
    // Covers a missing choice, a null content and text made only of white space.
    if (!content.isString() || content.toString().trimmed().isEmpty())
        throw failed(ApiError(502, QStringLiteral("llm_empty_response"),
                              QStringLiteral("The language model server returned no text.")));
    CompletionResult result;
    result.text = withWholeCharacters(content.toString().trimmed());
    // The server's own model name is preferred; the requested one stands in when the answer has
    // none.
    result.model = document.object().value(QStringLiteral("model")).toString(model);
    result.provider = name();
    co_return result;
}

} // namespace quillory::backend
