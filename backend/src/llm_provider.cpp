#include "llm_provider.h"

#include "api_error.h"

namespace quillory::backend {

void LlmProvider::throwNotConfigured()
{
    throw ApiError(503, QStringLiteral("llm_not_configured"),
                   QStringLiteral("No language model is configured. Set QUILLORY_LLM_BASE_URL (an OpenAI-compatible "
                                  "server, for example http://127.0.0.1:11434/v1), QUILLORY_LLM_MODEL and, if the "
                                  "server needs one, QUILLORY_LLM_API_KEY in the environment or in backend/.env, "
                                  "then restart the backend."));
}

} // namespace quillory::backend
