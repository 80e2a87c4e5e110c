#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillory::backend {

class Database;

// Edits made in the catalog lab, kept in the local database until reset.
class CatalogOverrideStore {
public:
    explicit CatalogOverrideStore(Database &db);

    std::optional<QJsonObject> find(const QString &toolId);
    void put(const QString &toolId, const QJsonObject &definition);
    void remove(const QString &toolId);

private:
    Database &m_db;
};

} // namespace quillory::backend
