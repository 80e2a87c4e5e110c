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
    // QUILLORY_LLM_PROBE_PORTS: loopback ports where a model server is looked for while no
    // model is set (empty: Ollama's 11434 and llama.cpp's 8080; "none": no looking).
    QString llmProbePorts;
    // Speech-to-text: "pocketsphinx" (offline, the default), "openai" (any server with the
    // OpenAI-compatible /audio/transcriptions) or "none".
    QString sttEngine = QStringLiteral("pocketsphinx");
    QString sttBaseUrl; // for "openai", up to and including /v1
    QString sttApiKey; // never logged or returned
    QString sttModel;
    int sttTimeoutSeconds = 120;
    QString sttPocketSphinxModel = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    bool catalogLabEnabled = false;
    // DEV_CATALOG_LAB_SHARED: with access tokens the lab is refused (its edits change the
    // built-in tools of every user) unless the administrator sets this.
    bool catalogLabShared = false;
    // QUILLORY_MAX_LIVE_STREAMS: live recordings at once (each holds a speech decoder).
    int maxLiveStreams = 8;
    // QUILLORY_STREAM_MAX_SPEED: how many times faster than real time a recording may send
    // its audio (after a first minute that may come at once); faster senders are held back.
    double streamMaxSpeed = 4.0;
    QString catalogLabCode; // never logged or returned
    // Host names a deployment is reached by, besides localhost, 127.0.0.1 and [::1].
    QStringList allowedHosts;
    // Empty: the SQLite file in the data folder; else a postgresql:// URL (its password is
    // never logged or returned).
    QString databaseUrl;
    // QUILLORY_AUTH: empty or "none" (the desktop's own backend on loopback), or "tokens":
    // every request then names its user by "Authorization: Bearer <token>".
    QString authMode;

    bool tokensRequired() const { return authMode == QLatin1String("tokens"); }

    // The lab is on, and not on a shared backend unless the administrator allowed it there.
    bool catalogLabAvailable() const { return catalogLabEnabled && (!tokensRequired() || catalogLabShared); }

    bool llmConfigured() const { return !llmBaseUrl.isEmpty() && !llmModel.isEmpty(); }

    static BackendConfig load(const QString &envFile);
    static BackendConfig fromValues(const QHash<QString, QString> &values);
};

} // namespace quillory::backend
