#pragma once

#include "features/context_menu/context_router.h"
#include "shell/floating_shell_state.h"
#include "shell/record_list_model.h"
#include "shell/shell_view_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillory {

// Behind the command palette: routes the typed line on every keystroke and lists pinned,
// recent and personal tools with the matched command or the suggestions.
//
// `entries` is the list as shown, top to bottom. Every row has the roles "key" (its
// identity), "type", "section", "toolId", "title", "subtitle", "filledPin", "pinTip" and
// "text"; by "type":
// - "label": a section title ("text");
// - "tool": a row of the router's tool table ("toolId", "title", "subtitle", the pin roles);
// - "personal": one of the user's tools ("toolId", "title", "subtitle");
// - "hint": the router's message ("text").
// Sections are "pinned", "recent", "personal", then "command" or "suggestions".
//
// The keyboard works the list: `highlighted` is the row Enter opens (the first command row
// after each keystroke), the arrow keys move it over the tool rows, Escape goes back.
class CommandPaletteViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY contentChanged)
    Q_PROPERTY(bool permissionGranted READ permissionGranted NOTIFY contentChanged)
    // The header's subtitle.
    Q_PROPERTY(QString note READ note NOTIFY contentChanged)
    Q_PROPERTY(bool needsPermission READ needsPermission NOTIFY contentChanged)
    Q_PROPERTY(bool matched READ matched NOTIFY contentChanged)
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
    Q_PROPERTY(RecordListModel *entries READ entries CONSTANT)
    // Row of `entries` that Enter opens; -1 when there is none.
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)

public:
    static constexpr const char *initialNote = "Uses the captured selection only. The screen is not read.";
    static constexpr const char *allowedNote = "Pasted context is allowed. The screen is still not captured.";

    explicit CommandPaletteViewModel(QObject *parent = nullptr);

    QString input() const { return m_input; }
    void setInput(const QString &input);
    bool permissionGranted() const { return m_permissionGranted; }
    QString note() const { return m_note; }
    bool needsPermission() const { return m_decision.needsPermission; }
    bool matched() const { return m_decision.matched; }
    QString message() const { return m_decision.message; }
    RecordListModel *entries() const { return m_entryModel; }
    int highlighted() const { return m_highlighted; }
    const RouteDecision &decision() const { return m_decision; }

    // "/" and the id, except "summarize", which reads "/summarise".
    static QString commandText(const QString &toolId);

    // Lets the request read more than the selection (for as long as the palette is open).
    Q_INVOKABLE void allowPastedContext();
    // Opens a router tool or a personal tool, as a chip of the menu would.
    Q_INVOKABLE void openTool(const QString &id);
    // Pins an unpinned tool, unpins a pinned one.
    Q_INVOKABLE void togglePin(const QString &id);
    Q_INVOKABLE void back();
    // Moves the highlight to the next (`step` > 0) or previous tool row, stopping at the ends.
    Q_INVOKABLE void moveHighlight(int step);
    // Opens the highlighted row's tool (Enter); nothing when no row is highlighted.
    Q_INVOKABLE void openHighlighted();

signals:
    void contentChanged();
    void highlightedChanged();
    // The palette was opened (again) and starts over: the screen puts the cursor in the field.
    void opened();

private:
    // Routes again; announces a change when the result differs (always when forced).
    void _recompute(bool force = false);
    void _reset();

    QString m_input;
    bool m_permissionGranted = false;
    QString m_note = QString::fromUtf8(initialNote);
    RouteDecision m_decision;
    RecordListModel *m_entryModel;
    int m_highlighted = -1;
    std::optional<FloatingUiMode> m_lastMode;
};

} // namespace quillory
