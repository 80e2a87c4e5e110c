#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace quillory::backend {

class Database;

// Personal tools: one row per tool with its current definition, and one snapshot per
// saved version. Definitions arrive already checked (see the personal-apps routes).
class PersonalAppStore {
public:
    explicit PersonalAppStore(Database &db);

    QJsonArray list(const QString &userId);
    QJsonObject get(const QString &userId, const QString &id); // throws 404
    QJsonObject create(const QString &userId, const QJsonObject &definition);
    QJsonObject update(const QString &userId, const QString &id, const QJsonObject &definition);
    void remove(const QString &userId, const QString &id);
    QJsonObject setEnabled(const QString &userId, const QString &id, bool enabled);
    QJsonObject duplicate(const QString &userId, const QString &id);
    QJsonArray versions(const QString &userId, const QString &id);

    // The definition alone: a stored tool without its id, switch, version and times.
    static QJsonObject definitionOf(QJsonObject tool);

private:
    Database &m_db;
};

} // namespace quillory::backend
