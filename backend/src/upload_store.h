#pragma once

#include "database.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillory::backend {

struct StoredFile {
    QJsonObject info;
    QByteArray data;
    QString contentType;
    QString filename;
    QString owner;
};

// Uploaded and produced files: their record and their bytes in the database. Files stored
// by earlier versions under <data>/files are still read from there.
class UploadStore {
public:
    UploadStore(Database &db, QString folder);

    QJsonObject store(const QString &userId, const QString &kind, const QString &filename, const QString &contentType,
                      const QByteArray &data);
    // The same, written by a connection of its own on a storage thread once a location is
    // set (writing megabytes and syncing them to disk takes a while); here otherwise.
    QCoro::Task<QJsonObject> storeLarge(QString userId, QString kind, QString filename, QString contentType,
                                        QByteArray data);
    void setWriterLocation(const DatabaseLocation &location) { m_writerLocation = location; }
    std::optional<StoredFile> load(const QString &id);
    // The same, read on the storage thread once a location is set.
    QCoro::Task<std::optional<StoredFile>> loadLarge(QString id);

private:
    QString pathFor(const QString &id) const;
    static std::optional<StoredFile> loadFrom(Database &db, const QString &path, const QString &id);
    struct Row;
    static Row row(const QString &userId, const QString &kind, const QString &filename, const QString &contentType,
                   const QByteArray &data);
    static void insert(Database &db, const Row &row);
    static QJsonObject info(const Row &row);

    Database &m_db;
    QString m_folder;
    std::optional<DatabaseLocation> m_writerLocation;
};

} // namespace quillory::backend
