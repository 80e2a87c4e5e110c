#pragma once

#include <QList>
#include <QString>

namespace quillory {

// The eight tool families of the main menu, in menu order.
enum class AssistantCategory { writing, documents, email, meetings, data, tasks, presentations, askAi };

struct AssistantCategoryInfo {
    AssistantCategory category;
    QString label;
    QString subtitle;
    // A glyph name that the views map to their icon font or artwork.
    QString icon;
    // The tool catalogue's name of the family ("ask" for Ask AI).
    QString toolCategory;
};

const QList<AssistantCategoryInfo> &assistantCategories();
const AssistantCategoryInfo &infoFor(AssistantCategory category);

// The icon of a panel header without a category.
inline constexpr const char *headerFallbackIcon = "sparkle";

} // namespace quillory
