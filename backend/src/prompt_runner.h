#pragma once

#include "llm_provider.h"
#include "offline_spelling.h"
#include "tool_catalogue.h"

#include <QHash>

namespace quillory::backend {

struct PromptSettings {
    QString model; // empty: the provider's model
    double temperature = -1; // negative: the tool's own
    int maxTokens = 0; // 0: the tool's own
};

// Turns a tool and its inputs into a chat completion. While no model is connected,
// Proofread corrects spelling offline (OfflineSpelling) and says so in the result's note.
class PromptRunner {
public:
    explicit PromptRunner(LlmProvider &provider);

    LlmProvider &provider() { return m_provider; }
    const OfflineSpelling &offlineSpelling() const { return m_spelling; }
    // How long a look for a model on this computer holds before a run looks again.
    static constexpr int kLookAgainMs = 5000;
    // Throws the 503 "llm_not_configured" answer when no model is set up.
    void requireConfigured() const;
    // The same after looking again for a model started on this computer since the last look
    // (a look younger than kLookAgainMs holds).
    QCoro::Task<> ensureConfigured();

    QCoro::Task<CompletionResult> run(ToolDefinition tool, QHash<QString, QString> values,
                                      PromptSettings settings = {});
    QCoro::Task<CompletionResult> runRaw(QString systemInstruction, QString userText, PromptSettings settings);

    // Values of the tool's options: the given ones, defaults for the rest. Throws 422 for
    // a value that is not one of the option's choices.
    static QHash<QString, QString> withOptionDefaults(const ToolDefinition &tool, QHash<QString, QString> values);

private:
    QCoro::Task<CompletionResult> _proofreadOffline(QString text);

    LlmProvider &m_provider;
    OfflineSpelling m_spelling;
};

} // namespace quillory::backend
