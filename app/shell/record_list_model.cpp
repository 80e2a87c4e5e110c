/*
 * Holds the records behind a flat Qt list model and turns a wholesale replacement into small model
 * changes. setRecords compares identities to find the rows to swap, then compares role values in
 * the rows that stay. The views read the result through data(), whose role numbers are positions
 * in m_roles, as roleNames() publishes them.
 */
#include "shell/record_list_model.h"

namespace quillory {

RecordListModel::RecordListModel(QList<QByteArray> roles, QByteArray identityRole, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_identity(QString::fromUtf8(identityRole))
{
}

void RecordListModel::setRecords(QList<QVariantMap> records)
{
    // The rows whose identities lead and end both lists stay; only those between are removed
    // and inserted, so a view keeps its place (and its delegates) when a row is added,
    // replaced or dropped.
    const qsizetype oldCount = m_records.size();
    const qsizetype newCount = records.size();
    qsizetype head = 0;
    // From identities a, b, c to a, x, c, head becomes 1 and tail 1, so only row 1 is removed and
    // inserted.
    while (head < oldCount && head < newCount && records[head].value(m_identity) == m_records[head].value(m_identity))
        ++head;
    qsizetype tail = 0;
    // Stopping short of head keeps a row from being counted twice: from a, a to a, head is 1 and
    // tail stays 0, so row 1 is removed.
    while (tail < oldCount - head && tail < newCount - head
           && records[newCount - 1 - tail].value(m_identity) == m_records[oldCount - 1 - tail].value(m_identity))
        ++tail;

    if (oldCount - tail > head) {
        beginRemoveRows({}, int(head), int(oldCount - tail - 1));
        m_records.remove(head, oldCount - tail - head);
        endRemoveRows();
    }
    // Only the head and tail rows are left now, so inserting upwards from head puts the new rows
    // in order before the tail.
    if (newCount - tail > head) {
        beginInsertRows({}, int(head), int(newCount - tail - 1));
        for (qsizetype row = head; row < newCount - tail; ++row)
            m_records.insert(row, records[row]);
        endInsertRows();
    }
    if (oldCount != newCount)
        emit countChanged();

    // Both lists now have the same length and identities in the same order, so they can be
    // compared row by row.
    for (qsizetype row = 0; row < newCount; ++row) {
        QList<int> changed;
        for (qsizetype r = 0; r < m_roles.size(); ++r) {
            const QString key = QString::fromUtf8(m_roles[r]);
            if (records[row].value(key) != m_records[row].value(key))
                changed << Qt::UserRole + int(r);
        }
        if (changed.isEmpty())
            continue;
        m_records[row] = std::move(records[row]);
        const QModelIndex at = index(int(row));
        emit dataChanged(at, at, changed);
    }
}

QVariantMap RecordListModel::get(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records[row] : QVariantMap();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    // Qt::UserRole + 2 gives 2, the third key; built-in roles such as Qt::DisplayRole come out
    // negative and yield an empty variant.
    const int r = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_records.size() || r < 0 || r >= m_roles.size())
        return {};
    return m_records[index.row()].value(QString::fromUtf8(m_roles[r]));
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype r = 0; r < m_roles.size(); ++r)
        names.insert(Qt::UserRole + int(r), m_roles[r]);
    return names;
}

} // namespace quillory
