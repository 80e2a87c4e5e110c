/*
 * Chooses button wording for tools. Both writing labels go through one catalogue lookup, so an
 * unknown id, a tool of another category and an empty catalogue label end in the same fallback.
 */
#include "features/writing/action_labels.h"

#include <quillory/catalogue/tool_catalogue.h>

namespace quillory::ActionLabels {

namespace {

// The catalogue's record of a writing tool; nullptr for any other id.
const CatalogueTool *writingTool(const QString &toolId)
{
    const CatalogueTool *tool = ToolCatalogue::instance().find(toolId);
    return tool && tool->category == u"writing" ? tool : nullptr;
}

} // namespace

QString writing(const QString &toolId)
{
    const CatalogueTool *tool = writingTool(toolId);
    return tool && !tool->runLabel.isEmpty() ? tool->runLabel : QStringLiteral("Improve text");
}

QString writingBusy(const QString &toolId)
{
    const CatalogueTool *tool = writingTool(toolId);
    return tool && !tool->busyLabel.isEmpty() ? tool->busyLabel : QStringLiteral("Working on it");
}

QString personal(const QString &label)
{
    // Trimming serves only the blank test; a label such as " Tidy " is returned with its spaces.
    return label.trimmed().isEmpty() ? QStringLiteral("Run tool") : label;
}

} // namespace quillory::ActionLabels
