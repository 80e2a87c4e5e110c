#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace quillory {

// One drop-down of a writing tool; `key` is the input name the backend receives.
struct WritingOption {
    QString key;
    QString label;
    QList<QString> choices;
    QString defaultValue;

    friend bool operator==(const WritingOption &, const WritingOption &) = default;
};

struct WritingTool {
    QString id;
    QString label;
    QString description;
    QList<WritingOption> options;

    friend bool operator==(const WritingTool &, const WritingTool &) = default;
};

// The writing tools in display order.
const QList<WritingTool> &writingTools();

// The first tool with that id; the "proofread" tool when none has it.
const WritingTool &writingToolById(const QString &id);

// key → default value for every option of the tool; empty for tools without options.
// Every tool's option keys are in alphabetical order already, so the map iterates in
// option order.
QMap<QString, QString> defaultOptionsFor(const WritingTool &tool);

// Name of the icon the tool picker shows for a tool; views map these names to glyphs.
// Unknown ids get the pencil.
QString writingToolIcon(const QString &id);

} // namespace quillory
