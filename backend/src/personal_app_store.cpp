/*
 * Keeps prompt tools in two SQL tables: personal_apps holds the current definition as JSON with
 * its state, and personal_app_versions holds a snapshot for each saved version. create and update
 * write both tables in one transaction, so the current version number has its snapshot. Methods
 * that take a tool id check the owner through get or an equal condition in their own query, and
 * throw not found otherwise. Tools leave the store as one flat object, the definition merged with
 * the row's columns.
 */
#include "personal_app_store.h"

#include "api_error.h"
#include "database.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace quillory::backend {

namespace {

// Reads by position, so the indexes must follow the order in kColumns. The columns are inserted
// after the JSON is parsed and so replace keys of the same name in it.
QJsonObject toolFrom(const QSqlQuery &q)
{
    QJsonObject tool = QJsonDocument::fromJson(q.value(1).toByteArray()).object();
    tool.insert(QStringLiteral("id"), q.value(0).toString());
    tool.insert(QStringLiteral("enabled"), q.value(2).toInt() != 0);
    tool.insert(QStringLiteral("version"), q.value(3).toInt());
    tool.insert(QStringLiteral("created_at"), q.value(4).toString());
    tool.insert(QStringLiteral("updated_at"), q.value(5).toString());
    return tool;
}

const char *kColumns = "id, definition, enabled, version, created_at, updated_at";

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

PersonalAppStore::PersonalAppStore(Database &db) : m_db(db)
{
}

// The id breaks ties between equal creation times, which keeps the order the same from call to
// call.
QJsonArray PersonalAppStore::list(const QString &userId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1 FROM personal_apps WHERE user_id = ? ORDER BY created_at, id")
                                .arg(QLatin1String(kColumns)),
                            {userId});
    QJsonArray list;
    while (q.next())
        list.append(toolFrom(q));
    return list;
}

// The user is part of the condition, so another user's tool looks the same as one that does not
// exist.
QJsonObject PersonalAppStore::get(const QString &userId, const QString &id)
{
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT %1 FROM personal_apps WHERE id = ? AND user_id = ?").arg(QLatin1String(kColumns)),
        {id, userId});
    if (!q.next())
        throw ApiError::notFound(QStringLiteral("Personal tool %1").arg(id));
    return toolFrom(q);
}

QJsonObject PersonalAppStore::create(const QString &userId, const QJsonObject &definition)
{
    const QString id = Database::newId();
    // Taken once, so the tool and its first snapshot carry the same time.
    const QString at = Database::now();
    m_db.transaction([&] {
        m_db.exec(QStringLiteral(
                      "INSERT INTO personal_apps (id, user_id, definition, enabled, version, created_at, updated_at) "
                      "VALUES (?, ?, ?, 1, 1, ?, ?)"),
                  {id, userId, compact(definition), at, at});
        m_db.exec(QStringLiteral(
                      "INSERT INTO personal_app_versions (app_id, version, snapshot, created_at) VALUES (?, 1, ?, ?)"),
                  {id, compact(definition), at});
    });
    return get(userId, id);
}

QJsonObject PersonalAppStore::update(const QString &userId, const QString &id, const QJsonObject &definition)
{
    const QString at = Database::now();
    return m_db.transaction([&] {
        // Read under the row's lock: two saves of one tool never take the same version.
        QSqlQuery current = m_db.exec(QStringLiteral("SELECT version FROM personal_apps WHERE id = ? AND user_id = ?")
                                          + m_db.forUpdate(),
                                      {id, userId});
        if (!current.next())
            throw ApiError::notFound(QStringLiteral("Personal tool %1").arg(id));
        // A tool at version 3 becomes version 4, and the same number goes into both the row and
        // its snapshot.
        const int version = current.value(0).toInt() + 1;
        m_db.exec(QStringLiteral("UPDATE personal_apps SET definition = ?, version = ?, updated_at = ? WHERE id = ?"),
                  {compact(definition), version, at, id});
        m_db.exec(QStringLiteral(
                      "INSERT INTO personal_app_versions (app_id, version, snapshot, created_at) VALUES (?, ?, ?, ?)"),
                  {id, version, compact(definition), at});
        // Read inside the transaction, so the result is the version just written and not that of a
        // later save.
        return get(userId, id);
    });
}

void PersonalAppStore::remove(const QString &userId, const QString &id)
{
    get(userId, id);
    // The id alone is enough here, because get has already thrown for a tool that is not the
    // user's.
    m_db.transaction([&] { m_db.exec(QStringLiteral("DELETE FROM personal_apps WHERE id = ?"), {id}); });
}

// Changes the state and updated_at but not the version, which counts saved definitions only.
QJsonObject PersonalAppStore::setEnabled(const QString &userId, const QString &id, bool enabled)
{
    get(userId, id);
    m_db.exec(QStringLiteral("UPDATE personal_apps SET enabled = ?, updated_at = ? WHERE id = ?"),
              {enabled ? 1 : 0, Database::now(), id});
    return get(userId, id);
}

// "Summary" becomes "Summary (copy)". The copy goes through create, so it is enabled even if the
// source is turned off.
QJsonObject PersonalAppStore::duplicate(const QString &userId, const QString &id)
{
    QJsonObject definition = definitionOf(get(userId, id));
    definition.insert(QStringLiteral("name"),
                      definition.value(QStringLiteral("name")).toString() + QStringLiteral(" (copy)"));
    return create(userId, definition);
}

// The reverse of toolFrom: the keys here must be the ones it adds, or row data would end up in
// copies and exports.
QJsonObject PersonalAppStore::definitionOf(QJsonObject tool)
{
    for (const char *key : {"id", "enabled", "version", "created_at", "updated_at"})
        tool.remove(QString::fromLatin1(key));
    return tool;
}

// The snapshot table is queried by tool id only, so the get call is what limits the history to its
// owner.
QJsonArray PersonalAppStore::versions(const QString &userId, const QString &id)
{
    get(userId, id);
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT version, snapshot, created_at FROM personal_app_versions "
                                           "WHERE app_id = ? ORDER BY version DESC"),
                            {id});
    QJsonArray list;
    while (q.next())
        list.append(
            QJsonObject{{QStringLiteral("version"), q.value(0).toInt()},
                        {QStringLiteral("snapshot"), QJsonDocument::fromJson(q.value(1).toByteArray()).object()},
                        {QStringLiteral("created_at"), q.value(2).toString()}});
    return list;
}

} // namespace quillory::backend
