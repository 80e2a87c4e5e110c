/*
 * Keeps at most one edited definition per tool, as compact JSON text in the catalog_overrides
 * table.
 */
#include "catalog_override_store.h"

#include "database.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace quillory::backend {

CatalogOverrideStore::CatalogOverrideStore(Database &db) : m_db(db)
{
}

std::optional<QJsonObject> CatalogOverrideStore::find(const QString &toolId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT definition FROM catalog_overrides WHERE tool_id = ?"), {toolId});
    if (!q.next())
        return std::nullopt;
    // Text that does not parse gives an empty object, not nullopt, which is kept for a tool
    // without a row.
    return QJsonDocument::fromJson(q.value(0).toByteArray()).object();
}

void CatalogOverrideStore::put(const QString &toolId, const QJsonObject &definition)
{
    // One statement both adds and replaces. ON CONFLICT needs a unique key on tool_id.
    m_db.exec(QStringLiteral("INSERT INTO catalog_overrides (tool_id, definition, updated_at) VALUES (?, ?, ?) "
                             "ON CONFLICT(tool_id) DO UPDATE SET definition = excluded.definition, "
                             "updated_at = excluded.updated_at"),
              {toolId, QString::fromUtf8(QJsonDocument(definition).toJson(QJsonDocument::Compact)), Database::now()});
}

void CatalogOverrideStore::remove(const QString &toolId)
{
    // Removing a tool that has no row changes nothing.
    m_db.exec(QStringLiteral("DELETE FROM catalog_overrides WHERE tool_id = ?"), {toolId});
}

} // namespace quillory::backend
