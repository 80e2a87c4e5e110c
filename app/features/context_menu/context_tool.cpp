#include "features/context_menu/context_tool.h"

namespace quillory {

const QList<ContextTool> &contextTools()
{
    static const QList<ContextTool> tools{
        {QStringLiteral("polish"), QStringLiteral("Polish"), QStringLiteral("writing")},
        {QStringLiteral("secure_text"), QStringLiteral("Encrypt / Decrypt"), QStringLiteral("writing")},
        {QStringLiteral("email_reply"), QStringLiteral("Reply"), QStringLiteral("email")},
        {QStringLiteral("shorten"), QStringLiteral("Shorten"), QStringLiteral("writing")},
        {QStringLiteral("change_tone"), QStringLiteral("Change Tone"), QStringLiteral("writing")},
        {QStringLiteral("summarize"), QStringLiteral("Summarise"), QStringLiteral("ask")},
        {QStringLiteral("ask_document"), QStringLiteral("Ask Document"), QStringLiteral("documents")},
        {QStringLiteral("extract_actions"), QStringLiteral("Extract Actions"), QStringLiteral("tasks")},
        {QStringLiteral("analyse"), QStringLiteral("Analyse"), QStringLiteral("data")},
        {QStringLiteral("explain"), QStringLiteral("Explain"), QStringLiteral("data")},
        {QStringLiteral("narrative"), QStringLiteral("Convert to Narrative"), QStringLiteral("data")},
        {QStringLiteral("notetaker"), QStringLiteral("Meeting Notetaker"), QStringLiteral("meetings")},
        {QStringLiteral("minutes"), QStringLiteral("Generate Minutes"), QStringLiteral("meetings")},
        {QStringLiteral("decisions"), QStringLiteral("Extract Decisions"), QStringLiteral("meetings")},
        {QStringLiteral("action_register"), QStringLiteral("Action Register"), QStringLiteral("meetings")},
        {QStringLiteral("ask_ai"), QStringLiteral("Ask Quillory"), QStringLiteral("ask")},
    };
    return tools;
}

const ContextTool &contextToolById(const QString &id)
{
    const auto &tools = contextTools();
    for (const auto &tool : tools) {
        if (tool.id == id)
            return tool;
    }
    return tools.last();
}

QList<QString> contextKindToolIds(const QString &kind)
{
    if (kind == QLatin1StringView("email"))
        return {QStringLiteral("polish"), QStringLiteral("email_reply"), QStringLiteral("shorten"),
                QStringLiteral("change_tone")};
    if (kind == QLatin1StringView("document"))
        return {QStringLiteral("summarize"), QStringLiteral("ask_document"),
                QStringLiteral("extract_actions")};
    if (kind == QLatin1StringView("table"))
        return {QStringLiteral("analyse"), QStringLiteral("explain"), QStringLiteral("narrative")};
    if (kind == QLatin1StringView("meeting"))
        return {QStringLiteral("notetaker"), QStringLiteral("minutes"), QStringLiteral("decisions"),
                QStringLiteral("action_register")};
    if (kind == QLatin1StringView("fallback"))
        return {QStringLiteral("ask_ai"), QStringLiteral("summarize"), QStringLiteral("polish")};
    return {};
}

} // namespace quillory
