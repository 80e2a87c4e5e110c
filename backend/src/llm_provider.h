#pragma once

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

namespace quillory::backend {

struct ChatMessage {
    QString role; // "system", "user" or "assistant"
    QString content;
};

struct CompletionRequest {
    QList<ChatMessage> messages;
    QString model; // empty: the provider's configured model
    double temperature = 0.2;
    int maxTokens = 1024;
};

struct CompletionResult {
    QString text;
    QString model;
    QString provider;
};

// Language work goes through this interface; failures are thrown as ApiError with codes
// "llm_not_configured" (503), "llm_unavailable", "llm_timeout" and "llm_error".
class LlmProvider {
public:
    virtual ~LlmProvider() = default;
    virtual QString name() const = 0;
    virtual bool isConfigured() const = 0;
    virtual QCoro::Task<CompletionResult> complete(CompletionRequest request) = 0;

    // The answer every generating endpoint gives while no model is configured.
    [[noreturn]] static void throwNotConfigured();
};

} // namespace quillory::backend
