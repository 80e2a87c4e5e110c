#pragma once

// Runs the Win32 host for real under Wine: a HostWindow with a stand-in toolkit view (a plain
// child window), the channel layer's in-process messenger delivering on the Win32 message
// loop, and the application side of the channels driven with encoded calls.

#include "host_window.h"
#include "task_queue.h"

#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/method_channel.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::test {

// Pumps the thread's messages until `done` holds or `timeoutMs` passes; returns `done()`.
template<typename Pred> bool pumpUntil(Pred done, DWORD timeoutMs = 3000)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 20)),
                                  QS_ALLINPUT);
    }
}

inline void pumpFor(DWORD ms)
{
    pumpUntil([] { return false; }, ms);
}

class StandInView : public host::win32::ToolkitView {
public:
    StandInView(channels::BinaryMessenger &messenger, host::win32::Win32TaskQueue &queue, int width, int height)
        : m_messenger(messenger), m_queue(queue)
    {
        m_window = CreateWindowExW(0, L"STATIC", L"view", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
    ~StandInView() override
    {
        if (m_window && IsWindow(m_window))
            DestroyWindow(m_window);
    }

    HWND viewWindow() const override { return m_window; }
    channels::BinaryMessenger &messenger() override { return m_messenger; }
    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
    void forceRedraw() override { ++redraws; }
    void reloadSystemFonts() override { }
    void onNextFrame(std::function<void()> callback) override { m_queue.post(std::move(callback)); }
    void embedInto(HWND host) override { embeddedInto = host; }

    int redraws = 0;
    HWND embeddedInto = nullptr;

private:
    channels::BinaryMessenger &m_messenger;
    host::win32::Win32TaskQueue &m_queue;
    HWND m_window = nullptr;
};

struct ChannelEvent {
    std::string method;
    channels::Value argument;
};

// The host window with its services, and the application side of one channel.
class HostFixture {
public:
    explicit HostFixture(const char *channelName, std::function<void(host::win32::HostWindow &)> beforeOpen = {})
        : messenger([this](channels::InProcessMessenger::Task task) { queue.post(std::move(task)); }),
          app(messenger.appSide(), channelName),
          host({}, [this](int width, int height, const host::win32::HostProject &) {
              auto view = std::make_unique<StandInView>(messenger.hostSide(), queue, width, height);
              this->view = view.get();
              return view;
          })
    {
        app.setMethodCallHandler([this](const channels::MethodCall &call, channels::MethodResult result) {
            events.push_back({call.method, call.arguments});
            result.success();
        });
        if (beforeOpen)
            beforeOpen(host);
        opened = host.Open(L"Quillory", {80, 80}, {420, 700});
        pumpUntil([this] { return IsWindowVisible(host.GetHandle()) != FALSE; });
    }

    HWND window() const { return host.GetHandle(); }

    // Sends an encoded call from the application side and waits for the reply.
    channels::MethodReply call(const std::string &method, const channels::Value &argument = {})
    {
        std::optional<channels::MethodReply> reply;
        app.invokeMethod(method, argument, [&reply](channels::MethodReply r) { reply = std::move(r); });
        pumpUntil([&reply] { return reply.has_value(); });
        return reply.value_or(channels::MethodReply::error("no_reply_in_time"));
    }

    // Waits until the application side has received `count` events.
    bool waitForEvents(std::size_t count)
    {
        return pumpUntil([this, count] { return events.size() >= count; });
    }

    host::win32::Win32TaskQueue queue;
    channels::InProcessMessenger messenger;
    channels::MethodChannel app;
    std::vector<ChannelEvent> events;
    StandInView *view = nullptr;
    host::win32::HostWindow host;
    bool opened = false;
};

} // namespace quillory::test
