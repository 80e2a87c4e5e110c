// A stand-in application module for the start-up tests. QUILLORY_TEST_MODULE selects what it
// does: "fail" makes the entry point refuse to start; otherwise it puts a small QML scene in
// the window, waits until the window is on screen, asks the host for its work areas over the
// channel and prints "ready <window id> <work areas>" on stdout.

#include "quillory/channels/method_channel.h"
#include "quillory/channels/module_abi.h"

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace quillory::channels;

extern "C" Q_DECL_EXPORT bool quillory_app_start(QQuickWindow *window, QQmlEngine *engine, BinaryMessenger *messenger)
{
    if (qgetenv("QUILLORY_TEST_MODULE") == "fail" || !window || !engine || !messenger)
        return false;

    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nRectangle { width: 80; height: 80; radius: 40; color: '#2F6FED'\n Button { text: \"Go\" } }", QUrl());
    auto *orb = qobject_cast<QQuickItem *>(component.create());
    if (!orb) {
        std::fprintf(stderr, "test module: %s\n", qPrintable(component.errorString()));
        return false;
    }
    orb->setParent(window->contentItem());
    orb->setParentItem(window->contentItem());

    auto channel = std::make_shared<MethodChannel>(*messenger, "quillory/windows_host");
    channel->setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(); });
    auto *poll = new QTimer(window);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, channel] {
        if (!window->isExposed())
            return;
        poll->stop();
        channel->invokeMethod("getWorkAreas", {}, [window, channel](MethodReply reply) {
            std::printf("ready %llu %s\n", static_cast<unsigned long long>(window->winId()),
                        reply.result.toDebugString().c_str());
            std::fflush(stdout);
        });
    });
    poll->start();
    return true;
}
