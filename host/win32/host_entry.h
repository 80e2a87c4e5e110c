#pragma once

#include "toolkit_view.h"

namespace quillory::host::win32 {

// What the host program's wWinMain does, with the toolkit view made by `viewFactory`:
// console for a debugger, Ctrl+C kept from ending the process, COM on the UI thread, the
// host window "Quillory" at (80, 80) sized 420 × 700, and the message loop. Returns the
// process exit code: 0 after a normal end of the loop, 1 when the window cannot be made.
int RunHost(ToolkitViewFactory viewFactory);

} // namespace quillory::host::win32
