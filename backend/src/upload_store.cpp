/*
 * Stores files as database rows and reads them back by id. store() writes the row and returns what
 * load() makes of it; load() takes the bytes from the row or, when the row has none, from a file
 * named after the id in the folder. pathFor() decides for both cases whether an id is acceptable
 * at all.
 */
#include "upload_store.h"

#include "api_error.h"
#include "database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

namespace quillory::backend {

UploadStore::UploadStore(Database &db, QString folder) : m_db(db), m_folder(std::move(folder))
{
}

// An empty result means the id is not a lower-case UUID; load() relies on that to turn such an id
// away before it queries the database.
QString UploadStore::pathFor(const QString &id) const
{
    // Ids are our own UUIDs; anything else never reaches the file system.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    if (!uuid.match(id).hasMatch())
        return {};
    return m_folder + QLatin1Char('/') + id;
}

QJsonObject UploadStore::store(const QString &userId, const QString &kind, const QString &filename,
                               const QString &contentType, const QByteArray &data)
{
    const QString id = Database::newId();
    // Only the last part of a path is kept: "a/b/report.pdf" becomes "report.pdf". A name ending
    // in a slash leaves nothing, and the insert below then uses "upload".
    const QString safeName = QFileInfo(filename).fileName().left(255);
    // The bytes live in the database beside their record, so that every backend process on
    // a shared database serves them.
    m_db.exec(QStringLiteral("INSERT INTO uploads (id, user_id, kind, filename, content_type, size, created_at, data) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {id, userId, kind, safeName.isEmpty() ? QStringLiteral("upload") : safeName, contentType,
               qint64(data.size()), Database::now(), data});
    // Reading the row back gives the caller the same JSON as a later load(). The dereference
    // relies on newId() producing ids in the form pathFor() accepts.
    return load(id)->info;
}

std::optional<StoredFile> UploadStore::load(const QString &id)
{
    const QString path = pathFor(id);
    if (path.isEmpty())
        return std::nullopt;
    QSqlQuery q =
        m_db.exec(QStringLiteral(
                      "SELECT kind, filename, content_type, size, created_at, user_id, data FROM uploads WHERE id = ?"),
                  {id});
    if (!q.next())
        return std::nullopt;
    StoredFile stored;
    // Columns are read by position, so the numbers here and below must follow the order of the
    // SELECT.
    stored.filename = q.value(1).toString();
    stored.contentType = q.value(2).toString();
    if (!q.value(6).isNull()) {
        stored.data = q.value(6).toByteArray();
    } else {
        // Stored by an earlier version of the service, as a file in the data folder.
        QFile file(path);
        // A record whose file cannot be opened is answered like an unknown id.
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
    // The owner is kept outside info, so it does not appear in the JSON that store() returns.
    // load() itself compares no user; that is left to the caller.
    stored.owner = q.value(5).toString();
    return stored;
}

} // namespace quillory::backend
