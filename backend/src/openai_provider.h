#pragma once

#include "backend_config.h"
#include "llm_provider.h"

#include <QNetworkAccessManager>

namespace quillory::backend {

// Chat completions on any OpenAI-compatible server: POST {base}/chat/completions.
class OpenAiProvider : public LlmProvider
{
public:
    explicit OpenAiProvider(const BackendConfig &config);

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
