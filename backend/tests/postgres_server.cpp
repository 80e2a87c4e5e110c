/*
 * Runs a throwaway PostgreSQL server as a child process for tests. shared() creates it once;
 * start() finds the binaries, settles the account, runs initdb and calls launch(), which waits for
 * the ready message. Both run() and launch() go through asServerUser(), so the account has to be
 * settled before either. start() stores the arguments so that restart() can launch again on the
 * same data. Failures are reported through return values and m_error, not exceptions.
 */
#include "postgres_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Null until the first shared() call and again after the application object has gone. Nothing
// locks it, so the first call should come from a single thread.
PostgresServer *sharedServer = nullptr;

// The newest server of the Debian packages, or the folder the environment names.
QString serverBinaries()
{
    // Taken as it is, without looking for the programs in it; a wrong folder shows up later as a
    // failed initdb.
    const QString configured = qEnvironmentVariable("QUILLORY_TEST_POSTGRES_BIN");
    if (!configured.isEmpty())
        return configured;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compares as numbers, newest first: as text "9.6" would come before "15". A folder name that
    // is not a number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toDouble() > b.toDouble(); });
    // A version folder can exist without the server in it, so the binary itself is checked.
    for (const QString &version : versions)
        if (QFile::exists(root.filePath(version + QStringLiteral("/bin/postgres"))))
            return root.filePath(version + QStringLiteral("/bin"));
    return {};
}

} // namespace

// Returns the object even when start() failed, and later calls do not try again, so callers check
// isRunning().
PostgresServer &PostgresServer::shared(Durability durability)
{
    if (!sharedServer) {
        sharedServer = new PostgresServer;
        sharedServer->start(durability);
        // Stopped with the program's application object, before anything it needs goes.
        qAddPostRoutine([] {
            // Deleting the object removes the temporary folder with the data, so the server has to
            // end first.
            sharedServer->stop();
            delete sharedServer;
            sharedServer = nullptr;
        });
    }
    return *sharedServer;
}

void PostgresServer::asServerUser(QProcess &process) const
{
    // The caller's current folder may be closed to the server's account; this one belongs to it.
    process.setWorkingDirectory(m_dir.path());
    if (!m_dropPrivileges)
        return;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // Runs in the child before the program is loaded, so it must be set before start(). Groups go
    // first, because after setuid() the process may no longer change them. On failure _exit() ends
    // the child without running the parent's exit handlers.
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
}

// output must not be null; it is filled on failure too, with the error stream merged in for
// m_error.
bool PostgresServer::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    asServerUser(process);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_bin + QLatin1Char('/') + program, arguments);
    const bool finished = process.waitForFinished(60000);
    *output = QString::fromLocal8Bit(process.readAll());
    // The exit code means nothing for a program that never started or timed out, so finished is
    // tested first.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PostgresServer::start(Durability durability)
{
    m_bin = serverBinaries();
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("The PostgreSQL server is not installed (no /usr/lib/postgresql/*/bin/postgres); "
                                 "scripts/install-deps.sh installs it.");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("Cannot make a temporary folder for PostgreSQL: %1").arg(m_dir.errorString());
        return false;
    }
    if (::geteuid() == 0) {
        const QByteArray user = qEnvironmentVariableIsEmpty("QUILLORY_TEST_POSTGRES_USER")
            ? QByteArray("postgres")
            : qgetenv("QUILLORY_TEST_POSTGRES_USER");
        const passwd *account = ::getpwnam(user.constData());
        if (!account) {
            m_error = QStringLiteral("PostgreSQL does not run as root and there is no user %1 to run it as "
                                     "(the postgresql package creates \"postgres\"; QUILLORY_TEST_POSTGRES_USER "
                                     "names another).")
                          .arg(QString::fromLocal8Bit(user));
            return false;
        }
        // Copied at once, because getpwnam() returns storage that a later call may overwrite.
        m_uid = account->pw_uid;
        m_gid = account->pw_gid;
        m_dropPrivileges = true;
        // The folder is private to root at this point, so initdb could not enter it as the other
        // user.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), m_uid, m_gid) != 0) {
            m_error = QStringLiteral("Cannot hand %1 to the user %2").arg(m_dir.path(), QString::fromLocal8Bit(user));
            return false;
        }
    }

    const QString data = m_dir.path() + QStringLiteral("/data");
    QString output;
    // The C locale makes sorting independent of the machine and keeps server messages in English,
    // which launch() relies on. "trust" means that connections need no password.
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
              QStringLiteral("quillory"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
              QStringLiteral("--no-sync")},
             &output)) {
        m_error = QStringLiteral("initdb failed: %1").arg(output);
        return false;
    }

    // Only the socket in the temporary folder; no TCP port to collide with anything.
    m_arguments = QStringList{QStringLiteral("-D"), data,
                              QStringLiteral("-k"), m_dir.path(),
                              QStringLiteral("-c"), QStringLiteral("listen_addresses="),
                              QStringLiteral("-c"), QStringLiteral("max_connections=200")};
    // Without these settings committed data survives a killed backend, but not a crash of the
    // machine.
    if (durability == Durability::noSync)
        m_arguments << QStringLiteral("-c") << QStringLiteral("fsync=off") << QStringLiteral("-c")
                    << QStringLiteral("full_page_writes=off");
    return launch();
}

