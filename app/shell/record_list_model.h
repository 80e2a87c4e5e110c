#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace quillory {

// A list of records (maps with fixed keys) for QML, exposed with one role per key.
//
// Replacing the records keeps every row whose identity stays in place at the head or the end
// of the list: only the roles whose values changed are announced, and only the rows between
// are removed and inserted. A delegate that caused the change (a drop-down whose choice set
// an option) is therefore never destroyed while it still handles its event, and a view keeps
// its place when rows are appended or the last one is replaced.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles` are the record keys in role order; `identityRole` is the key that tells rows
    // apart (one of `roles`).
    RecordListModel(QList<QByteArray> roles, QByteArray identityRole, QObject *parent = nullptr);

    void setRecords(QList<QVariantMap> records);

    int count() const { return int(m_records.size()); }
    const QList<QVariantMap> &records() const { return m_records; }
    // The record of `row` (an empty map outside the list), for QML code that needs a whole row.
    Q_INVOKABLE QVariantMap get(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QString m_identity;
    QList<QVariantMap> m_records;
};

} // namespace quillory
