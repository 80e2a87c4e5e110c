#include "selection_workbench_view_model.h"

#include "features/floating_ui/floating_shell_controller.h"
#include "writing_panel_text.h"

namespace quillory {

SelectionWorkbenchViewModel::SelectionWorkbenchViewModel(QObject *parent)
    : SelectionPanelViewModel(pasteHintText, parent)
{
}

void SelectionWorkbenchViewModel::onAttached()
{
    disconnect(m_shellConnection);
    m_lastAskPrompt = shellState().askPrompt;
    m_shellConnection = connect(&shell(), &StateNotifier::changed, this, &SelectionWorkbenchViewModel::_onShellChanged);
    emit askPromptChanged();
}

void SelectionWorkbenchViewModel::_onShellChanged()
{
    if (!attached() || shellState().askPrompt == m_lastAskPrompt)
        return;
    m_lastAskPrompt = shellState().askPrompt;
    emit askPromptChanged();
}

void SelectionWorkbenchViewModel::setTitleOverride(const QString &title)
{
    if (title == m_titleOverride)
        return;
    m_titleOverride = title;
    emit changed();
}

QString SelectionWorkbenchViewModel::title() const
{
    if (!m_titleOverride.isEmpty())
        return m_titleOverride;
    if (!attached())
        return QStringLiteral("Selection");
    const FloatingShellState &state = shellState();
    if (state.resultTitle && !state.resultTitle->isEmpty())
        return *state.resultTitle;
    if (state.selectedCategory)
        return infoFor(*state.selectedCategory).label;
    return QStringLiteral("Selection");
}

QString SelectionWorkbenchViewModel::iconFor(AssistantCategory category)
{
    switch (category) {
    case AssistantCategory::writing:
        return QStringLiteral("edit");
    case AssistantCategory::documents:
        return QStringLiteral("document");
    case AssistantCategory::email:
        return QStringLiteral("email");
    case AssistantCategory::meetings:
        return QStringLiteral("meeting");
    case AssistantCategory::data:
        return QStringLiteral("data");
    case AssistantCategory::tasks:
        return QStringLiteral("tasks");
    case AssistantCategory::presentations:
        return QStringLiteral("slides");
    case AssistantCategory::askAi:
        return QStringLiteral("ask");
    }
    return QString::fromLatin1(headerFallbackIcon);
}

QString SelectionWorkbenchViewModel::headerIcon() const
{
    if (!attached() || !shellState().selectedCategory)
        return QString::fromLatin1(headerFallbackIcon);
    return iconFor(*shellState().selectedCategory);
}

QString SelectionWorkbenchViewModel::subtitle() const
{
    return hasSelection() ? shellState().session.context->sourceLabel() : QStringLiteral("No captured selection yet");
}

bool SelectionWorkbenchViewModel::hasSelection() const { return attached() && shellState().session.hasSelection(); }

QString SelectionWorkbenchViewModel::selectionText() const
{
    return attached() ? writing_panels::selectionText(shellState().session) : QString();
}

bool SelectionWorkbenchViewModel::askVisible() const
{
    return attached() && shellState().selectedCategory == AssistantCategory::askAi;
}

QString SelectionWorkbenchViewModel::askPrompt() const { return attached() ? shellState().askPrompt : QString(); }

QString SelectionWorkbenchViewModel::runLabel() const
{
    const bool outline = attached() && shellState().selectedCategory == AssistantCategory::presentations;
    return outline ? QStringLiteral("Create outline") : QStringLiteral("Get answer");
}

QString SelectionWorkbenchViewModel::busyLabel() const
{
    const bool outline = attached() && shellState().selectedCategory == AssistantCategory::presentations;
    return outline ? QStringLiteral("Drafting outline") : QStringLiteral("Looking that up");
}

QString SelectionWorkbenchViewModel::errorHint() const
{
    // Every failure shows here, a missing selection too: this panel has no box that asks.
    return attached() ? shellState().session.errorMessage.value_or(QString()) : QString();
}

void SelectionWorkbenchViewModel::setAskPrompt(const QString &text)
{
    if (!attached() || text == shellState().askPrompt)
        return;
    // The field already shows this text: no echo back to it.
    m_lastAskPrompt = text;
    shell().setAskPrompt(text);
}

void SelectionWorkbenchViewModel::run()
{
    if (attached() && !busy())
        spawn(shell().submitAskPreview(), "workbench run");
}

void SelectionWorkbenchViewModel::retry()
{
    if (retryEnabled())
        spawn(shell().retryCapture(), "capture retry");
}

void SelectionWorkbenchViewModel::back()
{
    if (!attached())
        return;
    // Standing in for the catalog lab, which belongs to settings.
    if (shellState().mode == FloatingUiMode::catalogLab)
        shell().openSettings();
    else
        shell().expand();
}

} // namespace quillory
