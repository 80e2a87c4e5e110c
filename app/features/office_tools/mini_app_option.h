#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace quillory {

// One choice of an office tool's mini-app picker (a variant of the tool).
struct MiniAppOption {
    QString id;
    QString label;
    QString description;
    QString icon;

    bool operator==(const MiniAppOption &) const = default;
};

// A mini app that runs against the backend: its picker entry, the label of its main button
// and what that button says while it runs, and the path its request goes to ("" when the
// tool's own request decides).
struct AnalysisTool {
    MiniAppOption option;
    QString buttonLabel;
    QString busyLabel;
    QString path;
};

// One entry of a drop-down (a document type, an export or report format).
struct ChoiceOption {
    QString id;
    QString label;
};

// The records of a drop-down's list model: the roles id and label.
QList<QVariantMap> choiceRecords(const QList<ChoiceOption> &choices);
// The index of the choice with this id, 0 when there is none.
int choiceIndex(const QList<ChoiceOption> &choices, const QString &id);
// Sets `current` to the id at `index`; false when the index is outside the list or the id is
// already the current one.
bool pickChoice(const QList<ChoiceOption> &choices, int index, QString &current);

// The records a picker's list model holds: the roles id, label, description and icon.
QList<QVariantMap> pickerRecords(const QList<AnalysisTool> &tools);

// The tool with this id, or nullptr.
const AnalysisTool *findTool(const QList<AnalysisTool> &tools, const QString &id);

} // namespace quillory
