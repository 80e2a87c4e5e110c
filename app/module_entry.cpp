// The entry of the application module: the host calls it once, with its window, its QML
// engine and the application side of its messenger.

#include "app.h"
#include "core/log_categories.h"
#include "providers.h"

#include "shell/floating_shell_controller.h"
#include "shell/idle_memory.h"
#include "features/text_capture/selection_session.h"

#include "quillory/channels/module_abi.h"
#include "quillory/channels/trace.h"

#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

void qml_register_types_Quillory();

namespace quillory {

QQuickItem *startModule(QQuickWindow *window, QQmlEngine *engine, channels::BinaryMessenger *messenger)
{
    static bool registered = false;
    if (!registered) {
        qml_register_types_Quillory();
        registered = true;
    }
    // The controls' style, read when the first panel imports the controls (the orb needs none;
    // linking QQuickStyle for this would load the controls' libraries with the orb).
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    engine->addImportPath(QStringLiteral("qrc:/"));

    // The window stays above everything; the host usually made it so already.
    if (!(window->flags() & Qt::WindowStaysOnTopHint))
        window->setFlag(Qt::WindowStaysOnTopHint, true);
    window->setColor(Qt::transparent);

    auto *app = new QuilloryApp(messenger, window);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Quillory/Main.qml")));
    channels::trace("view-compiled");
    QObject *object = component.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(app)}});
    auto *root = qobject_cast<QQuickItem *>(object);
    if (!root) {
        qCCritical(moduleLog, "The application view failed to load:\n%s", qPrintable(component.errorString()));
        delete object;
        delete app;
        return nullptr;
    }
    channels::trace("view-created");
    root->setParent(app);
    root->setParentItem(window->contentItem());
    auto fill = [root, window] { root->setSize(window->size()); };
    fill();
    QObject::connect(window, &QWindow::widthChanged, root, fill);
    QObject::connect(window, &QWindow::heightChanged, root, fill);

    // The floating assistant's first build: the shell controller starts here, subscribes to
    // the host's events and places, registers and shows the window once the preferences
    // are read.
    auto &shell = app->registry().read(floatingShellProvider);

    // What start-up and closed panels freed goes back to the system while the orb rests: the
    // script objects nothing refers to any more first, then the heap.
    auto *idleMemory = new IdleMemoryRelease(app, std::chrono::seconds(3), [engine = QPointer<QQmlEngine>(engine)] {
        if (engine)
            engine->collectGarbage();
        releaseFreedHeap();
    });
    QObject::connect(
        window, &QQuickWindow::frameSwapped, idleMemory, [idleMemory] { idleMemory->rest(); },
        Qt::SingleShotConnection);
    QObject::connect(&shell, &StateNotifier::changed, idleMemory,
                     [idleMemory, &shell] { idleMemory->setResting(shell.state().mode == FloatingUiMode::collapsed); });

    // For the benchmarks: the first frame that shows the menu with a freshly captured
    // selection.
    if (channels::tracing()) {
        auto armed = std::make_shared<bool>(true);
        auto &transform = shell.transform();
        auto menuWithSelection = [&shell, &transform] {
            const SelectionSession &session = transform.state().session;
            return shell.state().mode == FloatingUiMode::expanded && session.context.has_value()
                && session.phase == SelectionPhase::captured;
        };
        // Armed again by any state without it (a new capture, a collapse).
        for (StateNotifier *notifier :
             {static_cast<StateNotifier *>(&shell), static_cast<StateNotifier *>(&transform)}) {
            QObject::connect(notifier, &StateNotifier::changed, app, [armed, menuWithSelection] {
                if (!menuWithSelection())
                    *armed = true;
            });
        }
        QObject::connect(window, &QQuickWindow::frameSwapped, app, [armed, menuWithSelection] {
            if (*armed && menuWithSelection()) {
                *armed = false;
                channels::trace("menu-with-selection");
            }
        });
    }
    return root;
}

} // namespace quillory

extern "C" Q_DECL_EXPORT bool quillory_app_start(QQuickWindow *window, QQmlEngine *engine,
                                                 quillory::channels::BinaryMessenger *messenger)
{
    if (!window || !engine)
        return false;
    try {
        return quillory::startModule(window, engine, messenger) != nullptr;
    } catch (const std::exception &e) {
        qCCritical(quillory::moduleLog, "The application module failed to start: %s", e.what());
        return false;
    }
}
