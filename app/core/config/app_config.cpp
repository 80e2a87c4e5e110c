/*
 * Builds the process configuration from the environment; an unset, empty or blank backend URL
 * falls back to the default.
 */
#include "core/config/app_config.h"

#include <QtGlobal>

namespace quillory {

AppConfig AppConfig::fromEnvironment()
{
    QString base = qEnvironmentVariable("QUILLORY_BACKEND_URL").trimmed();
    if (base.isEmpty())
        base = QString::fromLatin1(defaultBaseUrl);
    return AppConfig{base, QString::fromLatin1(clientIdentifier)};
}

} // namespace quillory
