// A stand-in application module for the start-up tests. QUILLORY_TEST_MODULE selects what it
// does: "fail" makes the entry point refuse to start; otherwise it puts a small QML scene in
// the window, waits until the window is on screen, asks the host for its work areas over the
// channel and prints "ready <window id> <work areas>" on stdout. With "probe" it then also
// registers Ctrl+Alt+Space, prints "hotkey <true|false>", and answers every hotkey press with
// a capture, printing "capture <code>". When the host takes the module down it prints
// "module stopped".

#include "quillory/channels/args.h"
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

namespace {

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Lives as long as the module's objects in the window.
class StopMarker : public QObject {
public:
    using QObject::QObject;
    ~StopMarker() override { say("module stopped"); }
};

} // namespace

extern "C" Q_DECL_EXPORT bool quillory_app_start(QQuickWindow *window, QQmlEngine *engine, BinaryMessenger *messenger)
{
    if (qgetenv("QUILLORY_TEST_MODULE") == "fail" || !window || !engine || !messenger)
        return false;
    const bool probe = qgetenv("QUILLORY_TEST_MODULE") == "probe";

    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nRectangle { width: 80; height: 80; radius: 40; color: "
                      "'#2F6FED'\n Button { text: \"Go\" } }",
                      QUrl());
    auto *orb = qobject_cast<QQuickItem *>(component.create());
    if (!orb) {
        std::fprintf(stderr, "test module: %s\n", qPrintable(component.errorString()));
        return false;
    }
    orb->setParent(window->contentItem());
    orb->setParentItem(window->contentItem());
    new StopMarker(window);

    auto channel = std::make_shared<MethodChannel>(*messenger, "quillory/windows_host");
    auto selection = std::make_shared<MethodChannel>(*messenger, "quillory/selection");
    channel->setMethodCallHandler([selection, weak = std::weak_ptr<MethodChannel>(channel)](const MethodCall &call,
                                                                                           MethodResult result) {
        auto channel = weak.lock();
        if (!channel) {
            result.success();
            return;
        }
        if (call.method == "onHotkey") {
            say("hotkey pressed");
            selection->invokeMethod("captureSelection", {},
                                    [weak = std::weak_ptr<MethodChannel>(channel)](MethodReply reply) {
                                        say("capture " + args::stringAt(reply.result, "code"));
                                        // Then how the desktop reaches the hotkey.
                                        if (auto host = weak.lock())
                                            host->invokeMethod("getDesktopShortcut", {}, [](MethodReply shortcut) {
                                                say("desktop shortcut " + args::stringAt(shortcut.result, "session")
                                                    + " " + args::stringAt(shortcut.result, "via") + " "
                                                    + args::stringAt(shortcut.result, "command"));
                                            });
                                    });
        }
        result.success();
    });
    auto *poll = new QTimer(window);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, channel, probe] {
        if (!window->isExposed())
            return;
        poll->stop();
        channel->invokeMethod("getWorkAreas", {}, [window, channel, probe](MethodReply reply) {
            say("ready " + std::to_string(window->winId()) + " " + reply.result.toDebugString());
            if (!probe)
                return;
            Map hotkey{{Value("control"), Value(true)}, {Value("alt"), Value(true)}, {Value("vk"), Value(32)}};
            channel->invokeMethod("registerHotkey", Value(std::move(hotkey)), [](MethodReply registered) {
                say(std::string("hotkey ") + (registered.result == Value(true) ? "true" : "false"));
            });
        });
    });
    poll->start();
    return true;
}
