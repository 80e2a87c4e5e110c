// The backend's database layer: where QUILLORY_DATABASE_URL points it, the ids it makes, and
// its transactions when SQLite refuses to start or to finish one because another connection
// holds a lock: the failed transaction is rolled back and the next one starts, commits and
// rolls back as a real transaction again.
#include "api_error.h"
#include "database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillory::backend;

class BackendDatabaseTests : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void transactionsRecoverFromALockedDatabase_data();
    void transactionsRecoverFromALockedDatabase();
    void databaseSettingNamesSqliteOrPostgres_data();
    void databaseSettingNamesSqliteOrPostgres();
    void idsAreUniqueAndRiseInTheOrderTheyWereMade();
    void unreachableServerIsAClearErrorWithoutThePassword();

private:
    // Rows of the probe table as another connection sees them: only committed rows.
    QStringList committedRows();

    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
    QString m_otherName;
};

void BackendDatabaseTests::init()
{
    m_db = std::make_unique<Database>();
    const QString path = m_dir.filePath(
        QStringLiteral("%1-%2.sqlite3")
            .arg(QString::fromLatin1(QTest::currentTestFunction()), QString::fromLatin1(QTest::currentDataTag()))
            .replace(QLatin1Char(' '), QLatin1Char('-')));
    m_db->open(path);
    m_db->exec(QStringLiteral("CREATE TABLE probe (name TEXT NOT NULL)"));
    // No waiting for the other connection's lock: a refusal comes at once.
    m_db->exec(QStringLiteral("PRAGMA busy_timeout=0"));

    m_otherName = QStringLiteral("other-%1").arg(QTest::currentDataTag());
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_otherName);
    other.setDatabaseName(path);
    QVERIFY(other.open());
    QSqlQuery(other).exec(QStringLiteral("PRAGMA busy_timeout=0"));
}

void BackendDatabaseTests::cleanup()
{
    m_db.reset();
    {
        QSqlDatabase other = QSqlDatabase::database(m_otherName, false);
        if (other.isOpen())
            other.close();
    }
    QSqlDatabase::removeDatabase(m_otherName);
}

QStringList BackendDatabaseTests::committedRows()
{
    QSqlQuery query(QSqlDatabase::database(m_otherName, false));
    if (!query.exec(QStringLiteral("SELECT name FROM probe ORDER BY rowid")))
        return {QStringLiteral("error: ") + query.lastError().text()};
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString();
    return rows;
}

void BackendDatabaseTests::transactionsRecoverFromALockedDatabase_data()
{
    QTest::addColumn<QString>("lockedStep");
    // Another writer holds the write lock: BEGIN IMMEDIATE is refused.
    QTest::newRow("begin refused") << "begin";
    // Another reader holds a shared lock in rollback-journal mode: COMMIT is refused.
    QTest::newRow("commit refused") << "commit";
}

void BackendDatabaseTests::transactionsRecoverFromALockedDatabase()
{
    QFETCH(QString, lockedStep);
    QSqlDatabase other = QSqlDatabase::database(m_otherName, false);
    QSqlQuery lock(other);
    if (lockedStep == QLatin1String("begin")) {
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    } else {
        // In WAL mode a reader never blocks a commit; the journal mode where it does.
        m_db->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        QVERIFY(lock.exec(QStringLiteral("BEGIN")));
        QVERIFY(lock.exec(QStringLiteral("SELECT count(*) FROM probe")));
        QVERIFY(lock.next());
    }

    bool refused = false;
    try {
        m_db->transaction([&] { m_db->exec(QStringLiteral("INSERT INTO probe VALUES ('lost')")); });
    } catch (const ApiError &error) {
        refused = true;
        QCOMPARE(error.code(), QStringLiteral("storage_error"));
    }
    QVERIFY2(refused, "the locked transaction was reported as done");
    lock.finish();
    QVERIFY(QSqlQuery(other).exec(QStringLiteral("COMMIT")));

    // The next transaction is a real one again: its work is committed...
    m_db->transaction([&] { m_db->exec(QStringLiteral("INSERT INTO probe VALUES ('kept')")); });
    QCOMPARE(committedRows(), QStringList{QStringLiteral("kept")});

    // ... and a failure inside one undoes all of it.
    try {
        m_db->transaction([&] {
            m_db->exec(QStringLiteral("INSERT INTO probe VALUES ('undone')"));
            throw ApiError::invalidField(QStringLiteral("stop here"));
        });
        QFAIL("the failure did not reach the caller");
    } catch (const ApiError &) {
    }
    QCOMPARE(committedRows(), QStringList{QStringLiteral("kept")});
}

void BackendDatabaseTests::databaseSettingNamesSqliteOrPostgres_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("described"); // empty: refused
    QTest::newRow("empty: the data folder's file") << "  "
                                                   << "SQLite /data/quillory.sqlite3";
    QTest::newRow("server with port, user and password")
        << "postgresql://quillory:s3cret%40x@db.example.org:5433/notes?sslmode=require"
        << "PostgreSQL notes on db.example.org:5433 as quillory";
    QTest::newRow("short scheme, no user") << "postgres://db/quillory"
                                           << "PostgreSQL quillory on db";
    QTest::newRow("socket folder") << "postgresql://quillory@/q?host=%2Frun%2Fpostgresql"
                                   << "PostgreSQL q on /run/postgresql as quillory";
    QTest::newRow("no database name") << "postgresql://db.example.org/"
                                      << "";
    QTest::newRow("other kind of database") << "mysql://db/quillory"
                                            << "";
    QTest::newRow("a bare path") << "/var/lib/quillory.db"
                                 << "";
    QTest::newRow("';' would end a connection option") << "postgresql://db/q?options=a;b"
                                                       << "";
}

void BackendDatabaseTests::databaseSettingNamesSqliteOrPostgres()
{
    QFETCH(QString, setting);
    QFETCH(QString, described);
    try {
        const DatabaseLocation location =
            DatabaseLocation::fromSetting(setting, QStringLiteral("/data/quillory.sqlite3"));
        QCOMPARE(location.describe(), described);
        QVERIFY(!location.describe().contains(QStringLiteral("s3cret")));
    } catch (const ApiError &error) {
        QVERIFY2(described.isEmpty(), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QStringLiteral("QUILLORY_DATABASE_URL")), qPrintable(error.message()));
    }
}

void BackendDatabaseTests::idsAreUniqueAndRiseInTheOrderTheyWereMade()
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QStringList ids;
    for (int i = 0; i < 20000; ++i)
        ids << Database::newId();
    for (const QString &id : ids)
        QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
    QStringList sorted = ids;
    sorted.sort();
    QCOMPARE(sorted, ids);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

void BackendDatabaseTests::unreachableServerIsAClearErrorWithoutThePassword()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    Database db;
    try {
        db.open(DatabaseLocation::fromSetting(
            QStringLiteral("postgresql://quillory:pa55word@127.0.0.1:%1/quillory").arg(port), QString()));
        QFAIL("a database without a server was opened");
    } catch (const ApiError &error) {
        QCOMPARE(error.code(), QStringLiteral("storage_error"));
        QVERIFY2(error.message().contains(QStringLiteral("PostgreSQL quillory on 127.0.0.1:%1").arg(port)),
                 qPrintable(error.message()));
        QVERIFY(!error.message().contains(QStringLiteral("pa55word")));
    }
    QVERIFY(!db.isOpen());
    QVERIFY(!db.ping());
}

QTEST_GUILESS_MAIN(BackendDatabaseTests)
#include "backend_database_tests.moc"
