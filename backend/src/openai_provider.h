#pragma once

#include "backend_config.h"
#include "llm_provider.h"

#include <QNetworkAccessManager>

namespace quillory::backend {

// Chat completions on any OpenAI-compatible server: POST {base}/chat/completions.
class OpenAiProvider : public LlmProvider {
public:
    explicit OpenAiProvider(const BackendConfig &config);

    // A chat completion is a few kilobytes; an answer larger than this is refused.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    QString name() const override { return QStringLiteral("openai_compatible"); }
    bool isConfigured() const override;
    QCoro::Task<CompletionResult> complete(CompletionRequest request) override;

private:
    QString m_baseUrl;
    QString m_apiKey;
    QString m_model;
    int m_timeoutSeconds;
    QNetworkAccessManager m_network;
};

} // namespace quillory::backend
