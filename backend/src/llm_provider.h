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
    // For the user, when the result is not what a model would give (offline spelling only).
    QString note;
};

// Where the model in use comes from, as the status endpoint reports it.
struct LlmSource {
    enum class Kind { none, settings, discovered };
    Kind kind = Kind::none;
    QString server; // the server's name ("Ollama") or its host
    QString baseUrl; // without user name or password
    QString model;
    QString message; // one line for people: which model, or how to connect one
};

// Language work goes through this interface; failures are thrown as ApiError with codes
// "llm_not_configured" (503), "llm_unavailable", "llm_timeout" and "llm_error".
class LlmProvider {
public:
    virtual ~LlmProvider() = default;
    virtual QString name() const = 0;
    virtual bool isConfigured() const = 0;
    virtual QCoro::Task<CompletionResult> complete(CompletionRequest request) = 0;
    virtual LlmSource source() const;
    // Looks again for a model running on this computer when none is set; a look younger
    // than freshForMs is reused. Quick: every probe has a short time-out.
    virtual QCoro::Task<> findLocalModel(int freshForMs = 0);

    // The answer every generating endpoint gives while no model is configured.
    [[noreturn]] static void throwNotConfigured();
};

} // namespace quillory::backend
