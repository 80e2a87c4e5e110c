// The backend's transactions when SQLite refuses to start or to finish one because another
// connection holds a lock: the failed transaction is rolled back and the next one starts,
// commits and rolls back as a real transaction again.
#include "api_error.h"
#include "database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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
        QStringLiteral("%1.sqlite3").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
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

QTEST_GUILESS_MAIN(BackendDatabaseTests)
#include "backend_database_tests.moc"
