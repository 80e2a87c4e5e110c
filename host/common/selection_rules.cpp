/*
 * Classifies programs by name and window class, and normalises, compares and shortens selected
 * text, using nothing but its arguments. Names pass through lower and are then looked up in fixed
 * tables; PastePlanFor builds on IsTerminal, so both give the same answer about terminals. Text
 * comparison goes through normalised, which trims the end before it unifies line breaks. No state
 * is kept between calls.
 */
#include "common/selection_rules.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quillory::host {

namespace {

// Changes only the bytes A to Z, independent of the locale, so multi-byte UTF-8 characters pass
// through unaltered.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// std::begin and std::end let this search both the std::array tables and the plain arrays below.
// The whole name must match.
template<typename Names> bool oneOf(const std::string &name, const Names &names)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Normalised for comparison: trailing breaks trimmed, CR LF and CR as LF.
std::string normalised(std::string_view text)
{
    const std::string trimmed = TrimTrailingBreaks(text);
    std::string out;
    out.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == '\r') {
            out.push_back('\n');
            // The LF of a CR LF pair is skipped so that the pair yields one break: "a\r\nb\rc"
            // becomes "a\nb\nc".
            if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(trimmed[i]);
        }
    }
    return out;
}

} // namespace

std::string AppKindOf(std::string_view processName, std::string_view windowClass)
{
    const std::string name = lower(processName);
    const std::string cls = lower(windowClass);

    // LibreOffice runs every module in one soffice.bin; the window class names the module.
    if (cls == "libreoffice-writer")
        return "word";
    if (cls == "libreoffice-impress")
        return "powerpoint";
    if (cls == "libreoffice-calc")
        return "excel";

    // The names in these tables must be lower-case, because they are compared with the lowered
    // process name; an entry with a capital letter would never match.
    static constexpr std::array<std::string_view, 1> word{"winword.exe"};
    static constexpr std::array<std::string_view, 1> powerpoint{"powerpnt.exe"};
    static constexpr std::array<std::string_view, 4> outlook{"outlook.exe", "olk.exe", "thunderbird", "evolution"};
    static constexpr std::array<std::string_view, 1> excel{"excel.exe"};
    static constexpr std::array<std::string_view, 10> browser{
        "chrome.exe",  "msedge.exe", "firefox.exe",   "brave.exe", "firefox",
        "firefox-esr", "chromium",   "google-chrome", "chrome",    "brave"};
    static constexpr std::array<std::string_view, 3> teams{"teams.exe", "ms-teams.exe", "teams-for-linux"};
    static constexpr std::array<std::string_view, 7> notepad{
        "notepad.exe", "gedit", "gnome-text-editor", "mousepad", "kate", "xed", "leafpad"};

    if (oneOf(name, word))
        return "word";
    if (oneOf(name, powerpoint))
        return "powerpoint";
    if (oneOf(name, outlook))
        return "outlook";
    if (oneOf(name, excel))
        return "excel";
    if (oneOf(name, browser))
        return "browser";
    if (oneOf(name, teams))
        return "teams";
    if (oneOf(name, notepad))
        return "notepad";
    // Any program not listed ends here, an empty name included.
    return "generic";
}

