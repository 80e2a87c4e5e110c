#include "backend_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

BackendProcess::BackendProcess(QString dataDir) : m_dataDir(std::move(dataDir))
{
    if (m_dataDir.isEmpty())
        m_dataDir = m_tempDir.path() + QStringLiteral("/data");
}

BackendProcess::~BackendProcess()
{
    stop();
}

bool BackendProcess::start(const QStringList &extraArgs)
{
    // An empty settings file keeps a developer's backend/.env out of the tests.
    const QString envFile = m_tempDir.path() + QStringLiteral("/empty.env");
    QFile(envFile).open(QIODevice::WriteOnly);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *key : {"QUILLORY_LLM_BASE_URL", "QUILLORY_LLM_API_KEY", "QUILLORY_LLM_MODEL", "DEV_CATALOG_LAB",
                            "DEV_CATALOG_LAB_CODE", "QUILLORY_LLM_TIMEOUT_SECONDS", "QUILLORY_ENV",
                            "QUILLORY_STT_ENGINE", "QUILLORY_STT_BASE_URL", "QUILLORY_STT_API_KEY",
                            "QUILLORY_STT_MODEL", "QUILLORY_STT_TIMEOUT_SECONDS", "QUILLORY_STT_POCKETSPHINX_MODEL"})
        env.remove(QString::fromLatin1(key));
    for (auto it = m_env.constBegin(); it != m_env.constEnd(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_output.clear();
    m_port = 0;
    m_process.start(QStringLiteral(QUILLORY_BACKEND_EXE),
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), m_dataDir,
                                QStringLiteral("--env-file"), envFile}
                        + extraArgs);
    if (!m_process.waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())) && m_process.state() != QProcess::Running)
            break;
        m_output += QString::fromUtf8(m_process.readAll());
        const auto match = listening.match(m_output);
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    m_output += QString::fromUtf8(m_process.readAll());
    return false;
}

void BackendProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_output += QString::fromUtf8(m_process.readAll());
}

void BackendProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QUrl BackendProcess::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

QString BackendProcess::wsUrl(const QString &pathAndQuery) const
{
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
}
