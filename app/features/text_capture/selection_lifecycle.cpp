/*
 * Computes the next selection session for each step of capturing, transforming, replacing and
 * copying. Each function takes the current session and returns a changed copy, so a step takes
 * effect only when the caller stores the result. Fields that a step does not name carry over,
 * which is why dropping an old value takes an explicit clear flag. Capture and replace outcomes
 * from the host are mapped here to a phase, an error code and a message.
 */
#include "features/text_capture/selection_lifecycle.h"

namespace quillory {

using Phase = SelectionPhase;

SelectionSession SelectionLifecycle::beginCapture(const SelectionSession &s)
{
    // The old context is not cleared yet; applyCapture replaces or drops it once the outcome is
    // known.
    return s.copyWith({.phase = Phase::capturing, .clearPreview = true, .clearNote = true, .clearError = true});
}

SelectionSession SelectionLifecycle::applyCapture(const SelectionSession &s, const SelectionOutcome &outcome)
{
    // Success needs all three: the ok flag, a context and text in it. An ok outcome with empty
    // text ends as failed with "empty_selection", whereas a failure with its own code keeps that
    // code.
    if (outcome.ok && outcome.context && !outcome.context->text.isEmpty()) {
        return s.copyWith({.phase = Phase::captured,
                           .context = outcome.context,
                           .clearPreview = true,
                           .clearNote = true,
                           .clearError = true});
    }
    // A success without text is still "nothing selected" to the user.
    const QString code =
        (outcome.ok || outcome.code.isEmpty()) ? QString::fromLatin1(emptySelectionCode) : outcome.code;
    const QString message = outcome.message.isEmpty() ? QString::fromLatin1(emptySelectionMessage) : outcome.message;
    // A context that came without text is still stored. Only when the outcome has none is the old
    // one cleared, so a failed capture does not leave the previous selection behind.
    return s.copyWith({.phase = Phase::failed,
                       .context = outcome.context,
                       .errorCode = code,
                       .errorMessage = message,
                       .clearContext = !outcome.context.has_value(),
                       .clearPreview = true});
}

SelectionSession SelectionLifecycle::beginTransform(const SelectionSession &s)
{
    return s.copyWith({.phase = Phase::transforming, .clearError = true});
}

SelectionSession SelectionLifecycle::applyPreview(const SelectionSession &s, const QString &text,
                                                  std::optional<QString> note)
{
    // Without a new note the clear flag is set, otherwise the note of an earlier preview would
    // stay beside the new text.
    const bool hasNote = note.has_value();
    return s.copyWith({.phase = Phase::preview,
                       .previewText = text,
                       .transformNote = std::move(note),
                       .clearNote = !hasNote,
                       .clearError = true});
}

SelectionSession SelectionLifecycle::fail(const SelectionSession &s, const QString &code, const QString &message)
{
    // Context and preview are left alone, so they are still there after the error.
    return s.copyWith({.phase = Phase::failed, .errorCode = code, .errorMessage = message});
}

SelectionSession SelectionLifecycle::beginReplace(const SelectionSession &s)
{
    return s.copyWith({.phase = Phase::replacing, .clearError = true});
}

SelectionSession SelectionLifecycle::applyReplace(const SelectionSession &s, const SelectionOutcome &outcome)
{
    // Tested before ok, so this code leads to the approval phase whichever way the flag is set.
    if (outcome.code == QLatin1String(pasteRequiredCode)) {
        return s.copyWith({.phase = Phase::awaitingPasteApproval,
                           .errorCode = QString::fromLatin1(pasteRequiredCode),
                           .errorMessage = outcome.message});
    }
    if (outcome.ok) {
        // A paste is only known to have landed when the host saw it in the document.
        const bool paste = outcome.method == QLatin1String("clipboard_paste");
        // An explicit answer from the host wins. Without one, "clipboard_paste" counts as
        // unverified and any other method, or none, as verified.
        return s.copyWith({.phase = Phase::replaced,
                           .replaceMethod = outcome.method,
                           .replaceVerified = outcome.verified.value_or(!paste),
                           .clearError = true});
    }
    // Code and message are passed on as they came, without the defaults that applyCapture fills
    // in.
    return s.copyWith({.phase = Phase::failed, .errorCode = outcome.code, .errorMessage = outcome.message});
}

SelectionSession SelectionLifecycle::copied(const SelectionSession &s)
{
    return s.copyWith({.phase = Phase::copied, .clearError = true});
}

} // namespace quillory
