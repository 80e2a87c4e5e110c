#include "features/office_tools/mini_app_option.h"

namespace quillory {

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
    return nullptr;
}

} // namespace quillory
