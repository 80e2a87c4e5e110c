#pragma once

#include <QString>

#include <optional>

namespace quillory {

// A captured selection and the source window it came from, as the host reported it. A later
// replace is checked against these facts by the host.
struct SelectionContext {
    QString text;
    QString hwnd;
    QString controlHwnd;
    int processId = 0;
    QString processName;
    QString windowTitle;
    QString appKind = QStringLiteral("generic");
    QString className;
    QString automationId;
    QString runtimeId;
    QString captureMethod = QStringLiteral("selection");
    QString replaceStrategy = QStringLiteral("none");
    bool canNativeReplace = false;
    int selStart = -1;
    int selEnd = -1;
    bool clipboardRestored = true;

    bool operator==(const SelectionContext &) const = default;
};

// The result of every selection call.
struct SelectionOutcome {
    bool ok = false;
    QString code;
    QString message;
    std::optional<SelectionContext> context;
    std::optional<QString> method;

    bool operator==(const SelectionOutcome &) const = default;
};

} // namespace quillory
