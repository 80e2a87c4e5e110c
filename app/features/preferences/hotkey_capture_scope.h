#pragma once

#include "features/preferences/hotkey_binding.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillory {

// Wraps the whole assistant view while the settings panel waits for a new shortcut. While
// active it takes the keyboard focus and turns each key press into a HotkeyBinding: a
// binding goes to the callback and the event is consumed; Escape ends the capture through
// the cancel callback (the old shortcut stays); any other key is left to the rest of the
// view. Inactive, it adds nothing.
class HotkeyCaptureScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit HotkeyCaptureScope(QQuickItem *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);

    // Receives each new binding (the shell's assignHotkey).
    void setOnBinding(std::function<void(const HotkeyBinding &)> onBinding) { m_onBinding = std::move(onBinding); }
    // Runs when Escape ends the capture without a new binding.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    // True when the event became a binding, or cancelled the capture, and was consumed.
    bool handleKeyEvent(QKeyEvent *event);

signals:
    void activeChanged();
    // A binding was taken; display is its text, for example "Ctrl+Shift+K".
    void bindingCaptured(const QString &display);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Lets the scope sit in front of an object that is not one of its children.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_active = false;
    std::function<void(const HotkeyBinding &)> m_onBinding;
    std::function<void()> m_onCancel;
};

} // namespace quillory
