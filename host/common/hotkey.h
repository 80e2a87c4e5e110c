#pragma once

#include "quillory/channels/value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillory::host {

// X11 modifier bits (the core protocol's key masks).
namespace xmod {
inline constexpr std::uint16_t shift = 1u << 0;
inline constexpr std::uint16_t lock = 1u << 1;
inline constexpr std::uint16_t control = 1u << 2;
inline constexpr std::uint16_t mod1 = 1u << 3; // Alt
inline constexpr std::uint16_t mod4 = 1u << 6; // Super / Windows key
} // namespace xmod

inline constexpr std::int32_t kVkSpace = 0x20;

// The X11 key for a Windows virtual-key code: the keysyms it may stand for, in order of
// preference (letters as the lower-case keysym that keyboard maps list first), and for the
// punctuation keys whose characters move between layouts (VK_OEM_*) the key code of the key at
// that place on a US keyboard, used when the current layout types none of the keysyms.
struct HotkeyKey {
    std::vector<std::uint32_t> keysyms; // empty: the code names no key
    std::uint8_t usKeycode = 0; // 0: none
    std::string name; // as a user reads it: "Space", "F9", "Num 1", ";"
    // The keysym is what the user's layout types on some level of a key (AltGr+Q gives "@" on
    // a German keyboard): the grab takes that key with the modifiers of that level.
    bool atItsLevel = false;
};
// Every key of a Windows keyboard that is no modifier: letters, digits, F1–F24, editing and
// navigation keys, the numeric keypad, punctuation, media and browser keys.
HotkeyKey hotkeyKeyForVirtualKey(std::int32_t vk);

// The first keysym of hotkeyKeyForVirtualKey; nullopt for a code that names no key.
std::optional<std::uint32_t> keysymForVirtualKey(std::int32_t vk);

// A "registerHotkey" argument read the way the channel reads values: only boolean true sets
// a modifier, a missing or non-integer "vk" means Space.
struct HotkeyRequest {
    std::int32_t vk = kVkSpace;
    // The key symbol the user's layout typed when the binding was made, 0 when the binding
    // names its key by "vk" alone; "keyName" is how the user reads that key.
    std::uint32_t keysym = 0;
    std::string keyName;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool win = false;

    std::uint16_t x11Modifiers() const;
    // "Ctrl+Alt+Space": the held modifiers in the order Ctrl, Alt, Shift, Win, then the key.
    std::string text() const;
    // The key to grab: the layout's key symbol when there is one, else the virtual key.
    HotkeyKey key() const;
};

// nullopt when the argument is not a map.
std::optional<HotkeyRequest> hotkeyRequestFromArgument(const channels::Value &argument);

// The four modifier sets one grab needs so that Caps Lock and Num Lock do not hide the
// hotkey: plain, +Lock, +NumLock, +Lock+NumLock. With no NumLock bit the duplicates are
// collapsed; the count says how many entries are used.
struct LockVariants {
    std::array<std::uint16_t, 4> modifiers{};
    std::size_t count = 0;
};
LockVariants lockVariants(std::uint16_t modifiers, std::uint16_t numLockMask);

} // namespace quillory::host
