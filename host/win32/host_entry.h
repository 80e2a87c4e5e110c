#pragma once

#include "toolkit_view.h"

#include <functional>

namespace quillory::host::win32 {

class HostWindow;

struct HostRunOptions {
    // Runs once the window and its services exist, before the message loop (the full program
    // starts the application module here); false ends the program with exit code 1.
    std::function<bool(HostWindow &window)> afterOpen;
    // Runs the message loop until WM_QUIT (the toolkit's own loop in the full program); the
    // plain Win32 loop when unset.
    std::function<void()> messageLoop;
};

// What the host program's wWinMain does, with the toolkit view made by `viewFactory`:
// console for a debugger, Ctrl+C kept from ending the process, COM on the UI thread, the
// host window "Quillory" at (80, 80) sized 420 × 700, and the message loop. Returns the
// process exit code: 0 after a normal end of the loop, 1 when the window cannot be made or
// `afterOpen` fails.
int RunHost(ToolkitViewFactory viewFactory, HostRunOptions options = {});

// Whether the program runs under Wine (ntdll exports wine_get_version there). Wine has no
// desktop composition, and its Direct3D cannot compile the toolkit's shaders.
bool RunningUnderWine();
// Whether the desktop composes windows, so that transparent pixels show what lies below (DWM
// composition; never under Wine). Without it they show black.
bool DesktopComposes();

} // namespace quillory::host::win32
