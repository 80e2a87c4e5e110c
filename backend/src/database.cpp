#include "database.h"

#include "api_error.h"
#include "logging.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QUrlQuery>
#include <QUuid>

#include <atomic>

namespace quillory::backend {

namespace {

QAtomicInt connectionCounter;

// Each entry moves the schema one version up; both databases run the same text. Never edit
// a released entry: add a new one. Column types are the ones both understand (TEXT, INTEGER,
// BIGINT); {blob} is binary data (BLOB in SQLite, BYTEA in PostgreSQL). Booleans are 0 or 1.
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
  audio_bytes BIGINT NOT NULL DEFAULT 0,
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
  start_ms BIGINT NOT NULL DEFAULT 0,
  end_ms BIGINT NOT NULL DEFAULT 0,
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
  size BIGINT NOT NULL,
  created_at TEXT NOT NULL
);
)sql",
    // 2: several processes on one database: transcript lines numbered once per meeting, the
    //    bytes of uploaded and produced files beside their record (no shared folder needed),
    //    users and their access tokens (only a hash of each token's secret).
    R"sql(
DROP INDEX transcript_meeting;
CREATE UNIQUE INDEX transcript_meeting_seq ON transcript_segments(meeting_id, seq);
ALTER TABLE uploads ADD COLUMN data {blob};
CREATE TABLE users (
  name TEXT PRIMARY KEY,
  created_at TEXT NOT NULL
);
CREATE TABLE access_tokens (
  id TEXT PRIMARY KEY,
  user_name TEXT NOT NULL REFERENCES users(name) ON DELETE CASCADE,
  secret_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  revoked_at TEXT
);
CREATE INDEX access_tokens_user ON access_tokens(user_name);
)sql",
};

// PostgreSQL's name for a binary column, SQLite's for the rest: the one word that differs.
QString migrationText(int index, DatabaseLocation::Kind kind)
{
    QString text = QString::fromUtf8(kMigrations[index]);
    text.replace(QStringLiteral("{blob}"),
                 kind == DatabaseLocation::Kind::postgresql ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"));
    return text;
}

// Every process that migrates takes this lock first (PostgreSQL advisory lock key).
constexpr qint64 kSchemaLockKey = 0x5175696c6c6f7279; // "Quillory"

// Advisory lock keys are 64-bit numbers: the first eight bytes of the name's SHA-256.
qint64 lockKeyOf(const QString &name)
{
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    qint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(hash.at(i));
    return key;
}

// A libpq connection value, quoted as its connection strings want it.
QString quotedOption(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

bool isPostgresScheme(const QString &scheme)
{
    return scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres");
}

} // namespace

DatabaseLocation DatabaseLocation::sqlite(const QString &path)
{
    DatabaseLocation location;
    location.kind = Kind::sqlite;
    location.sqlitePath = path;
    return location;
}

DatabaseLocation DatabaseLocation::fromSetting(const QString &setting, const QString &defaultSqlitePath)
{
    const QString text = setting.trimmed();
    if (text.isEmpty())
        return sqlite(defaultSqlitePath);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isPostgresScheme(url.scheme().toLower()))
        throw ApiError::storage(QStringLiteral("QUILLORY_DATABASE_URL must be empty (the SQLite file in the data "
                                               "folder) or a PostgreSQL URL such as "
                                               "postgresql://quillory@db.example.org/quillory"));
    if (url.path().size() <= 1)
        throw ApiError::storage(QStringLiteral("QUILLORY_DATABASE_URL names no database (postgresql://…/<name>)"));
    for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        if (item.second.contains(QLatin1Char(';')))
            throw ApiError::storage(
                QStringLiteral("QUILLORY_DATABASE_URL: the value of \"%1\" may not hold ';'").arg(item.first));
    DatabaseLocation location;
    location.kind = Kind::postgresql;
    location.url = url;
    return location;
}