// The folder, the arguments and the database counter are kept, so existing databases remain and
// new names do not clash with them.
bool PostgresServer::restart()
{
    stop();
    return launch();
}

bool PostgresServer::launch()
{
    asServerUser(m_server);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(m_bin + QStringLiteral("/postgres"), m_arguments);
    QString log;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 500)));
        // The log is accumulated because the ready message may arrive split over two reads.
        log += QString::fromLocal8Bit(m_server.readAll());
        if (log.contains(QStringLiteral("ready to accept connections")))
            return true;
    }
    m_error = QStringLiteral("The PostgreSQL server did not start: %1").arg(log);
    stop();
    return false;
}

void PostgresServer::stop()
{
    // Also guards the signal below: a stopped QProcess has process id 0, and kill() with 0 signals
    // the caller's whole process group.
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGINT: fast shutdown, which ends open connections instead of waiting for them.
    ::kill(pid_t(m_server.processId()), SIGINT);
    if (!m_server.waitForFinished(15000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// The folder goes in the host parameter, percent-encoded, because its slashes would not fit in the
// host part.
QString PostgresServer::url(const QString &database) const
{
    return QStringLiteral("postgresql://quillory@/%1?host=%2")
        .arg(database, QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path())));
}

QSqlDatabase PostgresServer::connect(const QString &connectionName, const QString &database) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    // A host name that starts with a slash is taken by libpq as the folder of the Unix socket.
    db.setHostName(m_dir.path());
    db.setUserName(QStringLiteral("quillory"));
    db.setDatabaseName(database);
    // The result is not returned separately; callers check isOpen().
    db.open();
    return db;
}

QString PostgresServer::createDatabase()
{
    if (!isRunning())
        return {};
    // The number is used up even if creation fails, so a name is not tried twice.
    const QString name = QStringLiteral("quillory_%1").arg(++m_databases);
    const QString connection = QStringLiteral("postgres-admin");
    bool created = false;
    {
        // CREATE DATABASE needs an existing database to connect to; initdb has made "postgres".
        QSqlDatabase admin = connect(connection, QStringLiteral("postgres"));
        QSqlQuery query(admin);
        created = admin.isOpen() && query.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
        if (!created)
            m_error = QStringLiteral("Cannot create the database %1: %2")
                          .arg(name, admin.isOpen() ? query.lastError().text() : admin.lastError().text());
    }
    // Placed after the inner block, since Qt requires the connection's QSqlDatabase and QSqlQuery
    // objects to be gone before it is removed.
    QSqlDatabase::removeDatabase(connection);
    return created ? name : QString();
}
