#include "hotkey.h"

#include "quillory/channels/args.h"

namespace quillory::host {

namespace args = channels::args;

std::optional<std::uint32_t> keysymForVirtualKey(std::int32_t vk)
{
    if (vk == kVkSpace)
        return 0x0020; // XK_space
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<std::uint32_t>(vk - 'A' + 'a'); // XK_a .. XK_z
    if (vk >= '0' && vk <= '9')
        return static_cast<std::uint32_t>(vk); // XK_0 .. XK_9
    if (vk >= 0x70 && vk <= 0x7B)
        return static_cast<std::uint32_t>(0xFFBE + (vk - 0x70)); // VK_F1.. -> XK_F1..
    return std::nullopt;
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

std::optional<HotkeyRequest> hotkeyRequestFromArgument(const channels::Value &argument)
{
    if (!argument.isMap())
        return std::nullopt;
    HotkeyRequest request;
    const channels::Value *vk = argument.find("vk");
    request.vk = vk && args::isInt(*vk) ? args::toInt(*vk) : kVkSpace;
    request.control = args::boolAt(argument, "control");
    request.alt = args::boolAt(argument, "alt");
    request.shift = args::boolAt(argument, "shift");
    request.win = args::boolAt(argument, "win");
    return request;
}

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
        bool seen = false;
        for (std::size_t i = 0; i < out.count; ++i)
            seen = seen || out.modifiers[i] == m;
        if (!seen)
            out.modifiers[out.count++] = m;
    }
    return out;
}

} // namespace quillory::host
