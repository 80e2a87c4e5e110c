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

// Uploaded and produced files: their record and their bytes in the database. Files stored
// by earlier versions under <data>/files are still read from there.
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
