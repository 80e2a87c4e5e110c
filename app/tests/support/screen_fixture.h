#pragma once

// Loads one screen of the module on the offscreen platform, over a QuilloryApp whose
// host-bound entries are test doubles: the fake window host, a scripted selection service, a
// preferences file in a temporary folder and a backend client pointed at a scripted local
// HTTP server. Controls are found by their object names and driven with real mouse and key
// events.

#include "app.h"
#include "core/window/fake_windows_host.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"
#include "providers.h"

#include "core/api/api_provider.h"
#include "support/memory_secret_store.h"
#include "support/scripted_backend.h"
#include "support/scripted_selection.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

void qml_register_types_Quillory();

namespace quillory::testing {

class ScreenFixture {
public:
    explicit ScreenFixture(QSize windowSize = QSize(420, 700))
    {
        static bool registered = false;
        if (!registered) {
            qml_register_types_Quillory();
            registered = true;
        }
        // The preferences store writes here, never to the user's own settings.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());

        app = std::make_unique<QuilloryApp>();
        app->setExitHandler([this](int code) { exitCode = code; });
        auto &r = app->registry();
        r.overrideWithValue<WindowsHost>(windowsHostProvider, host);
        r.overrideWithValue<SelectionService>(selectionServiceProvider, selection);
        r.overrideWith<AppConfig>(appConfigProvider, [this](ServiceRegistry &) {
            return std::make_shared<AppConfig>(AppConfig{backend.baseUrl(), QStringLiteral("quillory-desktop")});
        });
        // No token from the environment or the user's own secret store.
        r.overrideWith<BackendToken>(backendTokenProvider, [](ServiceRegistry &) {
            return std::make_shared<BackendToken>(std::make_shared<MemorySecretStore>(), QString());
        });

        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(windowSize);
        window.setColor(Qt::transparent);
    }

    ~ScreenFixture()
    {
        delete root;
        root = nullptr;
        app->registry().disposeAll();
    }

    FloatingShellController &shell() { return app->registry().read(floatingShellProvider); }
    TransformController &transform() { return app->registry().read(transformControllerProvider); }

    // Creates the named QML type of the module ("WritingPreview", "FloatingAssistant", ...)
    // with `app` and the given properties, shows it filling the window, and waits for the
    // shell to finish starting.
    QQuickItem *load(const QString &type, QVariantMap properties = {})
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillory/%1.qml").arg(type)));
        return _create(component, std::move(properties), true);
    }

    // Creates an item from QML source (which imports Quillory itself): a shared block that
    // takes no app, or (`withApp`) a panel placed inside a scene of the test's making.
    QQuickItem *loadSource(const QByteArray &qml, bool withApp = false)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/Quillory/TestItem.qml")));
        return _create(component, {}, withApp);
    }

    QQuickItem *_create(QQmlComponent &component, QVariantMap properties, bool withApp)
    {
        if (component.isLoading())
            (void)QTest::qWaitFor([&] { return !component.isLoading(); }, 5000);
        if (component.isError()) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        if (withApp)
            properties.insert(QStringLiteral("app"), QVariant::fromValue(app.get()));
        QObject *object = component.createWithInitialProperties(properties);
        root = qobject_cast<QQuickItem *>(object);
        if (!root) {
            qWarning("%s", qPrintable(component.errorString()));
            delete object;
            return nullptr;
        }
        root->setParentItem(window.contentItem());
        if (withApp)
            root->setSize(window.size());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("The test window was not exposed.");
        if (withApp && !QTest::qWaitFor([this] { return shell().isInitialized(); }, 5000))
            qWarning("The shell did not finish starting.");
        return root;
    }

    // The visible item with this object name (searched through the visual tree, so
    // delegates and loaded panels are found too), or null.
    QQuickItem *find(const QString &objectName) const { return root ? _find(root, objectName) : nullptr; }

    template<typename T = QQuickItem> T *require(const QString &objectName)
    {
        QQuickItem *item = find(objectName);
        if (!item)
            qWarning("No visible item named %s", qPrintable(objectName));
        return qobject_cast<T *>(item);
    }

    QPoint centreOf(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Waits for pending layouts first, so that a row rebuilt in this turn is clicked where it
    // will be drawn.
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        (void)QQuickTest::qWaitForPolish(&window);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
    }

    // Focuses the text control and types into it with real key events.
    void type(QQuickItem *item, const QString &text)
    {
        QVERIFY(item);
        item->forceActiveFocus();
        for (const QChar c : text) {
            if (c.unicode() < 128 && c.unicode() >= 32) {
                QTest::keyClick(&window, char(c.unicode()));
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(&window, &press);
                QCoreApplication::sendEvent(&window, &release);
            }
        }
    }

    // The visible button of an open popup (a drop-down's list, a menu) that shows `text`, or
    // null. Popups live in the window's overlay, outside the loaded item.
    QQuickItem *popupItem(const QString &text) const { return _findButton(window.contentItem(), text); }

    // Opens the drop-down with a click and picks `text` from its list with another, as a
    // person would.
    void choose(QQuickItem *comboBox, const QString &text)
    {
        QVERIFY(comboBox);
        click(comboBox);
        QTRY_VERIFY(popupItem(text));
        QQuickItem *item = popupItem(text);
        QTRY_VERIFY(!item->property("pressed").toBool() && item->window());
        scrollIntoView(item);
        (void)QQuickTest::qWaitForPolish(&window);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
    }

    // Scrolls the list that holds `item` (as a person would with the wheel) until the item is
    // in view.
    static void scrollIntoView(QQuickItem *item)
    {
        QQuickItem *content = item->parentItem();
        QQuickItem *view = content ? content->parentItem() : nullptr;
        if (!view || !view->inherits("QQuickFlickable"))
            return;
        const qreal top = view->property("contentY").toReal();
        const qreal y = item->y();
        if (y < top)
            view->setProperty("contentY", y);
        else if (y + item->height() > top + view->height())
            view->setProperty("contentY", y + item->height() - view->height());
    }

    QTemporaryDir settingsDir;
    ScriptedBackend backend;
    std::shared_ptr<FakeWindowsHost> host = std::make_shared<FakeWindowsHost>();
    std::shared_ptr<ScriptedSelection> selection = std::make_shared<ScriptedSelection>();
    std::unique_ptr<QuilloryApp> app;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *root = nullptr;
    int exitCode = -1;

private:
    static QQuickItem *_findButton(QQuickItem *item, const QString &text)
    {
        if (!item->isVisible())
            return nullptr;
        if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = _findButton(child, text))
                return found;
        }
        return nullptr;
    }

    static QQuickItem *_find(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = _find(child, name))
                return found;
        }
        return nullptr;
    }
};

} // namespace quillory::testing
