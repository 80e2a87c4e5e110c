#include "selection_panel_view_model.h"

#include "features/floating_ui/floating_shell_controller.h"
#include "writing_panel_text.h"

namespace quillory {

SelectionPanelViewModel::SelectionPanelViewModel(const char *pasteHintText, QObject *parent)
    : ShellViewModel(parent), m_pasteHintText(pasteHintText)
{
}

bool SelectionPanelViewModel::hasPreview() const { return attached() && shellState().session.previewText.has_value(); }

QString SelectionPanelViewModel::previewText() const
{
    return attached() ? shellState().session.previewText.value_or(QString()) : QString();
}

QString SelectionPanelViewModel::noteHint() const
{
    return attached() ? writing_panels::noteHint(shellState().session) : QString();
}

QString SelectionPanelViewModel::phaseHint() const
{
    return attached() ? writing_panels::phaseHint(shellState().session) : QString();
}

QString SelectionPanelViewModel::pasteHint() const
{
    return attached() && shellState().session.needsPasteApproval() ? QString::fromLatin1(m_pasteHintText) : QString();
}

QString SelectionPanelViewModel::replaceLabel() const
{
    return attached() && shellState().session.needsPasteApproval() ? QStringLiteral("Confirm paste")
                                                                   : QStringLiteral("Replace");
}

bool SelectionPanelViewModel::replaceEnabled() const
{
    return attached() && !busy() && shellState().session.canApplyToSelection();
}

bool SelectionPanelViewModel::copyEnabled() const { return attached() && !busy() && shellState().session.canCopy(); }

bool SelectionPanelViewModel::retryEnabled() const { return attached() && !busy(); }

void SelectionPanelViewModel::replace()
{
    if (!replaceEnabled())
        return;
    if (shellState().session.needsPasteApproval())
        spawn(shell().confirmPaste(), "paste into the selection");
    else
        spawn(shell().replaceSelection(), "replace of the selection");
}

void SelectionPanelViewModel::copy()
{
    if (copyEnabled())
        spawn(shell().copyPreview(), "copy of the preview");
}

void SelectionPanelViewModel::cancel()
{
    if (attached())
        shell().cancelSelection();
}

} // namespace quillory
