#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillory::backend {

class Database;

struct StoredFile {
    QJsonObject info;
    QByteArray data;
    QString contentType;
    QString filename;
    QString owner;
};

// Uploaded files, stored by id under <data>/files with their record in the database.
class UploadStore {
public:
    UploadStore(Database &db, QString folder);

    QJsonObject store(const QString &userId, const QString &kind, const QString &filename, const QString &contentType,
                      const QByteArray &data);
    std::optional<StoredFile> load(const QString &id);

private:
    QString pathFor(const QString &id) const;

    Database &m_db;
    QString m_folder;
};

} // namespace quillory::backend
