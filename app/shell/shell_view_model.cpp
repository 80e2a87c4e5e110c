/*
 * Ties a panel's view model to the running app. setApp() holds the app weakly, joins the change
 * signals of the shell, the selection flow and the preferences into changed(), and then gives the
 * subclass its turn in onAttached(). The accessors go through the registry at each call and need
 * an app, while attached() and busy() can be asked without one.
 */
#include "shell/shell_view_model.h"

#include "app.h"
#include "core/spawn.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"
#include "features/preferences/ui_preferences_store.h"
#include "features/text_capture/selection_session.h"
#include "core/core_providers.h"
#include "features/preferences/preferences_provider.h"
#include "shell/shell_providers.h"

namespace quillory {

ShellViewModel::ShellViewModel(QObject *parent) : QObject(parent)
{
}

ShellViewModel::~ShellViewModel()
{
    for (const auto &c : m_connections)
        disconnect(c);
}

QuilloryApp *ShellViewModel::app() const
{
    return m_app;
}

bool ShellViewModel::attached() const
{
    // The QPointer turns null when the app is destroyed, so this becomes false without a call to
    // setApp().
    return !m_app.isNull();
}

void ShellViewModel::setApp(QuilloryApp *app)
{
    // Setting the same app again must not connect a second time, or each change would be announced
    // twice.
    if (app == m_app)
        return;
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    // Set before the connects below, since shell(), transform() and preferences() reach their
    // controllers through m_app.
    m_app = app;
    if (app) {
        m_connections << connect(&shell(), &StateNotifier::changed, this, &ShellViewModel::changed);
        m_connections << connect(&transform(), &StateNotifier::changed, this, &ShellViewModel::changed);
        m_connections << connect(&preferences(), &StateNotifier::changed, this, &ShellViewModel::changed);
        onAttached();
    }
    emit appChanged();
    emit changed();
}

ServiceRegistry &ShellViewModel::registry() const
{
    Q_ASSERT(m_app);
    return m_app->registry();
}

FloatingShellController &ShellViewModel::shell() const
{
    return registry().read(floatingShellProvider);
}

UiPreferencesController &ShellViewModel::preferences() const
{
    return registry().read(uiPreferencesProvider);
}

const FloatingShellState &ShellViewModel::shellState() const
{
    return shell().state();
}

TransformController &ShellViewModel::transform() const
{
    return registry().read(transformControllerProvider);
}

const TransformState &ShellViewModel::transformState() const
{
    return transform().state();
}

bool ShellViewModel::busy() const
{
    if (!m_app)
        return false;
    // Waiting for paste approval is not busy; otherwise replaceEnabled() would block the very
    // click that confirms the paste.
    const auto phase = transformState().session.phase;
    return phase == SelectionPhase::capturing || phase == SelectionPhase::transforming
        || phase == SelectionPhase::replacing;
}

void ShellViewModel::requestKeyboard()
{
    if (!m_app)
        return;
    shell().takeKeyboard(true);
}

void ShellViewModel::spawn(QCoro::Task<> task, const char *what)
{
    spawnDetached(this, std::move(task), QString::fromLatin1(what));
}

} // namespace quillory
