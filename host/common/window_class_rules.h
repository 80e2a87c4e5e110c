#pragma once

#include <string_view>

// Window-class rules of the Windows host's selection service; pure, so they are tested
// everywhere.
namespace quillory::host {

// "edit" in any letter case, or any class containing "richedit" (every RichEdit version).
bool IsEditLikeClass(std::string_view className);

// The classic console and Windows Terminal, by exact (case-sensitive) class name. Consoles
// never receive simulated key strokes: Ctrl+C would interrupt the program running in them.
bool IsConsoleClass(std::string_view className);

} // namespace quillory::host
