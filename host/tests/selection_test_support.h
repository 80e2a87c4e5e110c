#pragma once

// What the desktop tests of the selection service share: calling the channel as the module
// does, changing a reply map, running a tool (with the event loop running, since the clipboard
// these tests read may be served by this process), and reading the clipboard with xclip.

#include "selection_host_service.h"

#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/method_channel.h"

#include <QProcess>
#include <QtTest>

#include <optional>

namespace quillory::testing {

inline channels::Value with(channels::Value map, const char *key, channels::Value value)
{
    auto *m = map.getIf<channels::Map>();
    (*m)[channels::Value(key)] = std::move(value);
    return map;
}

// The reply of one "quillory/selection" call through the messenger's module side;
// "test_timeout" or "error envelope" as the value when there is none.
inline channels::Value callSelection(channels::InProcessMessenger &messenger, const std::string &method,
                                     const channels::Value &argument = {}, int timeoutMs = 20000)
{
    channels::MethodChannel ch(messenger.appSide(), host::SelectionHostService::kChannelName);
    std::optional<channels::MethodReply> reply;
    ch.invokeMethod(method, argument, [&](channels::MethodReply r) { reply = std::move(r); });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, timeoutMs))
        return channels::Value("test_timeout");
    return reply->isSuccess() ? reply->result : channels::Value("error envelope");
}

inline bool runTool(const QString &program, const QStringList &arguments, QByteArray *out = nullptr,
                    const QByteArray &input = {})
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(5000))
        return false;
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
        p.kill();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QByteArray readClipboard(const QString &target)
{
    QByteArray out;
    if (!runTool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", target}, &out))
        return "<unreadable>";
    return out;
}

} // namespace quillory::testing
