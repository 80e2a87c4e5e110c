#pragma once

#include "quillory/channels/value.h"

#include <array>
#include <cstdint>
#include <optional>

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

// The keysym of a Windows virtual-key code the hotkey may use: Space, A–Z (as the lower-case
// keysym that the keyboard map lists first), 0–9 and F1–F12. nullopt for every other code.
std::optional<std::uint32_t> keysymForVirtualKey(std::int32_t vk);

// A "registerHotkey" argument read the way the channel reads values: only boolean true sets
// a modifier, a missing or non-integer "vk" means Space.
struct HotkeyRequest {
    std::int32_t vk = kVkSpace;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool win = false;

    std::uint16_t x11Modifiers() const;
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
