#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <QVariant>

namespace quillory::backend {

// Where the backend keeps its rows: a SQLite file (the default, one process) or a
// PostgreSQL database that several backend processes share. Both hold the same schema,
// written once (the migrations in database.cpp) and reached through the same SQL.
struct DatabaseLocation {
    enum class Kind { sqlite, postgresql };
    Kind kind = Kind::sqlite;
    QString sqlitePath;
    // postgresql://user:password@host:port/name?sslmode=require; "host" in the query names
    // a socket folder, other query keys are passed to libpq as they are.
    QUrl url;

    static DatabaseLocation sqlite(const QString &path);
    // An empty setting means the SQLite file at defaultSqlitePath; throws ApiError when the
    // setting names neither.
    static DatabaseLocation fromSetting(const QString &setting, const QString &defaultSqlitePath);
    // For logs and the start-up lines: never the password.
    QString describe() const;
};

// The database of the backend. SQLite is opened in WAL mode with full syncs; PostgreSQL
// with the server's defaults (read committed, synchronous commits). The schema is created
// and migrated at open, under a lock, so that processes starting together migrate once.
// Every multi-statement write runs inside transaction(); a write that reads a row before
// changing it locks that row first (forUpdate()).
//
// Bound values: a QString is text, a QByteArray binary (BLOB / BYTEA).
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (or creates) the database and brings the schema up to date; throws ApiError.
    void open(const DatabaseLocation &location);
    void open(const QString &sqlitePath) { open(DatabaseLocation::sqlite(sqlitePath)); }
    void close();
    bool isOpen() const;
    DatabaseLocation::Kind kind() const { return m_location.kind; }
    // A cheap round trip used by the health check; reconnects a connection that was lost.
    bool ping();
    int schemaVersion();
    static int latestSchemaVersion();

    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});

    // Appended to a SELECT inside a transaction: the rows it returns stay locked until the
    // transaction ends. SQLite's transactions already hold the only write lock.
    QString forUpdate() const;

    // A claim on a name held by this connection until released or until the process goes
    // (PostgreSQL advisory lock): two processes never hold the same name. Always granted on
    // SQLite, whose database has one process.
    bool claim(const QString &name);
    void release(const QString &name);

    // The time stamp stored with every row (ISO 8601, UTC, milliseconds) and a new row id:
    // a UUID whose leading bits are the time, so that ids made by one process sort in the
    // order they were made.
    static QString now();
    static QString newId();

    // Runs fn inside a transaction; a throw rolls everything back. On PostgreSQL a
    // transaction that lost a deadlock or a serialisation conflict runs again.
    template<typename Fn> auto transaction(Fn &&fn) -> decltype(fn())
    {
        for (int attempt = 1;; ++attempt) {
            begin();
            try {
                if constexpr (std::is_void_v<decltype(fn())>) {
                    fn();
                    commit();
                    return;
                } else {
                    auto result = fn();
                    commit();
                    return result;
                }
            } catch (...) {
                rollback();
                if (m_depth == 0 && attempt < kTransactionAttempts && lastFailureWasTransient())
                    continue;
                throw;
            }
        }
    }

private:
    static constexpr int kTransactionAttempts = 3;

    QSqlDatabase connection() const;
    void connect();
    QSqlQuery run(const QString &sql, const QVariantList &binds);
    void begin();
    void commit();
    void rollback();
    void migrate();
    void setSchemaVersion(int version);
    void fail(const QSqlQuery &query);
    bool lastFailureWasTransient() const { return m_lastFailureTransient; }

    QString m_connectionName;
    DatabaseLocation m_location;
    int m_depth = 0;
    bool m_lastFailureTransient = false;
    bool m_connectionLost = false;
};

} // namespace quillory::backend
