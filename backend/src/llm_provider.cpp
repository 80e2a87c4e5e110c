/*
 * Supplies what a provider gets without overriding it: a status built from isConfigured() and
 * name(), a local search that does nothing, and the shared 503 error for a missing model.
 */
#include "llm_provider.h"

#include "api_error.h"

namespace quillory::backend {

void LlmProvider::throwNotConfigured()
{
    throw ApiError(503, QStringLiteral("llm_not_configured"),
                   QStringLiteral("No language model is configured, and none was found running on this computer. "
                                  "Start one (Ollama or llama.cpp's server are found by themselves), or set "
                                  "QUILLORY_LLM_BASE_URL (an OpenAI-compatible server, for example "
                                  "http://127.0.0.1:11434/v1), QUILLORY_LLM_MODEL and, if the server needs one, "
                                  "QUILLORY_LLM_API_KEY in the environment or in backend/.env, then restart the "
                                  "backend."));
}

// The base URL and model stay empty here, since the interface knows neither; a provider that has
// them must override this. Without a configuration, kind keeps its default, none.
LlmSource LlmProvider::source() const
{
    LlmSource source;
    if (isConfigured()) {
        source.kind = LlmSource::Kind::settings;
        source.server = name();
        source.message = QStringLiteral("connected (%1)").arg(name());
    } else {
        source.message = QStringLiteral("not connected. Set QUILLORY_LLM_BASE_URL and QUILLORY_LLM_MODEL in "
                                        "backend/.env and restart the backend.");
    }
    return source;
}

QCoro::Task<> LlmProvider::findLocalModel(int)
{
    // The co_return makes this a coroutine, so callers can await it like a real search; it
    // finishes without suspending.
    co_return;
}

} // namespace quillory::backend
