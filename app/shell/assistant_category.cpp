/*
 * Holds the fixed table that describes the main menu's tool families and finds a family's row by
 * its enum value. The table is built on first use and shared by reference, so callers can keep the
 * references they get.
 */
#include "shell/assistant_category.h"

namespace quillory {

const QList<AssistantCategoryInfo> &assistantCategories()
{
    // The rows must stand in the order of the AssistantCategory enumerators, because infoFor uses
    // the enum value as an index. A new family needs its row at the same position as its
    // enumerator.
    static const QList<AssistantCategoryInfo> all = {
        {AssistantCategory::writing, QStringLiteral("Writing"), QStringLiteral("Polish and proofread"),
         QStringLiteral("pencil"), QStringLiteral("writing")},
        {AssistantCategory::documents, QStringLiteral("Documents"), QStringLiteral("Create a file, or read one"),
         QStringLiteral("document"), QStringLiteral("documents")},
        {AssistantCategory::email, QStringLiteral("Email"), QStringLiteral("Draft, then you send it"),
         QStringLiteral("envelope"), QStringLiteral("email")},
        {AssistantCategory::meetings, QStringLiteral("Meetings"), QStringLiteral("Notes or a recording, then write"),
         QStringLiteral("group"), QStringLiteral("meetings")},
        {AssistantCategory::data, QStringLiteral("Data"), QStringLiteral("Sheets and formulas"),
         QStringLiteral("table_chart"), QStringLiteral("data")},
        {AssistantCategory::tasks, QStringLiteral("Tasks"), QStringLiteral("Owners and dates"),
         QStringLiteral("task_tick"), QStringLiteral("tasks")},
        {AssistantCategory::presentations, QStringLiteral("Presentations"), QStringLiteral("Outline, then PowerPoint"),
         QStringLiteral("slideshow"), QStringLiteral("presentations")},
        {AssistantCategory::askAi, QStringLiteral("Ask AI"), QStringLiteral("Ask about this text"),
         QStringLiteral("speech_bubble"), QStringLiteral("ask")},
    };
    return all;
}

const AssistantCategoryInfo &infoFor(AssistantCategory category)
{
    // For example, email has the value 2 and gets the third row, "Email". A value without a row
    // would break the precondition of QList::at.
    return assistantCategories().at(static_cast<int>(category));
}

} // namespace quillory
