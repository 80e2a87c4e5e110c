#pragma once

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

// The real quillory-backend executable, started on an ephemeral loopback port with its
// own data folder and settings.
//
// Its database is the SQLite file in the data folder, or, when the test program runs with
// QUILLORY_TEST_DATABASE=postgresql, a database of its own on the program's PostgreSQL
// server (PostgresServer): a backend made with the data folder of another uses that one's
// database too, as it would its SQLite file.
class BackendProcess {
public:
    explicit BackendProcess(QString dataDir = {});
    // Several backends on one database (PostgreSQL), each with its own data folder.
    void shareDatabaseWith(const BackendProcess &other) { m_databaseKey = other.m_databaseKey; }
    ~BackendProcess();

    // Settings passed through the environment (QUILLORY_LLM_BASE_URL, DEV_CATALOG_LAB, ...).
    void setEnv(const QString &key, const QString &value) { m_env.insert(key, value); }
    // The service runs with at most this much address space (setrlimit RLIMIT_AS), so that
    // a case that would balloon its memory makes it fail instead of the machine.
    void setAddressSpaceLimit(qint64 bytes) { m_addressSpaceLimit = bytes; }
    // Its resident memory now, and the highest since start or since resetPeakMemory()
    // (from /proc; 0 when it cannot be read).
    qint64 residentBytes() const;
    qint64 peakResidentBytes() const;
    bool resetPeakMemory();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    bool start(const QStringList &extraArgs = {});
    // start() in two halves, so that several backends can start at once.
    bool launch(const QStringList &extraArgs = {});
    bool waitUntilListening();
    // The executable run once with these arguments instead of as a service (for example
    // {"users", "add", "ana"}), with the same data folder, database and settings.
    struct CommandResult {
        int exitCode = -1; // -1: did not finish
        QString out;
        QString err;
    };
    CommandResult command(const QStringList &arguments);
    void stop(); // SIGTERM and wait
    void kill(); // SIGKILL, no clean-up
    QString output() const { return m_output; }
    QString dataDir() const { return m_dataDir; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }

    static bool usesPostgres();
    // The QUILLORY_DATABASE_URL it runs with (empty for SQLite); on PostgreSQL the database
    // is made on first use. Empty with a failure in output() when the server cannot start.
    QString databaseUrl();
    // A connection of the test to the backend's database, for fixtures and checks.
    QSqlDatabase openDatabase(const QString &connectionName);
    QUrl url(const QString &pathAndQuery) const;
    QString wsUrl(const QString &pathAndQuery) const;

private:
    QString emptyEnvFile() const;
    std::optional<QProcessEnvironment> environment();

    QTemporaryDir m_tempDir;
    QString m_dataDir;
    QString m_databaseKey; // backends with the same key use the same database
    QHash<QString, QString> m_env;
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
    qint64 m_addressSpaceLimit = 0;
};
