#pragma once

#include <QList>
#include <QString>

namespace quillory {

// A tool the context router can recommend; `category` names the area that opens it
// ("writing", "email", "documents", "data", "tasks", "meetings" or "ask").
struct ContextTool {
    QString id;
    QString label;
    QString category;

    friend bool operator==(const ContextTool &, const ContextTool &) = default;
};

// Every routable tool, in table order.
const QList<ContextTool> &contextTools();

// The tool with that id; the "ask_ai" tool for an unknown id (every id the router uses
// exists).
const ContextTool &contextToolById(const QString &id);

// The recommended tool ids of a context kind ("email", "document", "table", "meeting",
// "fallback"), in order; empty for any other kind.
QList<QString> contextKindToolIds(const QString &kind);

} // namespace quillory
