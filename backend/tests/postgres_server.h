#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

// A PostgreSQL server from the Debian packages (postgresql), made with initdb in a
// temporary folder and reached only through a Unix socket there. One per test program:
// started on first use and stopped when the program's QCoreApplication ends.
//
// PostgreSQL refuses to run as root: a program running as root starts the server as the
// user QUILLORY_TEST_POSTGRES_USER (default "postgres", which the package creates). The
// server binaries are looked up under /usr/lib/postgresql/<version>/bin unless
// QUILLORY_TEST_POSTGRES_BIN names their folder.
class PostgresServer {
public:
    // How the server keeps what it commits: tests kill backends, not the server, and run it
    // without flushing to disk; a benchmark compares it with SQLite's synchronous writes.
    enum class Durability { noSync, synchronous };
    // The running server of this program; on failure a reason is in errorString(). The
    // first call decides its durability.
    static PostgresServer &shared(Durability durability = Durability::noSync);

    bool isRunning() const { return m_server.state() == QProcess::Running; }
    QString errorString() const { return m_error; }

    // A new, empty database, and the QUILLORY_DATABASE_URL that names it.
    QString createDatabase();
    QString url(const QString &database) const;
    // A connection of the test itself (for fixtures and checks).
    QSqlDatabase connect(const QString &connectionName, const QString &database) const;

    // Stops the server at once (fast shutdown: open connections are ended).
    void stop();
    // Stops it and starts it again on the same data, as an administrator's restart would.
    bool restart();

private:
    PostgresServer() = default;
    bool start(Durability durability);
    bool launch();
    bool run(const QString &program, const QStringList &arguments, QString *output);
    void asServerUser(QProcess &process) const;

    QTemporaryDir m_dir{QStringLiteral("/tmp/quillory-pg-XXXXXX")};
    QString m_bin;
    QProcess m_server;
    QStringList m_arguments;
    QString m_error;
    uint m_uid = 0;
    uint m_gid = 0;
    bool m_dropPrivileges = false;
    int m_databases = 0;
};
