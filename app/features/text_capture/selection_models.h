#pragma once

#include "quillory/channels/value.h"

#include <QString>

#include <optional>

namespace quillory {

// A captured selection and the source window it came from, as the host reported it. A later
// replace is checked against these facts by the host. Only fromMap builds one: the
// application never makes up a source window.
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
    // The selection was longer than the host reads: `text` is only its beginning, so it
    // must not replace the whole selection.
    bool truncated = false;

    // The result can only be copied: the source is a terminal, where nothing is typed.
    bool copyOnly() const { return replaceStrategy == QLatin1String("copy_only"); }

    // Reads a host reply: a missing or null key takes its default, any other value its text
    // form (so a numeric "hwnd" becomes decimal text).
    static SelectionContext fromMap(const channels::Value &map);

    // The sixteen channel keys in their fixed order, sent back with "replaceSelection".
    channels::Value toChannelMap() const;

    // "Title (process)", else the process name, else the kind of application.
    QString sourceLabel() const;
    // What screens show of the source: the document's short name and the application,
    // "notes.txt — Mousepad". A path in the title is cut to its file name, an editor's
    // unsaved mark is dropped and the application is named once.
    QString displaySource() const;

    // An integer stays as it is; anything else is parsed from its text form, else fallback.
    // A double such as 3.0 has the text "3.0" and therefore gives the fallback.
    static int _asInt(const channels::Value &value, int fallback = 0);

    bool operator==(const SelectionContext &) const = default;
};

// The result of every selection call.
struct SelectionOutcome {
    bool ok = false;
    QString code;
    QString message;
    std::optional<SelectionContext> context;
    std::optional<QString> method;
    // Whether the written text was seen in the document afterwards; absent when the reply
    // does not say.
    std::optional<bool> verified;

    static SelectionOutcome success(std::optional<SelectionContext> context = std::nullopt,
                                    std::optional<QString> method = std::nullopt);
    static SelectionOutcome fail(QString code, QString message);
    // A reply map of the selection channel. A present "method" or "replaceStrategy" that is
    // not text throws std::invalid_argument.
    static SelectionOutcome fromMap(const channels::Value &map);

    bool operator==(const SelectionOutcome &) const = default;
};

// The text form of a channel value: strings as they are, numbers in decimal (a double keeps
// its fraction, 3.0 reads "3.0"), booleans as "true"/"false", null as "null".
QString channelValueText(const channels::Value &value);

} // namespace quillory