bool IsTerminal(std::string_view processName, std::string_view windowClass)
{
    // Terminal emulators by program (lower-case executable name, Linux and Windows) and by the
    // class part of their windows (lower-cased: WM_CLASS on X11, the window class on Windows;
    // a program started through an interpreter, like guake, is known by its class only).
    static constexpr std::string_view programs[] = {
        // Linux
        "xterm", "uxterm", "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "alacritty", "kitty",
        "wezterm", "wezterm-gui", "tilix", "terminator", "urxvt", "rxvt", "lxterminal", "mate-terminal", "qterminal",
        "st", "foot", "footclient", "guake", "tilda", "yakuake", "sakura", "terminology", "ghostty", "kgx", "eterm",
        "aterm", "mlterm", "roxterm", "termite", "cool-retro-term", "deepin-terminal", "rio", "contour", "zutty",
        // Windows
        "mintty.exe", "conemu.exe", "conemu64.exe", "windowsterminal.exe", "wt.exe", "openconsole.exe", "conhost.exe",
        "alacritty.exe", "wezterm-gui.exe", "wezterm.exe", "putty.exe", "kitty.exe", "tabby.exe"};
    // Entries must be lower-case and are compared whole, so short ones such as "st" do not match
    // longer class names that merely contain them.
    static constexpr std::string_view classes[] = {
        // X11
        "xterm", "uxterm", "konsole", "alacritty", "kitty", "wezterm", "org.wezfurlong.wezterm", "tilix", "terminator",
        "urxvt", "rxvt", "st", "st-256color", "foot", "footclient", "guake", "tilda", "yakuake", "sakura",
        "terminology", "ghostty", "com.mitchellh.ghostty", "org.gnome.console", "kgx", "eterm", "aterm", "mlterm",
        "roxterm", "termite", "cool-retro-term", "rio", "contour", "zutty",
        // Windows: mintty (Git Bash, MSYS2, Cygwin), ConEmu and Cmder, PuTTY
        "mintty", "virtualconsoleclass", "putty"};
    const std::string name = lower(processName);
    const std::string cls = lower(windowClass);
    if (oneOf(name, programs) || oneOf(cls, classes))
        return true;
    // The classic console and Windows Terminal, by their exact class names.
    if (windowClass == "ConsoleWindowClass" || windowClass == "CASCADIA_HOSTING_WINDOW_CLASS")
        return true;
    // gnome-terminal's class is "Gnome-terminal", xfce4-terminal's "Xfce4-terminal"; other
    // emulators commonly put "terminal" in the class.
    return cls.find("terminal") != std::string::npos;
}

PastePlan PastePlanFor(std::string_view processName, std::string_view windowClass)
{
    // Terminals are ruled out before the Emacs test: a process named "emacs" in a window of class
    // "xterm" gets no keys.
    if (IsTerminal(processName, windowClass))
        return {PastePlan::Keys::none, false};
    static constexpr std::string_view emacsPrograms[] = {"emacs", "emacs-gtk", "emacs-lucid", "emacs-nox",
                                                         "emacs.exe", "runemacs.exe", "xemacs"};
    const std::string name = lower(processName);
    const std::string cls = lower(windowClass);
    // The prefix test admits names with a suffix that the table lacks, such as "emacs-29"; the
    // class must be exactly "emacs".
    if (oneOf(name, emacsPrograms) || name.starts_with("emacs-") || cls == "emacs")
        return {PastePlan::Keys::shiftInsert, true};
    // The defaults of PastePlan apply: Ctrl+V, with no deletion beforehand.
    return {};
}

std::string TrimTrailingBreaks(std::string_view text)
{
    std::size_t end = text.size();
    // The three characters may come in any order and number: "cell\r\a" becomes "cell". Breaks
    // inside the text stay, and a text made only of them becomes empty.
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '\a'))
        --end;
    return std::string(text.substr(0, end));
}

std::string NormalisedText(std::string_view text)
{
    return normalised(text);
}

// Only break style and trailing breaks are ignored: "a\r\n" equals "a", but "a " does not, since
// spaces count.
bool SameText(std::string_view a, std::string_view b)
{
    return normalised(a) == normalised(b);
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes)
{
    // Past this return the text is longer than maxBytes, so reading text[end] below stays in
    // range.
    if (text.size() <= maxBytes)
        return std::string(text);
    // text[end] is the first byte to be dropped. If it is a continuation byte, the cut would split
    // a character: "aé" is 61 C3 A9, and with a limit of 2 the end moves from A9 back to C3,
    // leaving "a".
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that crosses the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

std::string ExecutableBaseName(std::string_view path)
{
    // Either separator counts, whichever comes last: "C:\Apps\WinWord.EXE" gives "winword.exe". A
    // path without one is used whole, and a path that ends in one gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool LooksMasked(std::string_view text)
{
    // Without this an empty text would pass the loop untested and count as masked.
    if (text.empty())
        return false;
    static constexpr std::array<std::string_view, 4> masks{"\u2022", "\u25CF", "\u2217", "*"};
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (std::string_view m : masks) {
            // The glyphs differ in length, the asterisk being one byte and the others three in
            // UTF-8, so the position advances by the length of the matched glyph. Near the end
            // substr returns a shorter piece, which simply fails to match.
            if (text.substr(i, m.size()) == m) {
                i += m.size();
                matched = true;
                break;
            }
        }
        // One other character settles it, even a space or a line break between glyphs.
        if (!matched)
            return false;
    }
    return true;
}

} // namespace quillory::host
