#pragma once

#include "features/context_menu/context_tool.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillory {

// What the floating menu recommends for a captured selection.
struct ContextDecision {
    QString kind; // "email", "document", "table", "meeting" or "fallback"
    QString source; // "rules" when one kind matched, else "fallback"
    QList<ContextTool> tools;
    QString message;

    friend bool operator==(const ContextDecision &, const ContextDecision &) = default;
};

// Where a line typed into the command palette leads.
struct RouteDecision {
    bool matched = false;
    bool needsPermission = false;
    QString message; // empty when matched
    std::optional<ContextTool> tool; // the chosen tool, or "ask_ai" as the way out
    QList<ContextTool> suggestions;

    friend bool operator==(const RouteDecision &, const RouteDecision &) = default;
};

// Recommends tools from the selection text and the facts of its window only; nothing
// else on the screen is read. Missing facts are passed as empty text.
ContextDecision recommendContext(const QString &appKind, const QString &text, const QString &windowTitle);

// Picks one tool for a palette line (a slash command or a plain request), or explains
// why it cannot.
RouteDecision routeCommand(const QString &appKind, bool permissionGranted, const QString &input,
                           const QString &selectionText, const QString &windowTitle);

} // namespace quillory
