#include "shell/keyboard.h"

#include "app.h"
#include "shell/floating_shell_controller.h"
#include "shell/shell_providers.h"
#include "shell/theme.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace quillory {

namespace {

FloatingShellController *shellOf(QuilloryApp *app)
{
    return app ? &app->registry().read(floatingShellProvider) : nullptr;
}

// Text inputs of Qt Quick answer input-method queries; other items (buttons) do not.
bool takesText(QQuickItem *item)
{
    return item && item->flags().testFlag(QQuickItem::ItemAcceptsInputMethod);
}

} // namespace

Keyboard::Keyboard(QObject *parent) : QObject(parent)
{
}

void Keyboard::takeForTyping()
{
    if (FloatingShellController *shell = shellOf(Theme::currentApp()))
        shell->takeKeyboard(true);
}

void Keyboard::fieldLeft(QObject *field)
{
    auto *item = qobject_cast<QQuickItem *>(field);
    QPointer<QQuickWindow> window = item ? item->window() : nullptr;
    QPointer<QuilloryApp> app = Theme::currentApp();
    FloatingShellController *shell = shellOf(app);
    if (!shell)
        return;
    const quint64 requests = shell->keyboardRequests();
    // Focus moves in two steps (out of one field, into the next): look once it has settled.
    QTimer::singleShot(0, this, [window, app, requests] {
        if (window && takesText(window->activeFocusItem()))
            return;
        // When the user clicked into another window, the host keeps the keyboard where it is.
        FloatingShellController *shell = shellOf(app);
        if (shell && shell->keyboardTaken() && shell->keyboardRequests() == requests)
            shell->handKeyboardBack();
    });
}

} // namespace quillory
