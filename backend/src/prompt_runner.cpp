#include "prompt_runner.h"

#include "api_error.h"

namespace quillory::backend {

PromptRunner::PromptRunner(LlmProvider &provider) : m_provider(provider)
{
}

void PromptRunner::requireConfigured() const
{
    if (!m_provider.isConfigured())
        LlmProvider::throwNotConfigured();
}

QHash<QString, QString> PromptRunner::withOptionDefaults(const ToolDefinition &tool, QHash<QString, QString> values)
{
    for (const ToolOption &option : tool.options) {
        const auto it = values.constFind(option.key);
        if (it == values.constEnd() || it->isEmpty()) {
            values.insert(option.key, option.defaultValue);
        } else if (!option.choices.contains(*it)) {
            throw ApiError::invalidField(QStringLiteral("\"%1\" must be one of: %2.")
                                             .arg(option.key, option.choices.join(QStringLiteral(", "))));
        }
    }
    return values;
}

QCoro::Task<CompletionResult> PromptRunner::run(ToolDefinition tool, QHash<QString, QString> values,
                                                PromptSettings settings)
{
    const QHash<QString, QString> filled = withOptionDefaults(tool, values);
    const QString system = ToolCatalogue::render(tool.systemInstruction, filled);
    const QString user = ToolCatalogue::render(tool.userPromptTemplate, filled);
    if (settings.temperature < 0)
        settings.temperature = tool.temperature;
    if (settings.maxTokens <= 0)
        settings.maxTokens = tool.maxTokens;
    // Each task is started in its own statement and then awaited: with GCC 12, temporaries
    // that live across a suspension are destroyed twice when the awaited task throws.
    auto pending = runRaw(system, user, settings);
    auto answer = co_await std::move(pending);
    co_return answer;
}

QCoro::Task<CompletionResult> PromptRunner::runRaw(QString systemInstruction, QString userText, PromptSettings settings)
{
    requireConfigured();
    CompletionRequest request;
    if (!systemInstruction.trimmed().isEmpty())
        request.messages.append({QStringLiteral("system"), systemInstruction});
    request.messages.append({QStringLiteral("user"), userText});
    request.model = settings.model;
    request.temperature = settings.temperature < 0 ? 0.2 : settings.temperature;
    request.maxTokens = settings.maxTokens <= 0 ? 1024 : settings.maxTokens;
    auto pending = m_provider.complete(std::move(request));
    auto answer = co_await std::move(pending);
    co_return answer;
}

} // namespace quillory::backend
