#pragma once

#include "backend_config.h"
#include "llm_provider.h"
#include "local_model_discovery.h"

#include <QNetworkAccessManager>

#include <memory>

namespace quillory::backend {

// Chat completions on any OpenAI-compatible server: POST {base}/chat/completions. The server
// and model come from the settings; without them, from a server found running on this
// computer (LocalModelDiscovery), looked for at start and whenever the status is asked.
class OpenAiProvider : public LlmProvider {
public:
    explicit OpenAiProvider(const BackendConfig &config);

    // A chat completion is a few kilobytes; an answer larger than this is refused.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    QString name() const override { return QStringLiteral("openai_compatible"); }
    bool isConfigured() const override;
    QCoro::Task<CompletionResult> complete(CompletionRequest request) override;
    LlmSource source() const override;
    QCoro::Task<> findLocalModel(int freshForMs = 0) override;

private:
    bool _configuredBySettings() const { return !m_baseUrl.isEmpty() && !m_model.isEmpty(); }

    QString m_baseUrl;
    QString m_apiKey;
    QString m_model;
    int m_timeoutSeconds;
    QNetworkAccessManager m_network;
    // Only while the settings name no model.
    std::unique_ptr<LocalModelDiscovery> m_discovery;
};

} // namespace quillory::backend
