#pragma once

#include "features/preferences/hotkey_binding.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillory {

enum class ThemeMode { system, light, dark };

// "system", "light" or "dark".
QString themeModeName(ThemeMode mode);
// "light" and "dark" exactly; anything else is system.
ThemeMode themeModeFromName(const QString &name);

// The user's settings that survive a restart.
struct UiPreferences {
    static constexpr int recentToolsLimit = 8;
    static constexpr int pinnedToolsLimit = 12;

    ThemeMode themeMode = ThemeMode::system;
    double uiScale = 1.0;
    HotkeyBinding hotkey;
    std::optional<double> orbX;
    std::optional<double> orbY;
    QStringList pinnedTools;
    QStringList recentTools;

    struct Changes {
        std::optional<ThemeMode> themeMode;
        std::optional<double> uiScale;
        std::optional<HotkeyBinding> hotkey;
        std::optional<double> orbX;
        std::optional<double> orbY;
        std::optional<QStringList> pinnedTools;
        std::optional<QStringList> recentTools;
    };

    // Fields not given keep their value.
    UiPreferences copyWith(Changes changes) const;

    // `id` first, then the earlier entries without it, at most recentToolsLimit.
    static QStringList rememberedTools(const QStringList &recent, const QString &id);
    // The list without `id`, with `id` in front when pinned, at most pinnedToolsLimit.
    static QStringList pinnedToolsAfter(const QStringList &pinned, const QString &id, bool pin);

    bool operator==(const UiPreferences &) const = default;
};

} // namespace quillory
