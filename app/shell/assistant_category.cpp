#include "features/floating_ui/models/assistant_category.h"

namespace quillory {

const QList<AssistantCategoryInfo> &assistantCategories()
{
    static const QList<AssistantCategoryInfo> all = {
        {AssistantCategory::writing, QStringLiteral("Writing"), QStringLiteral("Polish and proofread"), QStringLiteral("pencil")},
        {AssistantCategory::documents, QStringLiteral("Documents"), QStringLiteral("Create a file, or read one"), QStringLiteral("document")},
        {AssistantCategory::email, QStringLiteral("Email"), QStringLiteral("Draft, then you send it"), QStringLiteral("envelope")},
        {AssistantCategory::meetings, QStringLiteral("Meetings"), QStringLiteral("Notes or a recording, then write"), QStringLiteral("group")},
        {AssistantCategory::data, QStringLiteral("Data"), QStringLiteral("Sheets and formulas"), QStringLiteral("table_chart")},
        {AssistantCategory::tasks, QStringLiteral("Tasks"), QStringLiteral("Owners and dates"), QStringLiteral("task_tick")},
        {AssistantCategory::presentations, QStringLiteral("Presentations"), QStringLiteral("Outline, then PowerPoint"), QStringLiteral("slideshow")},
        {AssistantCategory::askAi, QStringLiteral("Ask AI"), QStringLiteral("Ask about this text"), QStringLiteral("speech_bubble")},
    };
    return all;
}

const AssistantCategoryInfo &infoFor(AssistantCategory category)
{
    return assistantCategories().at(static_cast<int>(category));
}

} // namespace quillory
