#pragma once

#include <QColor>
#include <QPalette>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The colours of one theme, derived from the seed colour. Light and dark share the seed's
// hue; tones follow the usual Material roles.
class ThemePalette {
    Q_GADGET
    QML_VALUE_TYPE(themePalette)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor tertiary MEMBER tertiary)
    Q_PROPERTY(QColor surfaceContainerLow MEMBER surfaceContainerLow)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER surfaceContainerHigh)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant)
public:
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor surface, surfaceContainer, onSurface, onSurfaceVariant, outline, error;
    QColor secondary, tertiary, surfaceContainerLow, surfaceContainerHigh, outlineVariant;

    static ThemePalette fromSeed(const QColor &seed, bool dark);
    // Every colour `t` (0–1) of the way from `from` to `to`.
    static ThemePalette blend(const ThemePalette &from, const ThemePalette &to, double t);
    // The same colours for the few widgets of the process (the tray's menu).
    QPalette widgetPalette() const;
    bool operator==(const ThemePalette &) const = default;
};

} // namespace quillory
