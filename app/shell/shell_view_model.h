#pragma once

#include "core/service_registry.h"
#include "shell/floating_shell_state.h"
#include "shell/transform_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class QuilloryApp;
class FloatingShellController;
class TransformController;
class UiPreferencesController;

// The common base of the panels' view models: it reaches the shell, the selection flow and
// the preferences through the app's registry (at the moment it needs them, never cached
// across a rebuild of the registry) and re-announces their changes as `changed()`, so a
// panel's bindings follow every new state.
class ShellViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(quillory::QuilloryApp *app READ app WRITE setApp NOTIFY appChanged)
    // The selection session is being captured, transformed or replaced.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit ShellViewModel(QObject *parent = nullptr);
    ~ShellViewModel() override;

    QuilloryApp *app() const;
    void setApp(QuilloryApp *app);

    bool busy() const;

    // Lets the panel take the keyboard (the floating window normally never has it).
    Q_INVOKABLE void requestKeyboard();

    // Only valid while an app is set.
    ServiceRegistry &registry() const;
    FloatingShellController &shell() const;
    UiPreferencesController &preferences() const;
    const FloatingShellState &shellState() const;
    TransformController &transform() const;
    const TransformState &transformState() const;
    bool attached() const;

signals:
    void appChanged();
    void changed();

protected:
    // Called once an app is set; subclasses watch further state here.
    virtual void onAttached() { }
    // Runs an operation of the shell without blocking the caller; failures are logged.
    void spawn(QCoro::Task<> task, const char *what);

private:
    QPointer<QuilloryApp> m_app;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quillory
