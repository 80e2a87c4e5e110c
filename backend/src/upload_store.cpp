/*
 * Keeps files as database rows: one INSERT stores the description and the bytes, and a load by id
 * returns them as a StoredFile. store and load work directly on the connection given to the
 * constructor. storeLarge and loadLarge hand the same work to a pool of one thread with its own
 * connection, but only once setWriterLocation has been called; until then they use the
 * constructor's connection too. Both routes share row, insert, info and loadFrom, so their results
 * have the same form.
 */
#include "upload_store.h"

#include "api_error.h"
#include "database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoroFuture>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <memory>

namespace quillory::backend {

UploadStore::UploadStore(Database &db, QString folder) : m_db(db), m_folder(std::move(folder))
{
}

// Returns an empty string for an id of another form, such as one with capitals or a slash; load
// and loadLarge then answer nullopt without running a query.
QString UploadStore::pathFor(const QString &id) const
{
    // Ids are our own UUIDs; anything else never reaches the file system.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    if (!uuid.match(id).hasMatch())
        return {};
    return m_folder + QLatin1Char('/') + id;
}

struct UploadStore::Row {
    QString id;
    QString userId;
    QString kind;
    QString filename;
    QString contentType;
    QString createdAt;
    QByteArray data;
};

UploadStore::Row UploadStore::row(const QString &userId, const QString &kind, const QString &filename,
                                  const QString &contentType, const QByteArray &data)
{
    // fileName() drops directories, so "a/b/plan.docx" becomes "plan.docx", and left(255) caps the
    // length. A name ending in a slash leaves nothing, hence the fallback "upload".
    const QString safeName = QFileInfo(filename).fileName().left(255);
    return {Database::newId(), userId,          kind, safeName.isEmpty() ? QStringLiteral("upload") : safeName,
            contentType,       Database::now(), data};
}

void UploadStore::insert(Database &db, const Row &row)
{
    // The bytes live in the database beside their record, so that every backend process on
    // a shared database serves them.
    db.exec(QStringLiteral("INSERT INTO uploads (id, user_id, kind, filename, content_type, size, created_at, data) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {row.id, row.userId, row.kind, row.filename, row.contentType, qint64(row.data.size()), row.createdAt,
             row.data});
}

QJsonObject UploadStore::info(const Row &row)
{
    // The format is the last suffix in lower case: "Report.DOCX" gives "docx" and "a.tar.gz" gives
    // "gz". loadFrom builds the same six keys, so a change here belongs there too.
    return {{QStringLiteral("id"), row.id},
            {QStringLiteral("kind"), row.kind},
            {QStringLiteral("filename"), row.filename},
            {QStringLiteral("format"), QFileInfo(row.filename).suffix().toLower()},
            {QStringLiteral("size"), qint64(row.data.size())},
            {QStringLiteral("created_at"), row.createdAt}};
}

QJsonObject UploadStore::store(const QString &userId, const QString &kind, const QString &filename,
                               const QString &contentType, const QByteArray &data)
{
    const Row stored = row(userId, kind, filename, contentType, data);
    insert(m_db, stored);
    return info(stored);
}

namespace {

// One thread that writes large files, with its own connection to the database.
QThreadPool &storagePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // With one thread, queued reads and writes run one after another and storageDatabase opens
        // a single connection for them all.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1); // keeps the thread, and with it the connection
        return p;
    }();
    return *pool;
}

// The storage thread's own connection, opened on first use.
Database &storageDatabase(const DatabaseLocation &location)
{
    // The location counts only while the thread has no connection; later calls return the open one
    // whatever location they pass.
    static thread_local std::unique_ptr<Database> database;
    if (!database) {
        // Kept only after open() has returned: if it throws, the pointer stays empty and the next
        // call tries again.
        auto opened = std::make_unique<Database>();
        opened->open(location);
        database = std::move(opened);
    }
    return *database;
}

} // namespace

QCoro::Task<QJsonObject> UploadStore::storeLarge(QString userId, QString kind, QString filename, QString contentType,
                                                 QByteArray data)
{
    if (!m_writerLocation)
        co_return store(userId, kind, filename, contentType, data);
    // Id and time are fixed here, before the job waits its turn. The job gets copies of the row
    // and the location, so it does not depend on this object.
    const Row stored = row(userId, kind, filename, contentType, data);
    auto writing = QtConcurrent::run(&storagePool(), [location = *m_writerLocation, stored]() -> std::optional<ApiError> {
        try {
            insert(storageDatabase(location), stored);
            return std::nullopt;
        } catch (const ApiError &error) {
            // Handed back as a value, so that the awaiting coroutine can throw the same ApiError
            // on its own side of the thread boundary.
            return error;
        }
    });
    const std::optional<ApiError> failure = co_await writing;
    if (failure)
        throw *failure;
    const QJsonObject result = info(stored);
    co_return result;
}

std::optional<StoredFile> UploadStore::load(const QString &id)
{
    const QString path = pathFor(id);
    if (path.isEmpty())
        return std::nullopt;
    return loadFrom(m_db, path, id);
}

QCoro::Task<std::optional<StoredFile>> UploadStore::loadLarge(QString id)
{
    const QString path = pathFor(id);
    if (path.isEmpty())
        co_return std::nullopt;
    if (!m_writerLocation) {
        const std::optional<StoredFile> stored = loadFrom(m_db, path, id);
        co_return stored;
    }
    // Both members empty means that no file was found, which keeps that case apart from a database
    // failure.
    struct Outcome {
        std::optional<StoredFile> stored;
        std::optional<ApiError> failure;
    };
    auto reading = QtConcurrent::run(&storagePool(), [location = *m_writerLocation, path, id]() -> Outcome {
        try {
            return {loadFrom(storageDatabase(location), path, id), std::nullopt};
        } catch (const ApiError &error) {
            return {std::nullopt, error};
        }
    });
    const Outcome outcome = co_await reading;
    if (outcome.failure)
        throw *outcome.failure;
    const std::optional<StoredFile> stored = outcome.stored;
    co_return stored;
}

std::optional<StoredFile> UploadStore::loadFrom(Database &db, const QString &path, const QString &id)
{
    // The values below are read by position: 0 kind, 1 filename, 2 content_type, 3 size, 4
    // created_at, 5 user_id, 6 data. A column added in the middle shifts them.
    QSqlQuery q =
        db.exec(QStringLiteral(
                      "SELECT kind, filename, content_type, size, created_at, user_id, data FROM uploads WHERE id = ?"),
                  {id});
    if (!q.next())
        return std::nullopt;
    StoredFile stored;
    stored.filename = q.value(1).toString();
    stored.contentType = q.value(2).toString();
    if (!q.value(6).isNull()) {
        stored.data = q.value(6).toByteArray();
    } else {
        // Stored by an earlier version of the service, as a file in the data folder.
        QFile file(path);
        // A row without bytes whose file cannot be opened gives the same answer as an unknown id.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        stored.data = file.readAll();
    }
    const QString name = stored.filename;
    stored.info = {{QStringLiteral("id"), id},
                   {QStringLiteral("kind"), q.value(0).toString()},
                   {QStringLiteral("filename"), name},
                   {QStringLiteral("format"), QFileInfo(name).suffix().toLower()},
                   {QStringLiteral("size"), q.value(3).toLongLong()},
                   {QStringLiteral("created_at"), q.value(4).toString()}};
    // The owner travels beside info, not in it, so the JSON description carries no user id.
    stored.owner = q.value(5).toString();
    return stored;
}

} // namespace quillory::backend
