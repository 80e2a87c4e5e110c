/*
 * Runs the backend executable as a child process for tests, with a data directory, a cleaned
 * environment and, if chosen, a PostgreSQL database. Starting has two steps: launch() spawns the
 * process on port 0, and waitUntilListening() reads its output until it names the real port, which
 * the URL helpers need. command() instead runs the executable once to its end with the same data
 * directory and environment. Process output and database errors gather in m_output, so a failed
 * start can be explained.
 */
#include "backend_process.h"

#include "postgres_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>

#include <sys/resource.h>

namespace {

// The PostgreSQL database of each database key, made when a backend first needs it.
QHash<QString, QString> &postgresDatabases()
{
    // One table for the whole test program, so two BackendProcess objects with the same data
    // directory reach the same database.
    static QHash<QString, QString> databases;
    return databases;
}

} // namespace

BackendProcess::BackendProcess(QString dataDir) : m_dataDir(std::move(dataDir))
{
    if (m_dataDir.isEmpty())
        m_dataDir = m_tempDir.path() + QStringLiteral("/data");
    // The directory doubles as the key, so restarting on the same directory finds the earlier data
    // under PostgreSQL as it would in an SQLite file.
    m_databaseKey = m_dataDir;
}

bool BackendProcess::usesPostgres()
{
    return qEnvironmentVariable("QUILLORY_TEST_DATABASE") == QLatin1String("postgresql");
}

QString BackendProcess::databaseUrl()
{
    if (!usesPostgres())
        return {};
    PostgresServer &server = PostgresServer::shared();
    // Looking up the key inserts an empty entry, and the reference fills it in place. If creation
    // fails the entry stays empty, so the next call tries again.
    QString &database = postgresDatabases()[m_databaseKey];
    if (database.isEmpty())
        database = server.createDatabase();
    if (database.isEmpty()) {
        m_output += server.errorString();
        return {};
    }
    return server.url(database);
}

