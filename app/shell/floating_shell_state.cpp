/*
 * Derives a new shell state from an old one: copyWith copies the whole state, then the two take
 * overloads move each given value out of the by-value Changes into the matching field.
 */
#include "shell/floating_shell_state.h"

namespace quillory {

namespace {
template<typename T> void take(T &field, std::optional<T> &given)
{
    if (given)
        field = std::move(*given);
}
// For fields that are themselves optional, an absent value already means "keep", so emptying the
// field needs the separate flag.
template<typename T> void take(std::optional<T> &field, std::optional<T> &given, bool clear)
{
    if (clear)
        field.reset();
    else if (given)
        field = std::move(*given);
}
} // namespace

FloatingShellState FloatingShellState::copyWith(Changes c) const
{
    FloatingShellState next = *this;
    take(next.mode, c.mode);
    take(next.orbScreen, c.orbScreen);
    take(next.visible, c.visible);
    take(next.dragging, c.dragging);
    take(next.selectedCategory, c.selectedCategory, c.clearCategory);
    take(next.resultTitle, c.resultTitle, c.clearResult);
    take(next.hotkeyCapture, c.hotkeyCapture);
    take(next.hotkeyError, c.hotkeyError, c.clearHotkeyError);
    take(next.layout, c.layout, false);
    take(next.contextToolId, c.contextToolId);
    take(next.personalApps, c.personalApps);
    return next;
}

} // namespace quillory
