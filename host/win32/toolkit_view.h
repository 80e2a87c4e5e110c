#pragma once

#include "quillory/channels/binary_messenger.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory::host::win32 {

// What the host hands to the GUI toolkit: the folder with its assets and the application
// module, and the command-line arguments (UTF-8) without the program name.
struct HostProject {
    std::wstring dataFolder = L"data";
    std::vector<std::string> arguments;
};

// The toolkit view seen from the Win32 side. The host's window, its services and its tests
// need only these operations, so the Win32 code builds and runs without the toolkit; the full
// program implements this with the Qt view of the application module.
class ToolkitView {
public:
    virtual ~ToolkitView() = default;

    // The view's own window; null when the toolkit could not make one.
    virtual HWND viewWindow() const = 0;
    // The messenger the channels of the host services use.
    virtual channels::BinaryMessenger &messenger() = 0;
    // Offers a top-level window message to the toolkit; a value means it handled it.
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    virtual void forceRedraw() = 0;
    virtual void reloadSystemFonts() = 0;
    // Calls `callback` once after the next frame has been drawn.
    virtual void onNextFrame(std::function<void()> callback) = 0;
    // Registers the toolkit plug-ins (file picker, screen information, window manager).
    virtual void registerPlugins() { }
    // Tells the toolkit that its view becomes a child of `host` (the host then reparents the
    // view's window and sizes it to the client area).
    virtual void embedInto(HWND host) { (void)host; }
};

// Creates the view for a client area of `width` × `height` physical pixels; nullptr when the
// toolkit's engine cannot start.
using ToolkitViewFactory =
    std::function<std::unique_ptr<ToolkitView>(int width, int height, const HostProject &project)>;

} // namespace quillory::host::win32
