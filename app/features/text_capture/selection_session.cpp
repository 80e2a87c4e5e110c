/*
 * Derives the next state of a selection session and tells which actions that state allows. A
 * change goes through copyWith, which leaves the current session untouched and returns a new one.
 * The capability tests store nothing: they read the phase, preview and context afresh, and
 * canApplyToSelection combines the native and the paste route.
 */
#include "features/text_capture/selection_session.h"

namespace quillory {

QString toString(SelectionPhase phase)
{
    // Indexed by the enum's numeric value, so the order must match SelectionPhase exactly: preview
    // is 4 and gives "SelectionPhase.preview".
    static const char *const names[] = {"idle",    "capturing", "captured", "transforming",
                                        "preview", "replacing", "replaced", "awaitingPasteApproval",
                                        "copied",  "failed"};
    return QStringLiteral("SelectionPhase.") + QLatin1String(names[static_cast<int>(phase)]);
}

namespace {
template<typename T> std::optional<T> pick(bool clear, std::optional<T> given, const std::optional<T> &current)
{
    if (clear)
        return std::nullopt;
    return given ? std::move(given) : current;
}
} // namespace

SelectionSession SelectionSession::copyWith(Changes c) const
{
    SelectionSession next;
    // Starts from a default session, so a field not assigned here would silently fall back to its
    // default in every copy.
    next.phase = c.phase.value_or(phase);
    next.context = pick(c.clearContext, std::move(c.context), context);
    next.previewText = pick(c.clearPreview, std::move(c.previewText), previewText);
    next.transformNote = pick(c.clearNote, std::move(c.transformNote), transformNote);
    next.errorCode = c.clearError ? std::nullopt : std::move(c.errorCode);
    next.errorMessage = pick(c.clearError, std::move(c.errorMessage), errorMessage);
    // No clear flag exists for the method or the verified mark: once set, they pass from copy to
    // copy until a new value is given.
    next.replaceMethod = c.replaceMethod ? std::move(c.replaceMethod) : replaceMethod;
    next.replaceVerified = c.replaceVerified ? c.replaceVerified : replaceVerified;
    return next;
}

namespace {
bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}
} // namespace

bool SelectionSession::hasSelection() const
{
    return context && !context->text.isEmpty();
}

bool SelectionSession::canCopy() const
{
    // A preview, even an empty one, is what gets copied once it exists.
    if (previewText)
        return !previewText->isEmpty();
    return context && !context->text.isEmpty();
}

bool SelectionSession::wholeSelectionRead() const
{
    return !context || !context->truncated;
}

bool SelectionSession::canReplace() const
{
    // hasSelection must come before the context is dereferenced, since wholeSelectionRead is also
    // true without a context.
    return phase == SelectionPhase::preview && nonEmpty(previewText) && hasSelection() && wholeSelectionRead()
        && context->canNativeReplace && !context->copyOnly();
}

bool SelectionSession::needsPasteApproval() const
{
    if (!wholeSelectionRead())
        return false;
    // Holds here even without a preview or context; canApplyToSelection checks those itself.
    if (phase == SelectionPhase::awaitingPasteApproval)
        return true;
    return phase == SelectionPhase::preview && nonEmpty(previewText) && hasSelection() && !context->canNativeReplace
        && !context->copyOnly();
}

bool SelectionSession::canApplyToSelection() const
{
    // A result made from part of the selection would replace all of it: only Copy is offered.
    return nonEmpty(previewText) && hasSelection() && wholeSelectionRead() && (canReplace() || needsPasteApproval());
}

} // namespace quillory
