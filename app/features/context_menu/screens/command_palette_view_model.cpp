/*
 * Turns the shell state, the preferences and the typed line into the rows of the command palette,
 * and passes the user's actions on those rows to the shell and the preferences. Typing and
 * granting permission call _recompute directly, while shell and preference changes reach it
 * through the changed signal. Each pass routes the line, rebuilds the whole list and stays silent
 * if nothing differs and no announcement is due. The highlight is an index into that list, so it
 * is settled in the same pass. Input, permission and note last for one opening of the palette.
 */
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
    // Null lets callers drop or refuse an unknown id instead of acting on "ask_ai" in its place.
    return nullptr;
}

// A row of the list with every role present (QML reads each one), identified by `key`.
QVariantMap record(const QString &key, const QString &type, const QString &section)
{
    return {{QStringLiteral("key"), key},         {QStringLiteral("type"), type},
            {QStringLiteral("section"), section}, {QStringLiteral("toolId"), QString()},
            {QStringLiteral("title"), QString()}, {QStringLiteral("subtitle"), QString()},
            {QStringLiteral("filledPin"), false}, {QStringLiteral("pinTip"), QString()},
            {QStringLiteral("text"), QString()}};
}

QVariantMap label(const QString &section, const QString &text)
{
    // A section has one title at most, so its name is enough to make the key unique, as in
    // "label:recent".
    QVariantMap entry = record(QStringLiteral("label:") + section, QStringLiteral("label"), section);
    entry.insert(QStringLiteral("text"), text);
    return entry;
}

bool isToolRow(const QVariantMap &entry)
{
    const QString type = entry.value(QStringLiteral("type")).toString();
    return type == u"tool" || type == u"personal";
}

// The first tool row of the last section (the command or the suggestions), else -1.
int defaultHighlight(const QList<QVariantMap> &entries)
{
    // The command or suggestions title is appended after the other titles, so the last label marks
    // where that section starts. With rows label, tool, tool, label, tool, hint, lastLabel ends as
    // 3 and the result is row 4.
    int lastLabel = -1;
    for (int row = 0; row < entries.size(); ++row) {
        if (entries[row].value(QStringLiteral("type")).toString() == u"label")
            lastLabel = row;
    }
    for (int row = lastLabel + 1; row < entries.size(); ++row) {
        if (isToolRow(entries[row]))
            return row;
    }
    return -1;
}

} // namespace

CommandPaletteViewModel::CommandPaletteViewModel(QObject *parent)
    : ShellViewModel(parent),
      m_entryModel(new RecordListModel(
          {"key", "type", "section", "toolId", "title", "subtitle", "filledPin", "pinTip", "text"}, "key", this))
{
    // Shell state and preferences: new selection, personal tools, pins and recent tools.
    connect(this, &ShellViewModel::changed, this, [this] { _recompute(); });
    // Fills the list before any signal arrives. While the model is not attached, the router gets
    // empty facts and the list has no pinned, recent or personal rows.
    _recompute();
}

QString CommandPaletteViewModel::commandText(const QString &toolId)
{
    // The palette shows the British spelling for this one tool, while its id stays "summarize"
    // everywhere else. The result is display text and should not be used as an id.
    return QStringLiteral("/") + (toolId == u"summarize" ? QStringLiteral("summarise") : toolId);
}

void CommandPaletteViewModel::setInput(const QString &input)
{
    if (input == m_input)
        return;
    m_input = input;
    // Forced because contentChanged also notifies `input`: the text has changed even if the rows
    // have not. Forcing also puts the highlight back on its default row.
    _recompute(true);
}

void CommandPaletteViewModel::allowPastedContext()
{
    if (m_permissionGranted)
        return;
    // Stays granted until _reset withdraws it at the next opening; nothing else here sets it back.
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
    // Personal tools are not in the router's table, so their ids are refused here and cannot be
    // pinned.
    if (!attached() || !routerTool(id))
        return;
    // The rows are not touched here; the new pin state shows up when the changed signal triggers a
    // rebuild.
    preferences().pinTool(id, !preferences().state().pinnedTools.contains(id));
}

void CommandPaletteViewModel::back()
{
    if (attached())
        shell().expand();
}

void CommandPaletteViewModel::moveHighlight(int step)
{
    if (step == 0)
        return;
    const int direction = step > 0 ? 1 : -1;
    const QList<QVariantMap> &entries = m_entryModel->records();
    // Labels and the hint are stepped over. With no tool row further on, the loop runs out and the
    // highlight stays where it is. From -1, a step down starts at row 0 and a step up finds
    // nothing.
    for (int row = m_highlighted + direction; row >= 0 && row < entries.size(); row += direction) {
        if (isToolRow(entries[row])) {
            m_highlighted = row;
            emit highlightedChanged();
            return;
        }
    }
}

