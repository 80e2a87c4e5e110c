/*
 * Copies the writing category of the tool catalogue into WritingTool values and answers lookups by
 * id from that copy. The copy is made once, on first use, while icons and the default tool's id
 * are read from the catalogue at every call.
 */
#include "features/writing/writing_tools.h"

#include <quillory/catalogue/tool_catalogue.h>

namespace quillory {

namespace {

const QString writingCategory = QStringLiteral("writing");

QList<WritingTool> buildCatalog()
{
    QList<WritingTool> tools;
    for (const CatalogueTool &entry : ToolCatalogue::instance().toolsInCategory(writingCategory)) {
        WritingTool tool{entry.id, entry.label, entry.description, {}};
        for (const CatalogueOption &option : entry.options)
            tool.options.append({option.key, option.label, option.choices, option.defaultValue});
        tools.append(std::move(tool));
    }
    return tools;
}

// The catalogue's record of a writing tool; nullptr for any other id.
const CatalogueTool *writingEntry(const QString &id)
{
    const CatalogueTool *tool = ToolCatalogue::instance().find(id);
    // An id that belongs to another category's tool counts as unknown here, so writingToolIcon
    // answers "edit" for it even if that tool has an icon.
    return tool && tool->category == writingCategory ? tool : nullptr;
}

} // namespace

const QList<WritingTool> &writingTools()
{
    // Built on the first call and kept until the program ends, so the references handed out by
    // this function and writingToolById stay valid.
    static const QList<WritingTool> catalog = buildCatalog();
    return catalog;
}

const WritingTool &writingToolById(const QString &id)
{
    // Unknown ids get the writing category's default tool ("proofread").
    const QString fallbackId = ToolCatalogue::instance().defaultToolId(writingCategory);
    // One pass serves both searches: the default tool is remembered on the way, and a matching id
    // further down the list still wins over it.
    const WritingTool *fallback = nullptr;
    for (const auto &tool : writingTools()) {
        if (tool.id == id)
            return tool;
        if (tool.id == fallbackId)
            fallback = &tool;
    }
    if (!fallback)
        qFatal("The tool catalogue has no default writing tool");
    return *fallback;
}

QMap<QString, QString> defaultOptionsFor(const WritingTool &tool)
{
    QMap<QString, QString> values;
    for (const auto &option : tool.options)
        values.insert(option.key, option.defaultValue);
    return values;
}

QString writingToolIcon(const QString &id)
{
    const CatalogueTool *tool = writingEntry(id);
    return tool && !tool->icon.isEmpty() ? tool->icon : QStringLiteral("edit");
}

} // namespace quillory