QSqlDatabase BackendProcess::openDatabase(const QString &connectionName)
{
    if (usesPostgres()) {
        // Called for its effect: it creates the database if no backend has needed it yet.
        databaseUrl();
        return PostgresServer::shared().connect(connectionName, postgresDatabases().value(m_databaseKey));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(m_dataDir + QStringLiteral("/quillory.sqlite3"));
    // The backend may hold the file's lock at the same time, so statements wait up to five seconds
    // instead of failing at once.
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    return db;
}

BackendProcess::~BackendProcess()
{
    stop();
}

QString BackendProcess::emptyEnvFile() const
{
    // An empty settings file keeps a developer's backend/.env out of the tests.
    const QString envFile = m_tempDir.path() + QStringLiteral("/empty.env");
    QFile(envFile).open(QIODevice::WriteOnly);
    return envFile;
}

// Order matters: inherited settings are removed, defaults go in, and the test's own values come
// last and win. A test's QUILLORY_LLM_PROBE_PORTS thus replaces "none". Gives nullopt when
// PostgreSQL is wanted but no database could be made.
std::optional<QProcessEnvironment> BackendProcess::environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *key :
         {"QUILLORY_LLM_BASE_URL", "QUILLORY_LLM_API_KEY", "QUILLORY_LLM_MODEL", "DEV_CATALOG_LAB",
          "DEV_CATALOG_LAB_CODE", "QUILLORY_LLM_TIMEOUT_SECONDS", "QUILLORY_ENV", "QUILLORY_STT_ENGINE",
          "QUILLORY_STT_BASE_URL", "QUILLORY_STT_API_KEY", "QUILLORY_STT_MODEL", "QUILLORY_STT_TIMEOUT_SECONDS",
          "QUILLORY_STT_POCKETSPHINX_MODEL", "QUILLORY_DATABASE_URL", "QUILLORY_AUTH", "QUILLORY_ALLOWED_HOSTS"})
        env.remove(QString::fromLatin1(key));
    if (usesPostgres() && !m_env.contains(QStringLiteral("QUILLORY_DATABASE_URL"))) {
        const QString url = databaseUrl();
        if (url.isEmpty())
            return std::nullopt;
        env.insert(QStringLiteral("QUILLORY_DATABASE_URL"), url);
    }
    // A model server running on the test machine must not change what the tests see.
    env.insert(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"), QStringLiteral("none"));
    for (auto it = m_env.constBegin(); it != m_env.constEnd(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

BackendProcess::CommandResult BackendProcess::command(const QStringList &arguments)
{
    CommandResult result;
    const std::optional<QProcessEnvironment> env = environment();
    if (!env) {
        result.err = m_output;
        return result;
    }
    QProcess process;
    process.setProcessEnvironment(*env);
    process.start(QStringLiteral(QUILLORY_BACKEND_EXE),
                  QStringList{QStringLiteral("--data-dir"), m_dataDir, QStringLiteral("--env-file"), emptyEnvFile()}
                      + arguments);
    // After a crash or a run longer than 30 seconds, exitCode keeps its initial value; the output
    // is collected either way.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool BackendProcess::start(const QStringList &extraArgs)
{
    return launch(extraArgs) && waitUntilListening();
}

bool BackendProcess::launch(const QStringList &extraArgs)
{
    // Cleared before environment(), which may add a database error that the caller should still
    // find.
    m_output.clear();
    const std::optional<QProcessEnvironment> env = environment();
    if (!env)
        return false;
    m_process.setProcessEnvironment(*env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The modifier runs in the child between fork and exec, so the memory limit binds the backend
    // and not the test program. The limit is copied into the lambda.
    if (m_addressSpaceLimit > 0)
        m_process.setChildProcessModifier([limit = rlim_t(m_addressSpaceLimit)] {
            const rlimit memory{limit, limit};
            setrlimit(RLIMIT_AS, &memory);
        });
    m_port = 0;
    m_process.start(QStringLiteral(QUILLORY_BACKEND_EXE),
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), m_dataDir,
                                QStringLiteral("--env-file"), emptyEnvFile()}
                        + extraArgs);
    return m_process.waitForStarted(10000);
}

bool BackendProcess::waitUntilListening()
{
    static const QRegularExpression listening(QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // A false result may just mean that nothing was printed in time, so the loop gives up
        // early only if the process is no longer running.
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())) && m_process.state() != QProcess::Running)
            break;
        m_output += QString::fromUtf8(m_process.readAll());
        // Matches against everything read so far, because the line may arrive split over two
        // reads.
        const auto match = listening.match(m_output);
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    // Picks up the last words of a process that ended early, often the reason for it.
    m_output += QString::fromUtf8(m_process.readAll());
    return false;
}

namespace {

// Reads one memory field of the process's status file and turns kB into bytes: "VmRSS: 2048 kB"
// gives 2097152. Gives 0 when no process runs or the field is absent.
qint64 statusField(qint64 pid, QByteArrayView name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

} // namespace

qint64 BackendProcess::residentBytes() const
{
    return statusField(m_process.processId(), "VmRSS:");
}

qint64 BackendProcess::peakResidentBytes() const
{
    return statusField(m_process.processId(), "VmHWM:");
}

bool BackendProcess::resetPeakMemory()
{
    // Writing 5 to clear_refs sets the peak back to the resident memory of now.
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(m_process.processId()));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

void BackendProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks the process to end and allows ten seconds for an orderly shutdown before forcing it.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_output += QString::fromUtf8(m_process.readAll());
}

// Ends the process with no chance to tidy up, as in a crash. Unlike stop(), it does not add the
// remaining output to m_output.
void BackendProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QUrl BackendProcess::url(const QString &pathAndQuery) const
{
    // The path is filled in last, so escapes such as %20 in it are not mistaken for placeholders.
    // The port is 0 until waitUntilListening() has succeeded.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

QString BackendProcess::wsUrl(const QString &pathAndQuery) const
{
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
}
