#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// The real quillory-backend executable, started on an ephemeral loopback port with its
// own data folder and settings.
class BackendProcess {
public:
    explicit BackendProcess(QString dataDir = {});
    ~BackendProcess();

    // Settings passed through the environment (QUILLORY_LLM_BASE_URL, DEV_CATALOG_LAB, ...).
    void setEnv(const QString &key, const QString &value) { m_env.insert(key, value); }
    bool start(const QStringList &extraArgs = {});
    void stop(); // SIGTERM and wait
    void kill(); // SIGKILL, no clean-up
    QString output() const { return m_output; }
    QString dataDir() const { return m_dataDir; }
    quint16 port() const { return m_port; }
    QUrl url(const QString &pathAndQuery) const;
    QString wsUrl(const QString &pathAndQuery) const;

private:
    QTemporaryDir m_tempDir;
    QString m_dataDir;
    QHash<QString, QString> m_env;
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};
