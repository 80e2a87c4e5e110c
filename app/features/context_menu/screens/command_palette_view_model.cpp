#include "features/context_menu/screens/command_palette_view_model.h"

#include "features/context_menu/context_tool.h"
#include "shell/floating_shell_controller.h"
#include "features/preferences/ui_preferences_store.h"

#include <QVariantMap>

namespace quillory {

namespace {

// The router's tool with exactly this id (contextToolById falls back to "ask_ai").
const ContextTool *routerTool(const QString &id)
{
    for (const ContextTool &tool : contextTools()) {
        if (tool.id == id)
            return &tool;
    }
    return nullptr;
}

QVariantMap label(const QString &section, const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("label")},
            {QStringLiteral("section"), section},
            {QStringLiteral("text"), text}};
}

} // namespace

CommandPaletteViewModel::CommandPaletteViewModel(QObject *parent) : ShellViewModel(parent)
{
    // Shell state and preferences: new selection, personal tools, pins and recent tools.
    connect(this, &ShellViewModel::changed, this, [this] { _recompute(); });
    _recompute();
}

QString CommandPaletteViewModel::commandText(const QString &toolId)
{
    return QStringLiteral("/") + (toolId == u"summarize" ? QStringLiteral("summarise") : toolId);
}

void CommandPaletteViewModel::setInput(const QString &input)
{
    if (input == m_input)
        return;
    m_input = input;
    _recompute(true);
}

void CommandPaletteViewModel::allowPastedContext()
{
    if (m_permissionGranted)
        return;
    m_permissionGranted = true;
    m_note = QString::fromUtf8(allowedNote);
    _recompute(true);
}

void CommandPaletteViewModel::openTool(const QString &id)
{
    if (attached() && !id.isEmpty())
        shell().openContextTool(id);
}

void CommandPaletteViewModel::togglePin(const QString &id)
{
    if (!attached() || !routerTool(id))
        return;
    preferences().pinTool(id, !preferences().state().pinnedTools.contains(id));
}

void CommandPaletteViewModel::back()
{
    if (attached())
        shell().expand();
}

void CommandPaletteViewModel::_reset()
{
    m_input.clear();
    m_permissionGranted = false;
    m_note = QString::fromUtf8(initialNote);
}

void CommandPaletteViewModel::_recompute(bool force)
{
    QStringList pinned, recent;
    QList<PersonalAppSummary> personal;
    QString appKind, text, windowTitle;
    bool announce = force;
    if (attached()) {
        const FloatingShellState &state = shellState();
        // A palette that stays loaded starts over each time it is opened again.
        if (m_lastMode && *m_lastMode != FloatingUiMode::commandPalette
            && state.mode == FloatingUiMode::commandPalette) {
            _reset();
            announce = true;
        }
        m_lastMode = state.mode;
        if (const auto &context = transformState().session.context) {
            appKind = context->appKind;
            text = context->text;
            windowTitle = context->windowTitle;
        }
        personal = state.personalApps;
        pinned = preferences().state().pinnedTools;
        recent = preferences().state().recentTools;
    }

    RouteDecision decision = routeCommand(appKind, m_permissionGranted, m_input, text, windowTitle);

    QVariantList entries;
    auto toolRow = [&](const QString &section, const QString &id) {
        const ContextTool *tool = routerTool(id);
        if (!tool)
            return;
        const bool isPinned = pinned.contains(id);
        entries.append(
            QVariantMap{{QStringLiteral("type"), QStringLiteral("tool")},
                        {QStringLiteral("section"), section},
                        {QStringLiteral("id"), tool->id},
                        {QStringLiteral("title"), tool->label},
                        {QStringLiteral("subtitle"), commandText(tool->id)},
                        {QStringLiteral("pinned"), isPinned},
                        {QStringLiteral("filledPin"), isPinned || section == u"pinned"},
                        {QStringLiteral("pinTip"), isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin")}});
    };

    if (!pinned.isEmpty()) {
        entries.append(label(QStringLiteral("pinned"), QStringLiteral("Pinned")));
        for (const QString &id : pinned)
            toolRow(QStringLiteral("pinned"), id);
    }
    if (!recent.isEmpty()) {
        entries.append(label(QStringLiteral("recent"), QStringLiteral("Recent")));
        for (const QString &id : recent)
            toolRow(QStringLiteral("recent"), id);
    }

    const QString query = m_input.trimmed().toLower();
    if (!query.startsWith(u'/')) {
        QVariantList rows;
        for (const PersonalAppSummary &app : personal) {
            if (!app.enabled || !app.name.toLower().contains(query))
                continue;
            rows.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("personal")},
                                    {QStringLiteral("section"), QStringLiteral("personal")},
                                    {QStringLiteral("id"), app.id},
                                    {QStringLiteral("title"), app.name},
                                    {QStringLiteral("subtitle"), QStringLiteral("My tool")}});
        }
        if (!rows.isEmpty()) {
            entries.append(label(QStringLiteral("personal"), QStringLiteral("My tools")));
            entries.append(rows);
        }
    }

    const QString section = decision.matched ? QStringLiteral("command") : QStringLiteral("suggestions");
    entries.append(label(section, decision.matched ? QStringLiteral("Command") : QStringLiteral("Suggestions")));
    if (decision.tool) {
        toolRow(section, decision.tool->id);
    } else {
        for (const ContextTool &tool : decision.suggestions)
            toolRow(section, tool.id);
    }
    if (!decision.message.isEmpty()) {
        entries.append(
            QVariantMap{{QStringLiteral("type"), QStringLiteral("hint")}, {QStringLiteral("text"), decision.message}});
    }

    if (!announce && decision == m_decision && entries == m_entries)
        return;
    m_decision = std::move(decision);
    m_entries = std::move(entries);
    emit contentChanged();
}

} // namespace quillory
