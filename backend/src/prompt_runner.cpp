/*
 * Turns a tool definition and the user's values into a system and a user message and gets the
 * answer from the language model provider. run() fills in and checks the options, renders both
 * templates and hands over to runRaw(), which builds the request. With no model configured, run()
 * first has the provider look for a local one; if that finds none, proofreading falls back to
 * offline spelling correction and other tools fail in runRaw()'s check.
 */
#include "prompt_runner.h"

#include "api_error.h"
#include "off_thread.h"

namespace quillory::backend {

PromptRunner::PromptRunner(LlmProvider &provider) : m_provider(provider)
{
}

void PromptRunner::requireConfigured() const
{
    if (!m_provider.isConfigured())
        LlmProvider::throwNotConfigured();
}

// Unlike requireConfigured(), this gives the provider a chance to find a local model before it
// throws.
QCoro::Task<> PromptRunner::ensureConfigured()
{
    if (!m_provider.isConfigured()) {
        auto looking = m_provider.findLocalModel(kLookAgainMs);
        co_await std::move(looking);
    }
    requireConfigured();
}

// A missing or empty value takes the option's default, which is not itself checked against the
// choices. Values whose key matches no option, such as "text", pass through unchanged.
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
    // Checked before the provider is asked, so a bad choice is reported even when no model is
    // connected.
    const QHash<QString, QString> filled = withOptionDefaults(tool, values);
    if (!m_provider.isConfigured()) {
        // A model may have been started on this computer since the last look.
        auto looking = m_provider.findLocalModel(kLookAgainMs);
        co_await std::move(looking);
        if (!m_provider.isConfigured() && tool.id == CoreTools::proofread) {
            auto offline = _proofreadOffline(filled.value(QStringLiteral("text")));
            auto corrected = co_await std::move(offline);
            co_return corrected;
        }
    }
    const QString system = ToolCatalogue::render(tool.systemInstruction, filled);
    const QString user = ToolCatalogue::render(tool.userPromptTemplate, filled);
    // Zero is a valid temperature, so only a negative one means unset; for the token limit zero
    // counts as unset too.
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

QCoro::Task<CompletionResult> PromptRunner::_proofreadOffline(QString text)
{
    if (!m_spelling.available())
        LlmProvider::throwNotConfigured();
    OfflineSpelling *spelling = &m_spelling;
    // Correction is slow on long texts, so it runs away from the event loop. The lambda copies the
    // text but holds a bare pointer to m_spelling, so this runner must outlive the work.
    auto work = offThread([spelling, text] { return spelling->correct(text); }, text.size());
    const SpellingResult spelled = co_await std::move(work);
    // No dictionary here for the text's language: as without any model.
    if (spelled.dictionary.isEmpty())
        LlmProvider::throwNotConfigured();
    CompletionResult result;
    result.text = spelled.text;
    result.model = QStringLiteral("hunspell ") + spelled.dictionary;
    result.provider = QStringLiteral("offline_spelling");
    // Counts places, not distinct words: "teh" corrected twice gives 2.
    const qsizetype changed = spelled.fixes.size();
    result.note = QStringLiteral("Corrected offline: spelling only (%1 dictionary, %2). For grammar and style, "
                                 "connect a language model: start Ollama or llama.cpp's server on this computer, "
                                 "or set QUILLORY_LLM_BASE_URL and QUILLORY_LLM_MODEL in backend/.env and restart "
                                 "the backend.")
                      .arg(spelled.dictionary,
                           changed == 0       ? QStringLiteral("no words changed")
                               : changed == 1 ? QStringLiteral("1 word changed")
                                              : QStringLiteral("%1 words changed").arg(changed));
    co_return result;
}

QCoro::Task<CompletionResult> PromptRunner::runRaw(QString systemInstruction, QString userText, PromptSettings settings)
{
    requireConfigured();
    CompletionRequest request;
    // A blank system instruction is left out rather than sent as an empty message.
    if (!systemInstruction.trimmed().isEmpty())
        request.messages.append({QStringLiteral("system"), systemInstruction});
    request.messages.append({QStringLiteral("user"), userText});
    request.model = settings.model;
    // Last fallback, for direct callers and for tools that leave these unset: a temperature of -1
    // becomes 0.2, while 0 stays 0.
    request.temperature = settings.temperature < 0 ? 0.2 : settings.temperature;
    request.maxTokens = settings.maxTokens <= 0 ? 1024 : settings.maxTokens;
    auto pending = m_provider.complete(std::move(request));
    auto answer = co_await std::move(pending);
    co_return answer;
}

} // namespace quillory::backend
