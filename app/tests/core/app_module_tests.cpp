/*
 * Starts the application module in a plain window and checks what that start leaves behind, how an
 * exit request reaches its handler and how palettes follow from a seed colour. The window test
 * goes in through the C entry point and then finds the app object among the window's children, so
 * it sees only what a host could reach. The exit test builds the app object alone and drives it
 * through its registry.
 */
#include "app.h"
#include "providers.h"

#include "quillory/channels/module_abi.h"
#include "quillory/channels/qt_event_loop.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>
#include <QtTest>

extern "C" bool quillory_app_start(QQuickWindow *, QQmlEngine *, quillory::channels::BinaryMessenger *);

using namespace quillory;

class AppModuleTests : public QObject {
    Q_OBJECT

private slots:
    void startsInTheHostWindowWithATransparentThemedRoot()
    {
        // As in the host: the messenger outlives the window and the module inside it.
        channels::InProcessMessenger messenger(channels::postOnEventLoop(this));
        QQuickWindow window;
        window.resize(420, 700);
        QQmlEngine engine;
        QVERIFY(quillory_app_start(&window, &engine, &messenger.appSide()));

        QCOMPARE(window.contentItem()->childItems().size(), 1);
        QQuickItem *root = window.contentItem()->childItems().first();
        QCOMPARE(root->objectName(), QString("quillory-root"));
        QVERIFY(root->findChild<QQuickItem *>("floating-assistant"));
        QCOMPARE(window.color(), QColor(Qt::transparent));
        QVERIFY(window.flags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(root->size(), QSizeF(420, 700));

        auto *app = window.findChild<QuilloryApp *>();
        QVERIFY(app);
        QCOMPARE(app->title(), QString("Quillory"));
        // The controls and their style come with the first panel, not with the orb.
        QVERIFY(!root->findChild<QQuickItem *>("panel-host"));

        app->setThemeMode("dark");
        QVERIFY(app->dark());
        // The colours ease over to the dark palette rather than jumping.
        const QColor target = ThemePalette::fromSeed(app->seedColor(), true).surface;
        // Read before the event loop has turned, so the easing cannot have finished; the waiting
        // check below then lets it run for up to 2000 ms.
        QVERIFY(root->property("surface").value<QColor>() != target);
        QTRY_COMPARE_WITH_TIMEOUT(root->property("surface").value<QColor>(), target, 2000);
        // The process's widgets (the tray's menu) take the same colours once the change ends.
        const ThemePalette dark = ThemePalette::fromSeed(app->seedColor(), true);
        QTRY_COMPARE(QGuiApplication::palette().color(QPalette::Window), dark.surfaceContainer);
        // Only the first role is waited for. This one and the next must already be right, so the
        // whole palette has to arrive in one step.
        QCOMPARE(QGuiApplication::palette().color(QPalette::Highlight), dark.primaryContainer);
        QCOMPARE(QGuiApplication::palette().color(QPalette::WindowText), dark.onSurface);
    }

    void exitRequestEndsWithCodeZeroOnlyOnTrue()
    {
        QuilloryApp app;
        QList<int> codes;
        app.setExitHandler([&](int code) { codes << code; });
        auto &flag = app.registry().read(appExitRequestedProvider);
        flag.set(false);
        QVERIFY(codes.isEmpty());
        flag.set(true);
        // The handler must run inside set(), as no event loop turns between the two lines.
        QCOMPARE(codes, QList<int>{0});
    }

    void themePalettesDeriveFromTheSeed()
    {
        const QColor seed(0x2F6FED);
        const ThemePalette light = ThemePalette::fromSeed(seed, false);
        const ThemePalette dark = ThemePalette::fromSeed(seed, true);
        QCOMPARE(light.primary, seed);
        QVERIFY(light.surface.lightnessF() > 0.9 && dark.surface.lightnessF() < 0.15);
        QVERIFY(light.onSurface.lightnessF() < 0.2 && dark.onSurface.lightnessF() > 0.8);
        // Only the hue has to match: the dark primary may differ from the seed in lightness and
        // saturation, while the light one is the seed itself.
        QCOMPARE(dark.primary.hslHue(), seed.hslHue());
    }
};

QTEST_MAIN(AppModuleTests)
#include "app_module_tests.moc"
