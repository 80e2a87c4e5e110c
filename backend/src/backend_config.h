#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// Settings read from the environment, then from the settings file for anything the
// environment does not set.
struct BackendConfig {
    QString environment = QStringLiteral("development");
    QString llmBaseUrl;
    QString llmApiKey; // never logged or returned
    QString llmModel;
    int llmTimeoutSeconds = 120;
    // Speech-to-text: "pocketsphinx" (offline, the default), "openai" (any server with the
    // OpenAI-compatible /audio/transcriptions) or "none".
    QString sttEngine = QStringLiteral("pocketsphinx");
    QString sttBaseUrl; // for "openai", up to and including /v1
    QString sttApiKey; // never logged or returned
    QString sttModel;
    int sttTimeoutSeconds = 120;
    QString sttPocketSphinxModel = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    bool catalogLabEnabled = false;
    QString catalogLabCode; // never logged or returned
    // Host names a deployment is reached by, besides localhost, 127.0.0.1 and [::1].
    QStringList allowedHosts;

    bool llmConfigured() const { return !llmBaseUrl.isEmpty() && !llmModel.isEmpty(); }

    static BackendConfig load(const QString &envFile);
    static BackendConfig fromValues(const QHash<QString, QString> &values);
};

} // namespace quillory::backend
