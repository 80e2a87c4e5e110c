/*
 * Builds the backend's settings from a map of names and text values. Loading merges the settings
 * file with the process environment into one map, and a second step turns that map into typed
 * fields. Numbers that do not parse or are out of range leave the defaults of the struct in place
 * instead of raising an error.
 */
#include "backend_config.h"

#include "allowed_hosts.h"
#include "env_file.h"

#include <QProcessEnvironment>

namespace quillory::backend {

BackendConfig BackendConfig::load(const QString &envFile)
{
    // The file goes in first and the environment overwrites it key by key. A variable that is set
    // but empty also replaces the file's value.
    QHash<QString, QString> values = EnvFile::read(envFile);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys())
        values.insert(key, environment.value(key));
    return fromValues(values);
}

BackendConfig BackendConfig::fromValues(const QHash<QString, QString> &values)
{
    BackendConfig config;
    // The default applies only when the key is absent; a key set to blanks gives an empty string.
    config.environment = values.value(QStringLiteral("QUILLORY_ENV"), config.environment).trimmed();
    config.llmBaseUrl = values.value(QStringLiteral("QUILLORY_LLM_BASE_URL")).trimmed();
    // Removes every trailing slash, so a URL ending in "/v1//" ends in "/v1". An empty URL ends
    // the loop at once.
    while (config.llmBaseUrl.endsWith(QLatin1Char('/')))
        config.llmBaseUrl.chop(1);
    config.llmApiKey = values.value(QStringLiteral("QUILLORY_LLM_API_KEY")).trimmed();
    config.llmModel = values.value(QStringLiteral("QUILLORY_LLM_MODEL")).trimmed();
    bool ok = false;
    const int timeout = values.value(QStringLiteral("QUILLORY_LLM_TIMEOUT_SECONDS")).toInt(&ok);
    // Missing, non-numeric or overflowing text clears ok, while "0" and "-5" parse but fail the
    // range check; in each case 120 stays.
    if (ok && timeout > 0)
        config.llmTimeoutSeconds = timeout;
    config.llmProbePorts = values.value(QStringLiteral("QUILLORY_LLM_PROBE_PORTS")).trimmed();
    // The name is lowered but not checked against the known engines here, so an unknown one is
    // kept as given.
    const QString engine = values.value(QStringLiteral("QUILLORY_STT_ENGINE")).trimmed().toLower();
    if (!engine.isEmpty())
        config.sttEngine = engine;
    config.sttBaseUrl = values.value(QStringLiteral("QUILLORY_STT_BASE_URL")).trimmed();
    while (config.sttBaseUrl.endsWith(QLatin1Char('/')))
        config.sttBaseUrl.chop(1);
    config.sttApiKey = values.value(QStringLiteral("QUILLORY_STT_API_KEY")).trimmed();
    config.sttModel = values.value(QStringLiteral("QUILLORY_STT_MODEL")).trimmed();
    const int sttTimeout = values.value(QStringLiteral("QUILLORY_STT_TIMEOUT_SECONDS")).toInt(&ok);
    if (ok && sttTimeout > 0)
        config.sttTimeoutSeconds = sttTimeout;
    const QString sphinxModel = values.value(QStringLiteral("QUILLORY_STT_POCKETSPHINX_MODEL")).trimmed();
    if (!sphinxModel.isEmpty())
        config.sttPocketSphinxModel = sphinxModel;
    const QString lab = values.value(QStringLiteral("DEV_CATALOG_LAB")).trimmed().toLower();
    // Only "true", "1" and "yes" switch the lab on, in either case; "on" leaves it off.
    config.catalogLabEnabled = lab == QLatin1String("true") || lab == QLatin1String("1") || lab == QLatin1String("yes");
    const QString shared = values.value(QStringLiteral("DEV_CATALOG_LAB_SHARED")).trimmed().toLower();
    config.catalogLabShared =
        shared == QLatin1String("true") || shared == QLatin1String("1") || shared == QLatin1String("yes");
    const int streams = values.value(QStringLiteral("QUILLORY_MAX_LIVE_STREAMS")).toInt(&ok);
    if (ok && streams > 0)
        config.maxLiveStreams = streams;
    const double speed = values.value(QStringLiteral("QUILLORY_STREAM_MAX_SPEED")).toDouble(&ok);
    // Values below real time are ignored: "0.5" keeps 4.0, while "1" is the lowest accepted.
    if (ok && speed >= 1.0)
        config.streamMaxSpeed = speed;
    config.catalogLabCode = values.value(QStringLiteral("DEV_CATALOG_LAB_CODE")).trimmed();
    config.allowedHosts = AllowedHosts::parseSetting(values.value(QStringLiteral("QUILLORY_ALLOWED_HOSTS")));
    config.databaseUrl = values.value(QStringLiteral("QUILLORY_DATABASE_URL")).trimmed();
    // Lowered because tokensRequired compares exactly with "tokens"; "Tokens" would not match
    // otherwise.
    config.authMode = values.value(QStringLiteral("QUILLORY_AUTH")).trimmed().toLower();
    return config;
}

} // namespace quillory::backend
