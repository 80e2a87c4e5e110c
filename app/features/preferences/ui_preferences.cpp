/*
 * Converts theme modes to and from their stored names and derives new preference records and tool
 * lists from old ones. Nothing here changes its input or touches the store: the caller gets a new
 * value to put in force and to save.
 */
#include "features/preferences/ui_preferences.h"

namespace quillory {

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

ThemeMode themeModeFromName(const QString &name)
{
    if (name == u"light")
        return ThemeMode::light;
    if (name == u"dark")
        return ThemeMode::dark;
    return ThemeMode::system;
}

// An empty optional means "unchanged", so a change can set orbX or orbY but cannot make them empty
// again.
UiPreferences UiPreferences::copyWith(Changes c) const
{
    UiPreferences next = *this;
    if (c.themeMode)
        next.themeMode = *c.themeMode;
    if (c.uiScale)
        next.uiScale = *c.uiScale;
    if (c.hotkey)
        next.hotkey = std::move(*c.hotkey);
    if (c.orbX)
        next.orbX = c.orbX;
    if (c.orbY)
        next.orbY = c.orbY;
    if (c.pinnedTools)
        next.pinnedTools = std::move(*c.pinnedTools);
    if (c.recentTools)
        next.recentTools = std::move(*c.recentTools);
    return next;
}

QStringList UiPreferences::rememberedTools(const QStringList &recent, const QString &id)
{
    // With a, b, c remembered, using c gives c, a, b; a ninth tool pushes out the oldest.
    QStringList next{id};
    for (const QString &tool : recent) {
        if (tool != id)
            next << tool;
    }
    return next.mid(0, recentToolsLimit);
}

QStringList UiPreferences::pinnedToolsAfter(const QStringList &pinned, const QString &id, bool pin)
{
    QStringList next;
    // Pinning a tool that is already pinned moves it to the front.
    if (pin)
        next << id;
    for (const QString &tool : pinned) {
        if (tool != id)
            next << tool;
    }
    return next.mid(0, pinnedToolsLimit);
}

} // namespace quillory