QString DatabaseLocation::describe() const
{
    if (kind == Kind::sqlite)
        return QStringLiteral("SQLite %1").arg(QDir::toNativeSeparators(sqlitePath));
    const QUrlQuery query(url);
    QString host = url.host();
    if (host.isEmpty())
        host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    if (url.port() > 0)
        host += QLatin1Char(':') + QString::number(url.port());
    const QString user = url.userName();
    return QStringLiteral("PostgreSQL %1 on %2%3")
        .arg(url.path(QUrl::FullyDecoded).mid(1), host, user.isEmpty() ? QString() : QStringLiteral(" as ") + user);
}

Database::Database()
    : m_connectionName(QStringLiteral("quillory-backend-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Database::~Database()
{
    close();
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void Database::open(const DatabaseLocation &location)
{
    close();
    m_location = location;
    connect();
    migrate();
}

void Database::connect()
{
    if (m_location.kind == DatabaseLocation::Kind::sqlite) {
        QDir().mkpath(QFileInfo(m_location.sqlitePath).absolutePath());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(m_location.sqlitePath);
        if (!db.open())
            throw ApiError::storage(db.lastError().text());
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // FULL: a write the client saw acknowledged is on disk even if the process dies next.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        return;
    }

    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw ApiError::storage(
            QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed; on Debian it is libqt6sql6-psql"));
    const QUrl &url = m_location.url;
    QUrlQuery query(url);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    // An empty host with ?host=/run/postgresql reaches the server through its socket folder.
    const QString host =
        url.host().isEmpty() ? query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded) : url.host();
    query.removeAllQueryItems(QStringLiteral("host"));
    db.setHostName(host);
    if (url.port() > 0)
        db.setPort(url.port());
    db.setUserName(url.userName(QUrl::FullyDecoded));
    db.setPassword(url.password(QUrl::FullyDecoded));
    db.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
    QStringList options{QStringLiteral("application_name=quillory-backend"), QStringLiteral("connect_timeout=10")};
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        options << item.first + QLatin1Char('=') + quotedOption(item.second);
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw ApiError::storage(QStringLiteral("cannot connect to %1: %2").arg(m_location.describe(), error));
    }
    m_connectionLost = false;
}

void Database::close()
{
    m_depth = 0;
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = connection();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && connection().isOpen();
}

bool Database::ping()
{
    if (!QSqlDatabase::contains(m_connectionName) && !m_connectionLost)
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
    QSqlQuery query = exec(m_location.kind == DatabaseLocation::Kind::sqlite
                               ? QStringLiteral("PRAGMA user_version")
                               : QStringLiteral("SELECT MAX(version) FROM quillory_schema"));
    return query.next() ? query.value(0).toInt() : 0;
}

void Database::setSchemaVersion(int version)
{
    if (m_location.kind == DatabaseLocation::Kind::sqlite) {
        exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
    } else {
        exec(QStringLiteral("DELETE FROM quillory_schema"));
        exec(QStringLiteral("INSERT INTO quillory_schema (version) VALUES (?)"), {version});
    }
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
    // RFC 9562 version 7: 48 bits of Unix milliseconds, then 12 bits that count ids made in
    // the same millisecond (so this process's ids never repeat or run backwards), then 62
    // random bits that keep ids of different processes apart.
    static std::atomic<quint64> last{0};
    const quint64 stamp = quint64(QDateTime::currentMSecsSinceEpoch()) << 12;
    quint64 previous = last.load();
    quint64 next = 0;
    do {
        next = std::max(stamp, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    QByteArray bytes(16, Qt::Uninitialized);
    const quint64 random = QRandomGenerator::system()->generate64();
    const quint64 high = ((next >> 12) << 16) | (quint64(0x7) << 12) | (next & 0xfff);
    const quint64 low = (quint64(0x2) << 62) | (random >> 2);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = char(high >> (56 - 8 * i));
        bytes[8 + i] = char(low >> (56 - 8 * i));
    }
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

QString Database::forUpdate() const
{
    return m_location.kind == DatabaseLocation::Kind::postgresql ? QStringLiteral(" FOR UPDATE") : QString();
}

bool Database::claim(const QString &name)
{
    if (m_location.kind == DatabaseLocation::Kind::sqlite)
        return true;
    QSqlQuery query = exec(QStringLiteral("SELECT pg_try_advisory_lock(?)"), {lockKeyOf(name)});
    return query.next() && query.value(0).toBool();
}

void Database::release(const QString &name)
{
    if (m_location.kind == DatabaseLocation::Kind::sqlite)
        return;
    exec(QStringLiteral("SELECT pg_advisory_unlock(?)"), {lockKeyOf(name)});
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &binds)
{
    try {
        return run(sql, binds);
    } catch (const ApiError &) {
        // The server went away since the last statement (a restart, say): a statement that
        // changes nothing by itself, or that begins a transaction, runs again on a new
        // connection. Anything else fails: it may or may not have been done.
        static const QRegularExpression repeatable(QStringLiteral("^\\s*(SELECT|BEGIN)\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
        if (!m_connectionLost || m_depth > 0 || !repeatable.match(sql).hasMatch())
            throw;
    }
    return run(sql, binds);
}

QSqlQuery Database::run(const QString &sql, const QVariantList &binds)
{
    // A lost PostgreSQL connection is opened again before the next statement that starts
    // afresh; inside a transaction the failure stands (the transaction is gone with it).
    if (m_connectionLost && m_depth == 0) {
        close();
        connect();
    }
    QSqlQuery query(connection());
    query.setForwardOnly(true); // rows are read once, in order; no client-side row cache
    // Without values there is nothing to prepare (PostgreSQL cannot prepare BEGIN or COMMIT).
    if (binds.isEmpty()) {
        if (!query.exec(sql))
            fail(query);
        return query;
    }
    if (!query.prepare(sql))
        fail(query);
    for (const QVariant &value : binds) {
        // A null QString would be bound as SQL NULL; an empty text is meant.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QVariant(QStringLiteral("")));
        else
            query.addBindValue(value);
    }
    if (!query.exec())
        fail(query);
    return query;
}

void Database::fail(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    m_lastFailureTransient = false;
    if (m_location.kind == DatabaseLocation::Kind::postgresql) {
        const QString state = error.nativeErrorCode();
        // 40001 serialisation failure, 40P01 deadlock: the transaction may simply run again.
        m_lastFailureTransient = state == QLatin1String("40001") || state == QLatin1String("40P01");
        // Class 08 (connection), 57P (the server shutting down) or no state at all (libpq
        // lost the socket): the connection is opened again before the next statement.
        if (state.isEmpty() || state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
            m_connectionLost = true;
    }
    throw ApiError::storage(error.text());
}

void Database::begin()
{
    // The depth counts transactions that were really opened: a refused BEGIN leaves none.
    // IMMEDIATE takes SQLite's write lock at once, so a transaction never fails half-way for
    // want of it.
    if (m_depth == 0)
        exec(m_location.kind == DatabaseLocation::Kind::sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                               : QStringLiteral("BEGIN"));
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
        QSqlQuery query(connection());
        if (!query.exec(QStringLiteral("ROLLBACK")))
            qCWarning(lcStorage).noquote() << "rollback failed:" << query.lastError().text();
    }
}

void Database::migrate()
{
    const bool postgres = m_location.kind == DatabaseLocation::Kind::postgresql;
    transaction([&] {
        if (postgres) {
            // Backends started together: the first migrates, the others wait and find the
            // schema up to date. The lock ends with the transaction.
            exec(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kSchemaLockKey});
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS quillory_schema (version INTEGER NOT NULL)"));
        }
        const int current = schemaVersion();
        if (current > latestSchemaVersion())
            throw ApiError::storage(
                QStringLiteral("the database was written by a newer backend (schema %1, this one knows %2)")
                    .arg(current)
                    .arg(latestSchemaVersion()));
        if (current == latestSchemaVersion())
            return;
        qCInfo(lcStorage) << "bringing the database schema from version" << current << "to" << latestSchemaVersion();
        for (int version = current; version < latestSchemaVersion(); ++version) {
            // QSqlQuery runs one statement at a time.
            const QStringList statements = migrationText(version, m_location.kind).split(QLatin1Char(';'));
            for (const QString &statement : statements)
                if (!statement.trimmed().isEmpty())
                    exec(statement);
        }
        setSchemaVersion(latestSchemaVersion());
    });
}

} // namespace quillory::backend
