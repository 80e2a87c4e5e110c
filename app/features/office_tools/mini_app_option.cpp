/*
 * Converts between option lists, where an entry is known by its id, and the role maps and indexes
 * that list models work with. Lookups scan from the front, so the first of two entries with the
 * same id wins.
 */
#include "features/office_tools/mini_app_option.h"

namespace quillory {

QList<QVariantMap> choiceRecords(const QList<ChoiceOption> &choices)
{
    QList<QVariantMap> records;
    for (const ChoiceOption &choice : choices)
        records.append({{QStringLiteral("id"), choice.id}, {QStringLiteral("label"), choice.label}});
    return records;
}

int choiceIndex(const QList<ChoiceOption> &choices, const QString &id)
{
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].id == id)
            return i;
    }
    // Also the answer for an empty list, so 0 does not prove that an entry exists there.
    return 0;
}

bool pickChoice(const QList<ChoiceOption> &choices, int index, QString &current)
{
    // The bounds are tested before the list is indexed; with three choices, -1 and 3 both leave
    // `current` untouched.
    if (index < 0 || index >= choices.size() || choices[index].id == current)
        return false;
    current = choices[index].id;
    return true;
}

QList<QVariantMap> pickerRecords(const QList<AnalysisTool> &tools)
{
    QList<QVariantMap> records;
    for (const AnalysisTool &tool : tools) {
        records.append({{QStringLiteral("id"), tool.option.id},
                        {QStringLiteral("label"), tool.option.label},
                        {QStringLiteral("description"), tool.option.description},
                        {QStringLiteral("icon"), tool.option.icon}});
    }
    return records;
}

const AnalysisTool *findTool(const QList<AnalysisTool> &tools, const QString &id)
{
    for (const AnalysisTool &tool : tools) {
        if (tool.option.id == id)
            return &tool;
    }
    // A pointer returned above refers into the caller's list and is valid only while that list
    // lives unchanged.
    return nullptr;
}

} // namespace quillory
