#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Rules of capture, replace and copy that touch no operating system.
namespace quillory::host {

// Longest selected text handed to the application, in bytes of UTF-8.
constexpr std::size_t kMaxSelectionBytes = 100000;

// The application kind of a program: "word", "powerpoint", "outlook", "excel", "browser",
// "teams", "notepad" or "generic". `processName` is the lower-case executable name
// ("winword.exe", "firefox"); `windowClass` the class part of the window's WM_CLASS, which
// tells LibreOffice's modules apart (they all run as soffice.bin). Exact comparisons after
// lower-casing ASCII letters.
std::string AppKindOf(std::string_view processName, std::string_view windowClass = {});

// True for terminal emulators and consoles, on Linux and on Windows, by program or by window
// class: they never receive simulated key strokes (Ctrl+C interrupts the program running in
// them, Ctrl+V may run a command), so neither a simulated copy nor a controlled paste is
// tried there.
bool IsTerminal(std::string_view processName, std::string_view windowClass = {});

// How a controlled paste is typed into a program: the usual Ctrl+V, or Shift+Insert where
// Ctrl+V means something else (Emacs scrolls with it). Emacs also keeps the region when it
// inserts, so its selection is deleted first. Terminals get no keys at all.
struct PastePlan {
    enum class Keys { ctrlV, shiftInsert, none };
    Keys keys = Keys::ctrlV;
    bool deleteSelectionFirst = false;
    bool operator==(const PastePlan &) const = default;
};
PastePlan PastePlanFor(std::string_view processName, std::string_view windowClass = {});

// Removes CR, LF and BEL from the end, repeatedly.
std::string TrimTrailingBreaks(std::string_view text);

// The form texts are compared in: trailing breaks trimmed, CR LF and lone CR as LF.
std::string NormalisedText(std::string_view text);

// True when both texts are equal after trimming trailing breaks and turning CR LF and lone CR
// into LF.
bool SameText(std::string_view a, std::string_view b);

// Cuts the UTF-8 text to at most `maxBytes` bytes at a character boundary.
std::string CutUtf8(std::string_view text, std::size_t maxBytes = kMaxSelectionBytes);

// The lower-case file name after the last '/' (or '\').
std::string ExecutableBaseName(std::string_view path);

// True when every character of the text is a masking glyph (•, ●, ∗, *) — what a password
// entry shows instead of its text.
bool LooksMasked(std::string_view text);

} // namespace quillory::host