void CommandPaletteViewModel::openHighlighted()
{
    openTool(m_entryModel->get(m_highlighted).value(QStringLiteral("toolId")).toString());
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
    // Set when listeners must be told even if the decision and the rows come out equal.
    bool announce = force;
    bool reopened = false;
    if (attached()) {
        const FloatingShellState &state = shellState();
        // A palette that stays loaded starts over each time it is opened again.
        if (m_lastMode && *m_lastMode != FloatingUiMode::commandPalette
            && state.mode == FloatingUiMode::commandPalette) {
            // Has to happen before the line is routed below, so that the old text and permission
            // do not affect the new opening. The first pass has no earlier mode and skips this, as
            // the members still hold their initial values.
            _reset();
            announce = true;
            reopened = true;
        }
        // Stored after the comparison above, which needs the previous mode. Going from the palette
        // to another mode and back resets on the return, provided a pass ran in between.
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

    QList<QVariantMap> entries;
    auto toolRow = [&](const QString &section, const QString &id) {
        const ContextTool *tool = routerTool(id);
        // Pinned and recent ids come from stored preferences, so one that is not in the router's
        // table simply gets no row.
        if (!tool)
            return;
        const bool isPinned = pinned.contains(id);
        // The section is part of the key because a tool can be listed more than once, for example
        // as "pinned:polish" and "recent:polish".
        QVariantMap entry = record(section + u':' + tool->id, QStringLiteral("tool"), section);
        entry.insert(QStringLiteral("toolId"), tool->id);
        entry.insert(QStringLiteral("title"), tool->label);
        entry.insert(QStringLiteral("subtitle"), commandText(tool->id));
        entry.insert(QStringLiteral("filledPin"), isPinned || section == u"pinned");
        entry.insert(QStringLiteral("pinTip"), isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
        entries.append(entry);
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
    // A leading slash addresses the router's commands, so personal tools are left out. Otherwise
    // they are filtered by name, ignoring case, and an empty query matches all the enabled ones.
    if (!query.startsWith(u'/')) {
        QList<QVariantMap> rows;
        for (const PersonalAppSummary &app : personal) {
            if (!app.enabled || !app.name.toLower().contains(query))
                continue;
            QVariantMap entry =
                record(QStringLiteral("personal:") + app.id, QStringLiteral("personal"), QStringLiteral("personal"));
            entry.insert(QStringLiteral("toolId"), app.id);
            entry.insert(QStringLiteral("title"), app.name);
            entry.insert(QStringLiteral("subtitle"), QStringLiteral("My tool"));
            rows.append(entry);
        }
        // The rows are collected first so that the title appears only when at least one tool
        // matched.
        if (!rows.isEmpty()) {
            entries.append(label(QStringLiteral("personal"), QStringLiteral("My tools")));
            entries.append(rows);
        }
    }

    const QString section = decision.matched ? QStringLiteral("command") : QStringLiteral("suggestions");
    entries.append(label(section, decision.matched ? QStringLiteral("Command") : QStringLiteral("Suggestions")));
    // A tool can be set without a match, as with "ask_ai" offered as the way out. It then stands
    // alone under "Suggestions" and the suggestion list is not shown.
    if (decision.tool) {
        toolRow(section, decision.tool->id);
    } else {
        for (const ContextTool &tool : decision.suggestions)
            toolRow(section, tool.id);
    }
    if (!decision.message.isEmpty()) {
        QVariantMap hint = record(QStringLiteral("hint"), QStringLiteral("hint"), QString());
        hint.insert(QStringLiteral("text"), decision.message);
        entries.append(hint);
    }

    // Compared before setRecords replaces the old rows.
    const bool sameEntries = entries == m_entryModel->records();
    // Shell changes that do not affect the palette end here, so the view is not refreshed and the
    // highlight does not jump.
    if (!announce && decision == m_decision && sameEntries)
        return;
    // An index means nothing once the rows differ, so it is kept only for an unchanged list. It is
    // worked out before `entries` is moved into the model.
    const int highlight = sameEntries && !force ? m_highlighted : defaultHighlight(entries);
    m_decision = std::move(decision);
    m_entryModel->setRecords(std::move(entries));
    emit contentChanged();
    if (highlight != m_highlighted) {
        m_highlighted = highlight;
        emit highlightedChanged();
    }
    // Sent last, so that a handler finds the cleared input, the new rows and the settled
    // highlight.
    if (reopened)
        emit opened();
}

} // namespace quillory
