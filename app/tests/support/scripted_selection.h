#pragma once

// A selection service for tests: capture answers come from a queue (the last one repeats);
// replace and copy calls are recorded.

#include "features/text_capture/selection_service.h"

#include <QCoroTimer>

#include <deque>
#include <stdexcept>

namespace quillory::testing {

inline SelectionContext contextWith(const QString &text)
{
    SelectionContext context;
    context.text = text;
    context.hwnd = QStringLiteral("42");
    return context;
}

// Capture answers come from a queue (the last one repeats); replace and copy are recorded.
class ScriptedSelection : public SelectionService {
public:
    std::deque<SelectionOutcome> captures{
        SelectionOutcome::fail(QStringLiteral("empty_selection"), QStringLiteral("Nothing is selected."))};
    SelectionOutcome replaceAnswer = SelectionOutcome::success(std::nullopt, QStringLiteral("atspi_editable"));
    // Native replace impossible: only an approved paste succeeds.
    bool pasteOnly = false;
    SelectionOutcome copyAnswer = SelectionOutcome::success();
    // The host program has no implementation of the call.
    bool throws = false;
    int captureDelayMs = 0;

    int captureCount = 0;
    struct Replace {
        SelectionContext context;
        QString text;
        bool allowPaste;
    };
    QList<Replace> replaces;
    QStringList copies;

    void selectText(const QString &text) { captures = {SelectionOutcome::success(contextWith(text))}; }
    void selectNothing()
    {
        captures = {SelectionOutcome::fail(QStringLiteral("empty_selection"), QStringLiteral("Nothing is selected."))};
    }

    QCoro::Task<SelectionOutcome> capture() override
    {
        ++captureCount;
        if (captureDelayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(captureDelayMs));
        if (throws)
            throw std::runtime_error("captureSelection is not implemented");
        SelectionOutcome next = captures.front();
        if (captures.size() > 1)
            captures.pop_front();
        co_return next;
    }
    QCoro::Task<SelectionOutcome> copyText(QString text) override
    {
        if (throws)
            throw std::runtime_error("copyText is not implemented");
        copies << text;
        co_return copyAnswer;
    }
    QCoro::Task<SelectionOutcome> replace(SelectionContext context, QString replacement, bool allowPaste) override
    {
        Replace call;
        call.context = context;
        call.text = replacement;
        call.allowPaste = allowPaste;
        replaces.append(call);
        if (pasteOnly && !allowPaste)
            co_return SelectionOutcome::fail(QStringLiteral("paste_required"),
                                             QStringLiteral("This window needs a paste."));
        co_return replaceAnswer;
    }
};

} // namespace quillory::testing
