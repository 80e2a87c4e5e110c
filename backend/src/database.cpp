#include "database.h"

#include "api_error.h"
#include "logging.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QSqlError>
#include <QUuid>

namespace quillory::backend {

namespace {

QAtomicInt connectionCounter;

// Each entry moves the schema one version up. Never edit a released entry: add a new one.
const char *const kMigrations[] = {
    // 1: meetings with their transcript, notes versions and outputs; personal tools and
    //    their versions; catalogue overrides of the lab; uploads and produced files.
    R"sql(
CREATE TABLE meetings (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  title TEXT NOT NULL,
  status TEXT NOT NULL,
  participants TEXT NOT NULL DEFAULT '',
  agenda TEXT NOT NULL DEFAULT '',
  language TEXT NOT NULL DEFAULT 'en',
  audio_source TEXT NOT NULL DEFAULT 'microphone',
  consent_acknowledged INTEGER NOT NULL DEFAULT 0,
  keep_audio INTEGER NOT NULL DEFAULT 0,
  scheduled_for TEXT,
  error_message TEXT NOT NULL DEFAULT '',
  audio_bytes INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX meetings_user ON meetings(user_id, created_at);
CREATE TABLE transcript_segments (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  text TEXT NOT NULL,
  speaker_label TEXT NOT NULL DEFAULT '',
  start_ms INTEGER NOT NULL DEFAULT 0,
  end_ms INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX transcript_meeting ON transcript_segments(meeting_id, seq);
CREATE TABLE meeting_notes (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  content TEXT NOT NULL,
  provisional INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  UNIQUE(meeting_id, version)
);
CREATE TABLE meeting_outputs (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  app_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  content TEXT NOT NULL,
  stale INTEGER NOT NULL DEFAULT 0,
  model TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(meeting_id, app_id, version)
);
CREATE TABLE personal_apps (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  definition TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  version INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX personal_apps_user ON personal_apps(user_id, created_at);
CREATE TABLE personal_app_versions (
  app_id TEXT NOT NULL REFERENCES personal_apps(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  snapshot TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(app_id, version)
);
CREATE TABLE catalog_overrides (
  tool_id TEXT PRIMARY KEY,
  definition TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE uploads (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  filename TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
)sql",
};

} // namespace

Database::Database()
    : m_connectionName(QStringLiteral("quillory-backend-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Database::~Database()
{
    close();
}

void Database::open(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    if (!db.open())
        throw ApiError::storage(db.lastError().text());
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // FULL: a write the client saw acknowledged is on disk even if the process dies next.
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    migrate();
}

void Database::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool Database::ping()
{
    if (!isOpen())
        return false;
    try {
        QSqlQuery query = exec(QStringLiteral("SELECT 1"));
        return query.next() && query.value(0).toInt() == 1;
    } catch (const ApiError &) {
        return false;
    }
}

int Database::schemaVersion()
{
    QSqlQuery query = exec(QStringLiteral("PRAGMA user_version"));
    return query.next() ? query.value(0).toInt() : 0;
}

int Database::latestSchemaVersion()
{
    return int(std::size(kMigrations));
}

QString Database::now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString Database::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &binds)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true); // rows are read once, in order; no client-side row cache
    if (!query.prepare(sql))
        throw ApiError::storage(query.lastError().text());
    for (const QVariant &value : binds) {
        // A null QString would be bound as SQL NULL; an empty text is meant.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QVariant(QStringLiteral("")));
        else
            query.addBindValue(value);
    }
    if (!query.exec())
        throw ApiError::storage(query.lastError().text());
    return query;
}

void Database::begin()
{
    // The depth counts transactions that were really opened: a refused BEGIN leaves none.
    if (m_depth == 0)
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    ++m_depth;
}

void Database::commit()
{
    // A refused COMMIT (another connection holds a lock) keeps the transaction open in
    // SQLite; the depth stays so that the caller's rollback ends it.
    if (m_depth == 1)
        exec(QStringLiteral("COMMIT"));
    --m_depth;
}

void Database::rollback()
{
    if (m_depth > 0 && --m_depth == 0) {
        QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
        if (!query.exec(QStringLiteral("ROLLBACK")))
            qCWarning(lcStorage).noquote() << "rollback failed:" << query.lastError().text();
    }
}

void Database::migrate()
{
    const int current = schemaVersion();
    if (current > latestSchemaVersion())
        throw ApiError::storage(
            QStringLiteral("the database was written by a newer backend (schema %1, this one knows %2)")
                .arg(current)
                .arg(latestSchemaVersion()));
    if (current < latestSchemaVersion())
        qCInfo(lcStorage) << "bringing the database schema from version" << current << "to" << latestSchemaVersion();
    for (int version = current; version < latestSchemaVersion(); ++version) {
        transaction([&] {
            // QSqlQuery runs one statement at a time.
            const QStringList statements = QString::fromUtf8(kMigrations[version]).split(QLatin1Char(';'));
            for (const QString &statement : statements)
                if (!statement.trimmed().isEmpty())
                    exec(statement);
            exec(QStringLiteral("PRAGMA user_version=%1").arg(version + 1));
        });
    }
}

} // namespace quillory::backend
