#include "prompt_runner.h"

#include "api_error.h"

PromptRunner::PromptRunner(LlmProvider &provider) : m_provider(provider) {}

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
    values = withOptionDefaults(tool, std::move(values));
    const QString system = ToolCatalogue::render(tool.systemInstruction, values);
    const QString user = ToolCatalogue::render(tool.userPromptTemplate, values);
    if (settings.temperature < 0)
        settings.temperature = tool.temperature;
    if (settings.maxTokens <= 0)
        settings.maxTokens = tool.maxTokens;
    co_return co_await runRaw(system, user, settings);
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
    co_return co_await m_provider.complete(std::move(request));
}
