/*
 * Compares window class names with fixed patterns, keeping no state.
 */
#include "window_class_rules.h"

#include <string>

namespace quillory::host {

bool IsEditLikeClass(std::string_view className)
{
    std::string lower(className);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // "RichEdit20W" matches by its part, while "EditBox" fails because plain "edit" must be the
    // whole name.
    return lower == "edit" || lower.find("richedit") != std::string::npos;
}

bool IsConsoleClass(std::string_view className)
{
    return className == "ConsoleWindowClass" || className == "CASCADIA_HOSTING_WINDOW_CLASS";
}

} // namespace quillory::host
