#pragma once

#include "atspi_text.h"

#include "quillory/channels/method_channel.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class QWindow;

namespace quillory::host {

namespace x11 {
class X11Selection;
}

// The "quillory/selection" channel on X11: tracks the window the user works in, captures its
// selected text (accessibility first, then PRIMARY, then a simulated copy whose clipboard is
// put back), replaces it natively or by an approved controlled paste, and copies text.
class SelectionHostService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kChannelName = "quillory/selection";

    SelectionHostService(QWindow *window, channels::BinaryMessenger &messenger, QObject *parent = nullptr);
    ~SelectionHostService() override;

    // Connects to the X server and the accessibility bus and starts tracking the window the
    // user works in. The host calls it once its first frame is up, so that the orb does not
    // wait for it; the first request starts it too. Calling it again does nothing.
    void start();

    // The operations behind the channel methods; each returns the reply map.
    channels::Value capture();
    channels::Value validate(const channels::Value &argument);
    channels::Value replace(const channels::Value &argument);
    channels::Value copyText(const channels::Value &argument);

    // The window to work on: the active window unless it is ours, else the last window of
    // another program that was active. 0 when there is none (or it has closed).
    std::uint32_t ResolveTarget();
    std::uint32_t lastTarget() const { return m_lastTarget; }
    static std::string ProcessNameOf(std::uint32_t pid);

    // For tests and benchmarks.
    x11::X11Selection *x11() const { return m_x11.get(); }

private:
    void _handle(const channels::MethodCall &call, channels::MethodResult result);
    bool _isOwn(std::uint32_t window);
    void _track(std::uint32_t window);
    // How the accessibility tree recognises the window.
    atspi::AccessibleText::WindowMatch _windowMatch(std::uint32_t window);
    // The text a simulated Ctrl+C copied, and whether the user's clipboard holds what it held
    // before (untouched when nothing was copied, else put back completely).
    struct ClipboardCopy {
        std::string text;
        bool restored = true;
    };
    ClipboardCopy _copyViaClipboard(std::uint32_t target);
    // How a controlled paste ended: the application never asked for the text, it did (and
    // the text could not be read back), or the text was seen before the caret afterwards.
    enum class Paste { notTaken, taken, verified };
    Paste _controlledPaste(std::uint32_t target, const std::string &replacement);

    QWindow *m_window = nullptr;
    channels::MethodChannel m_channel;
    std::unique_ptr<x11::X11Selection> m_x11;
    std::unique_ptr<atspi::AccessibleText> m_atspi;
    std::uint32_t m_lastTarget = 0;
    bool m_started = false;
};

} // namespace quillory::host
