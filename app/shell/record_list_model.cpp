#include "shell/record_list_model.h"

namespace quillory {

RecordListModel::RecordListModel(QList<QByteArray> roles, QByteArray identityRole, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_identity(QString::fromUtf8(identityRole))
{
}

bool RecordListModel::_sameIdentities(const QList<QVariantMap> &records) const
{
    if (records.size() != m_records.size())
        return false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].value(m_identity) != m_records[i].value(m_identity))
            return false;
    }
    return true;
}

void RecordListModel::setRecords(QList<QVariantMap> records)
{
    if (!_sameIdentities(records)) {
        const bool countChanges = records.size() != m_records.size();
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype row = 0; row < records.size(); ++row) {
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
