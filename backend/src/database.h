#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace quillory::backend {

// The SQLite database of the backend: opened in WAL mode with full syncs, its schema
// created and migrated at start, every multi-statement write inside a transaction.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (or creates) the file and brings the schema up to date; throws ApiError.
    void open(const QString &path);
    void close();
    bool isOpen() const;
    // A cheap round trip used by the health check.
    bool ping();
    int schemaVersion();
    static int latestSchemaVersion();

    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});

    // The time stamp stored with every row (ISO 8601, UTC, milliseconds) and a new row id.
    static QString now();
    static QString newId();

    // Runs fn inside BEGIN IMMEDIATE ... COMMIT; a throw rolls everything back.
    template<typename Fn> auto transaction(Fn &&fn) -> decltype(fn())
    {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                commit();
            } else {
                auto result = fn();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    void begin();
    void commit();
    void rollback();
    void migrate();

    QString m_connectionName;
    int m_depth = 0;
};

} // namespace quillory::backend
