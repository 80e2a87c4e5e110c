/*
 * Turns a hotkey request that arrives as a channel map into what an X11 key grab needs: keysyms, a
 * modifier mask and a readable name. A request is parsed first. Its key then comes either from an
 * explicit keysym or from a Windows virtual-key code, which is resolved by arithmetic for the
 * regular ranges and by a table for the rest. The modifier mask can afterwards be expanded into
 * the variants that differ only in Caps Lock and Num Lock. The functions share no mutable state,
 * so apart from needing a parsed request they impose no call order.
 */
#include "hotkey.h"

#include "quillory/channels/args.h"

namespace quillory::host {

namespace args = channels::args;

namespace {

// One virtual key outside the ranges computed by arithmetic. Every row needs a non-empty name,
// because an empty one is taken to mean that no row matched.
struct KeyRow {
    std::int32_t vk;
    const char *name;
    // In order of preference, since the first one is what keysymForVirtualKey returns. Slots a row
    // leaves out are zero and get skipped. The same keysym may stand in several rows (0xff9f is
    // under both Delete and Num .), so the table cannot be read backwards to a unique key.
    std::uint32_t keysyms[3];
    // Zero where the row names no key position; only the punctuation rows set it.
    std::uint8_t usKeycode;
};

// Keysyms from X11's keysymdef.h and XF86keysym.h; US key codes are evdev codes + 8.
constexpr KeyRow kKeys[] = {
    {0x08, "Backspace", {0xff08}, 0},
    {0x09, "Tab", {0xff09}, 0},
    {0x0C, "Clear", {0xff0b, 0xff9d}, 0},
    {0x0D, "Enter", {0xff0d, 0xff8d}, 0},
    {0x13, "Pause", {0xff13}, 0},
    {0x14, "Caps Lock", {0xffe5}, 0},
    {0x1B, "Esc", {0xff1b}, 0},
    {0x20, "Space", {0x0020}, 0},
    {0x21, "Page Up", {0xff55, 0xff9a}, 0},
    {0x22, "Page Down", {0xff56, 0xff9b}, 0},
    {0x23, "End", {0xff57, 0xff9c}, 0},
    {0x24, "Home", {0xff50, 0xff95}, 0},
    {0x25, "Left", {0xff51, 0xff96}, 0},
    {0x26, "Up", {0xff52, 0xff97}, 0},
    {0x27, "Right", {0xff53, 0xff98}, 0},
    {0x28, "Down", {0xff54, 0xff99}, 0},
    {0x29, "Select", {0xff60}, 0},
    {0x2A, "Print", {0xff61}, 0},
    {0x2B, "Execute", {0xff62}, 0},
    {0x2C, "Print Screen", {0xff61, 0xff15}, 0},
    {0x2D, "Insert", {0xff63, 0xff9e}, 0},
    {0x2E, "Delete", {0xffff, 0xff9f}, 0},
    {0x2F, "Help", {0xff6a}, 0},
    {0x5D, "Menu", {0xff67}, 0},
    {0x5F, "Sleep", {0x1008ff2f}, 0},
    {0x6A, "Num *", {0xffaa}, 0},
    {0x6B, "Num +", {0xffab}, 0},
    {0x6C, "Num Separator", {0xffac}, 0},
    {0x6D, "Num -", {0xffad}, 0},
    {0x6E, "Num .", {0xffae, 0xff9f}, 0},
    {0x6F, "Num /", {0xffaf}, 0},
    {0x90, "Num Lock", {0xff7f}, 0},
    {0x91, "Scroll Lock", {0xff14}, 0},
    {0xA6, "Browser Back", {0x1008ff26}, 0},
    {0xA7, "Browser Forward", {0x1008ff27}, 0},
    {0xA8, "Browser Refresh", {0x1008ff73, 0x1008ff29}, 0},
    {0xA9, "Browser Stop", {0x1008ff28}, 0},
    {0xAA, "Browser Search", {0x1008ff1b}, 0},
    {0xAB, "Browser Favorites", {0x1008ff30}, 0},
    {0xAC, "Browser Home", {0x1008ff18}, 0},
    {0xAD, "Mute", {0x1008ff12}, 0},
    {0xAE, "Volume Down", {0x1008ff11}, 0},
    {0xAF, "Volume Up", {0x1008ff13}, 0},
    {0xB0, "Next Track", {0x1008ff17}, 0},
    {0xB1, "Previous Track", {0x1008ff16}, 0},
    {0xB2, "Stop", {0x1008ff15}, 0},
    {0xB3, "Play/Pause", {0x1008ff14, 0x1008ff31}, 0},
    {0xB4, "Mail", {0x1008ff19}, 0},
    {0xB5, "Media", {0x1008ff32}, 0},
    {0xB6, "Launch 1", {0x1008ff33}, 0},
    {0xB7, "Launch 2", {0x1008ff1d}, 0},
    {0xBA, ";", {0x003b, 0x003a}, 47},
    {0xBB, "=", {0x003d, 0x002b}, 21},
    {0xBC, ",", {0x002c, 0x003c}, 59},
    {0xBD, "-", {0x002d, 0x005f}, 20},
    {0xBE, ".", {0x002e, 0x003e}, 60},
    {0xBF, "/", {0x002f, 0x003f}, 61},
    {0xC0, "`", {0x0060, 0x007e, 0xfe50}, 49},
    {0xDB, "[", {0x005b, 0x007b}, 34},
    {0xDC, "\\", {0x005c, 0x007c}, 51},
    {0xDD, "]", {0x005d, 0x007d}, 35},
    {0xDE, "'", {0x0027, 0x0022}, 48},
    {0xE2, "<", {0x003c, 0x003e}, 94},
};

} // namespace

// A code that matches nothing still gets a name for display but no keysyms, so callers must test
// `keysyms` rather than `name` to learn whether the key is known.
HotkeyKey hotkeyKeyForVirtualKey(std::int32_t vk)
{
    HotkeyKey key;
    if (vk >= 'A' && vk <= 'Z') {
        // Lower case goes first, as the keysym of the unshifted key: 0x41 gives 0x61, then 0x41.
        key.keysyms = {static_cast<std::uint32_t>(vk - 'A' + 'a'), static_cast<std::uint32_t>(vk)};
        key.name = std::string(1, char(vk));
    } else if (vk >= '0' && vk <= '9') {
        key.keysyms = {static_cast<std::uint32_t>(vk)};
        key.name = std::string(1, char(vk));
    } else if (vk >= 0x60 && vk <= 0x69) { // VK_NUMPAD0..9 -> XK_KP_0..9
        key.keysyms = {static_cast<std::uint32_t>(0xffb0 + (vk - 0x60))};
        key.name = "Num " + std::to_string(vk - 0x60);
    } else if (vk >= 0x70 && vk <= 0x87) { // VK_F1..F24 -> XK_F1..F24
        // For example 0x74 is 4 past the start, giving keysym 0xffc2 and the name "F5".
        key.keysyms = {static_cast<std::uint32_t>(0xffbe + (vk - 0x70))};
        key.name = "F" + std::to_string(vk - 0x70 + 1);
    } else {
        for (const KeyRow &row : kKeys) {
            if (row.vk != vk)
                continue;
            for (std::uint32_t keysym : row.keysyms) {
                if (keysym)
                    key.keysyms.push_back(keysym);
            }
            key.usKeycode = row.usKeycode;
            key.name = row.name;
            break;
        }
    }
    if (key.name.empty()) {
        static constexpr char hex[] = "0123456789ABCDEF";
        const auto byte = static_cast<std::uint32_t>(vk) & 0xffu;
        // Codes of one byte show as two hex digits, so 7 becomes "key 0x07"; others, negative ones
        // included, show in decimal, such as "key 300".
        key.name = (vk >= 0 && vk <= 0xff) ? std::string("key 0x") + hex[byte >> 4] + hex[byte & 15]
                                           : "key " + std::to_string(vk);
    }
    return key;
}

std::optional<std::uint32_t> keysymForVirtualKey(std::int32_t vk)
{
    const HotkeyKey key = hotkeyKeyForVirtualKey(vk);
    if (key.keysyms.empty())
        return std::nullopt;
    return key.keysyms.front();
}

std::string HotkeyRequest::text() const
{
    // The modifier order is fixed, whatever the order in the request: "Ctrl+Shift+Space".
    std::string out;
    for (const auto &[held, name] :
         {std::pair{control, "Ctrl"}, std::pair{alt, "Alt"}, std::pair{shift, "Shift"}, std::pair{win, "Win"}}) {
        if (held)
            out += std::string(name) + "+";
    }
    return out + key().name;
}

HotkeyKey HotkeyRequest::key() const
{
    // A non-zero keysym takes precedence over `vk`, which is then ignored.
    if (keysym == 0)
        return hotkeyKeyForVirtualKey(vk);
    HotkeyKey key;
    key.keysyms = {keysym};
    key.atItsLevel = true;
    key.name = keyName;
    if (key.name.empty()) {
        static constexpr char hex[] = "0123456789abcdef";
        key.name = "keysym 0x";
        // Walks the hex digits from the highest down and skips leading zeros: 0x20ac yields
        // "20ac", its inner zero kept because the remaining value is still non-zero there. The
        // loop's `shift` hides the member of the same name.
        for (int shift = 28; shift >= 0; shift -= 4) {
            if ((keysym >> shift) != 0 || shift == 0)
                key.name += hex[(keysym >> shift) & 15u];
        }
    }
    return key;
}

std::uint16_t HotkeyRequest::x11Modifiers() const
{
    std::uint16_t mods = 0;
    if (control)
        mods |= xmod::control;
    if (alt)
        mods |= xmod::mod1;
    if (shift)
        mods |= xmod::shift;
    if (win)
        mods |= xmod::mod4;
    return mods;
}

// Only an argument that is not a map is refused; missing or mistyped entries fall back one by one,
// so an empty map still yields a request, for Space without modifiers.
std::optional<HotkeyRequest> hotkeyRequestFromArgument(const channels::Value &argument)
{
    if (!argument.isMap())
        return std::nullopt;
    HotkeyRequest request;
    const channels::Value *vk = argument.find("vk");
    request.vk = vk && args::isInt(*vk) ? args::toInt(*vk) : kVkSpace;
    const channels::Value *keysym = argument.find("keysym");
    // The test runs after the cut to 32 bits, so zero, negative numbers and 64-bit values whose
    // low half has its top bit set all leave the keysym unset.
    if (keysym && args::isInt(*keysym) && args::toInt(*keysym) > 0)
        request.keysym = static_cast<std::uint32_t>(args::toInt(*keysym));
    const channels::Value *keyName = argument.find("keyName");
    if (keyName && keyName->isString())
        request.keyName = args::toString(*keyName);
    request.control = args::boolAt(argument, "control");
    request.alt = args::boolAt(argument, "alt");
    request.shift = args::boolAt(argument, "shift");
    request.win = args::boolAt(argument, "win");
    return request;
}

// An X11 grab matches the exact modifier state, so a hotkey must be grabbed once per lock
// combination or it stops firing while Caps Lock or Num Lock is on.
LockVariants lockVariants(std::uint16_t modifiers, std::uint16_t numLockMask)
{
    LockVariants out;
    const std::uint16_t candidates[] = {
        modifiers,
        static_cast<std::uint16_t>(modifiers | xmod::lock),
        static_cast<std::uint16_t>(modifiers | numLockMask),
        static_cast<std::uint16_t>(modifiers | xmod::lock | numLockMask),
    };
    for (std::uint16_t m : candidates) {
        // Candidates coincide when `numLockMask` is 0 or `modifiers` already holds a lock bit.
        // With a zero mask and no lock bit, four shrink to two; dropping repeats avoids grabbing
        // the same combination twice.
        bool seen = false;
        for (std::size_t i = 0; i < out.count; ++i)
            seen = seen || out.modifiers[i] == m;
        if (!seen)
            out.modifiers[out.count++] = m;
    }
    return out;
}

} // namespace quillory::host
