/*
 * Builds the context router's tool table on first use by looking up each listed id in the tool
 * catalogue, then answers lookups from that table. The id list fixes which tools exist for the
 * router and their order. A separate mapping names the ids to recommend for each context kind, and
 * each of those ids is also in the table.
 */
#include "features/context_menu/context_tool.h"

#include <quillory/catalogue/tool_catalogue.h>

namespace quillory {

namespace {

// The tools the router can recommend, in table order. Their labels and categories are the
// catalogue's.
const QList<QString> &routerToolIds()
{
    // "ask_ai" has to stay last, because contextToolById returns the last entry for an id it
    // cannot find.
    static const QList<QString> ids{
        QStringLiteral("polish"),          QStringLiteral("secure_text"),  QStringLiteral("email_reply"),
        QStringLiteral("shorten"),         QStringLiteral("change_tone"),  QStringLiteral("translate"),
        QStringLiteral("summarize"),       QStringLiteral("ask_document"), QStringLiteral("extract_actions"),
        QStringLiteral("analyse"),         QStringLiteral("explain"),      QStringLiteral("narrative"),
        QStringLiteral("notetaker"),       QStringLiteral("minutes"),      QStringLiteral("decisions"),
        QStringLiteral("action_register"), QStringLiteral("ask_ai"),
    };
    return ids;
}

QList<ContextTool> buildTools()
{
    const ToolCatalogue &catalogue = ToolCatalogue::instance();
    QList<ContextTool> tools;
    for (const QString &id : routerToolIds()) {
        // An id the catalogue lacks stops the program when the table is first built, so a renamed
        // catalogue tool must be renamed here too.
        const CatalogueTool *entry = catalogue.find(id);
        if (!entry)
            qFatal("The context router lists the tool \"%s\", which is not in the tool catalogue", qUtf8Printable(id));
        tools.append({entry->id, entry->contextLabel, entry->category});
    }
    return tools;
}

} // namespace

const QList<ContextTool> &contextTools()
{
    // Never rebuilt after the first call, so references and pointers to its entries stay valid
    // between calls.
    static const QList<ContextTool> tools = buildTools();
    return tools;
}

const ContextTool &contextToolById(const QString &id)
{
    const auto &tools = contextTools();
    for (const auto &tool : tools) {
        if (tool.id == id)
            return tool;
    }
    // For example, "summarise" is not an id here (the table has "summarize"), so it gives
    // "ask_ai".
    return tools.last();
}

QList<QString> contextKindToolIds(const QString &kind)
{
    if (kind == QLatin1StringView("email"))
        return {QStringLiteral("polish"), QStringLiteral("email_reply"), QStringLiteral("shorten"),
                QStringLiteral("change_tone")};
    if (kind == QLatin1StringView("document"))
        return {QStringLiteral("summarize"), QStringLiteral("ask_document"), QStringLiteral("extract_actions")};
    if (kind == QLatin1StringView("table"))
        return {QStringLiteral("analyse"), QStringLiteral("explain"), QStringLiteral("narrative")};
    if (kind == QLatin1StringView("meeting"))
        return {QStringLiteral("notetaker"), QStringLiteral("minutes"), QStringLiteral("decisions"),
                QStringLiteral("action_register")};
    if (kind == QLatin1StringView("fallback"))
        return {QStringLiteral("ask_ai"), QStringLiteral("summarize"), QStringLiteral("polish")};
    // The comparisons are exact, so "Email" with a capital also ends here.
    return {};
}

} // namespace quillory
