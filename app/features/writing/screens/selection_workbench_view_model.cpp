/*
 * Derives what the view shows from the shell and transform state each time a getter is read, with
 * neutral fallbacks while nothing is attached. The getters hold no copy of that state, so they
 * follow the base class's changed signal. The Ask prompt is the exception: onAttached,
 * _onShellChanged and setAskPrompt share m_lastAskPrompt, the last value the field is known to
 * show, to decide whether askPromptChanged is due. The actions do nothing while detached, and run
 * and retry start their coroutines through spawn without waiting for them.
 */
#include "selection_workbench_view_model.h"

#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"
#include "shell/selection_hints.h"

namespace quillory {

SelectionWorkbenchViewModel::SelectionWorkbenchViewModel(QObject *parent)
    : SelectionPanelViewModel(pasteHintText, parent)
{
}

void SelectionWorkbenchViewModel::onAttached()
{
    // Drops the connection of an earlier attachment; otherwise a second attachment would run the
    // slot twice for one signal.
    disconnect(m_shellConnection);
    m_lastAskPrompt = transformState().askPrompt;
    m_shellConnection = connect(&transform(), &TransformController::askPromptChanged, this,
                                &SelectionWorkbenchViewModel::_onShellChanged);
    emit askPromptChanged();
}

void SelectionWorkbenchViewModel::_onShellChanged()
{
    if (!attached() || transformState().askPrompt == m_lastAskPrompt)
        return;
    m_lastAskPrompt = transformState().askPrompt;
    emit askPromptChanged();
}

void SelectionWorkbenchViewModel::setTitleOverride(const QString &title)
{
    if (title == m_titleOverride)
        return;
    m_titleOverride = title;
    emit changed();
}

// The first title that applies wins: the override, then a non-empty result title, then the label
// of the open category, then "Selection". An override works even while detached, because it is
// tested before attached().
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
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added category. The return after the switch covers values outside the enum.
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
    // The session's context is dereferenced only after hasSelection() has confirmed both the
    // attachment and a selection.
    return hasSelection() ? transformState().session.context->displaySource()
                          : QStringLiteral("No captured selection yet");
}

bool SelectionWorkbenchViewModel::hasSelection() const
{
    return attached() && transformState().session.hasSelection();
}

QString SelectionWorkbenchViewModel::selectionText() const
{
    return attached() ? selection_hints::selectionText(transformState().session) : QString();
}

bool SelectionWorkbenchViewModel::askVisible() const
{
    // With no category open, the empty optional compares unequal to askAi, so the field stays
    // hidden without a separate test.
    return attached() && shellState().selectedCategory == AssistantCategory::askAi;
}

QString SelectionWorkbenchViewModel::askPrompt() const
{
    return attached() ? transformState().askPrompt : QString();
}

QString SelectionWorkbenchViewModel::runLabel() const
{
    const bool outline = attached() && shellState().selectedCategory == AssistantCategory::presentations;
    return outline ? QStringLiteral("Create outline") : QStringLiteral("Get answer");
}

QString SelectionWorkbenchViewModel::busyLabel() const
{
    const bool outline = attached() && shellState().selectedCategory == AssistantCategory::presentations;
    return busyLabelFor(outline ? QStringLiteral("Drafting outline") : QStringLiteral("Looking that up"));
}

QString SelectionWorkbenchViewModel::errorHint() const
{
    // Every failure shows here, a missing selection too: this panel has no box that asks.
    return attached() ? transformState().session.errorMessage.value_or(QString()) : QString();
}

void SelectionWorkbenchViewModel::setAskPrompt(const QString &text)
{
    if (!attached() || text == transformState().askPrompt)
        return;
    // The field already shows this text: no echo back to it.
    m_lastAskPrompt = text;
    // This call must come after m_lastAskPrompt is updated. If the controller signals during the
    // call, _onShellChanged then finds both texts equal and emits nothing, so the cursor in the
    // field is not disturbed.
    transform().setAskPrompt(text);
}

void SelectionWorkbenchViewModel::run()
{
    if (attached() && !busy())
        spawn(transform().submitAskPreview(), "workbench run");
}

void SelectionWorkbenchViewModel::retry()
{
    if (retryEnabled())
        spawn(transform().retryCapture(), "capture retry");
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
