/*
 * Turns the current selection session into the texts, labels and button states of a panel, worked
 * out from transformState() at each read; only the paste hint text is kept here. The getters test
 * attached() before they touch the session, because the base class reaches it through an app that
 * may be unset. Actions go the other way: replace() and copy() check their own enabled getter,
 * then spawn a coroutine of the transform controller, whose state changes come back as changed()
 * and make the bindings read again.
 */
#include "shell/selection_panel_view_model.h"

#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"
#include "shell/selection_hints.h"

namespace quillory {

// Keeps the pointer, not a copy of the characters: pass a literal or other text that outlives the
// view model.
SelectionPanelViewModel::SelectionPanelViewModel(const char *pasteHintText, QObject *parent)
    : ShellViewModel(parent), m_pasteHintText(pasteHintText)
{
}

bool SelectionPanelViewModel::hasPreview() const
{
    return attached() && transformState().session.previewText.has_value();
}

QString SelectionPanelViewModel::previewText() const
{
    // An empty string can mean no app, no preview or an empty preview; hasPreview() tells the last
    // case apart.
    return attached() ? transformState().session.previewText.value_or(QString()) : QString();
}

QString SelectionPanelViewModel::busyLabelFor(const QString &runningLabel) const
{
    if (attached() && transformState().session.phase == SelectionPhase::capturing)
        return QString::fromLatin1(capturingLabel);
    return runningLabel;
}

bool SelectionPanelViewModel::noModel() const
{
    // Recognised by the note's exact text, so runTransform() and this test must keep sharing the
    // one gatewayNote constant.
    return attached() && transformState().session.transformNote == QString::fromUtf8(TransformController::gatewayNote);
}

QString SelectionPanelViewModel::noteHint() const
{
    return attached() ? selection_hints::noteHint(transformState().session) : QString();
}

QString SelectionPanelViewModel::phaseHint() const
{
    return attached() ? selection_hints::phaseHint(transformState().session) : QString();
}

QString SelectionPanelViewModel::pasteHint() const
{
    if (!attached())
        return {};
    const SelectionSession &session = transformState().session;
    if (session.needsPasteApproval()) {
        // A window that can be written directly but was not, this time: the host says why.
        if (session.phase == SelectionPhase::awaitingPasteApproval && session.context
            && session.context->canNativeReplace && session.errorMessage && !session.errorMessage->isEmpty())
            return *session.errorMessage;
        return QString::fromLatin1(m_pasteHintText);
    }
    // Reached only when no paste waits for approval; the hint appears once there is a preview to
    // copy.
    if (session.context && session.context->copyOnly() && session.previewText)
        return QString::fromLatin1(selection_hints::copyOnlyHint);
    return {};
}

bool SelectionPanelViewModel::replaceOffered() const
{
    // Offered is not enabled: without an app or a context this is true while replaceEnabled() is
    // false.
    return !attached() || !transformState().session.context || !transformState().session.context->copyOnly();
}

QString SelectionPanelViewModel::captureLimitHint() const
{
    return attached() ? selection_hints::captureLimitHint(transformState().session) : QString();
}

QString SelectionPanelViewModel::replaceLabel() const
{
    return attached() && transformState().session.needsPasteApproval() ? QStringLiteral("Confirm paste")
                                                                       : QStringLiteral("Replace");
}

bool SelectionPanelViewModel::replaceEnabled() const
{
    return attached() && !busy() && transformState().session.canApplyToSelection();
}

bool SelectionPanelViewModel::copyEnabled() const
{
    return attached() && !busy() && transformState().session.canCopy();
}

bool SelectionPanelViewModel::retryEnabled() const
{
    return attached() && !busy();
}

void SelectionPanelViewModel::replace()
{
    // Checked again because QML can invoke this whatever the button's enabled state.
    if (!replaceEnabled())
        return;
    if (transformState().session.needsPasteApproval())
        spawn(transform().confirmPaste(), "paste into the selection");
    else
        spawn(transform().replaceSelection(), "replace of the selection");
}

void SelectionPanelViewModel::copy()
{
    if (copyEnabled())
        spawn(transform().copyPreview(), "copy of the preview");
}

void SelectionPanelViewModel::cancel()
{
    // Not held back by busy(), so a run in progress can be cancelled.
    if (attached())
        shell().cancelSelection();
}

} // namespace quillory
