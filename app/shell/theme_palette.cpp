/*
 * Derives a full set of interface colours from one seed colour, mixes two sets for a gradual theme
 * change, and maps a set onto the roles of a QPalette. Most roles keep the seed's hue and differ
 * in saturation and lightness, with separate numbers for light and dark. blend names each field by
 * hand, so a colour added to the class has to be added there too, or it stays invalid in a blended
 * palette.
 */
#include "shell/theme_palette.h"

#include <algorithm>
#include <cmath>

namespace quillory {

namespace {
// QColor reports a hue of -1 for a grey seed, and the clamp turns that into 0, which is red. Roles
// with a fixed saturation then take a faint red tint, while those scaled by the seed's saturation
// stay grey.
QColor tone(const QColor &seed, double saturation, double lightness)
{
    return QColor::fromHslF(std::max(0.0f, seed.hslHueF()), saturation, lightness);
}

// The same tone on a hue turned by `degrees` (the tertiary role sits 60 degrees away).
QColor turned(const QColor &seed, double degrees, double saturation, double lightness)
{
    double hue = std::max(0.0f, seed.hslHueF()) + degrees / 360.0;
    // Brings the hue back into the range 0 to 1 after the turn: 0.9 plus 60/360 is about 1.067,
    // and subtracting its floor leaves 0.067.
    hue -= std::floor(hue);
    return QColor::fromHslF(hue, saturation, lightness);
}
} // namespace

ThemePalette ThemePalette::fromSeed(const QColor &seed, bool dark)
{
    // The seed's saturation drives the accent roles, scaled down for some: at 0.5, secondary gets
    // 0.15 and tertiary 0.275. Surfaces, text on them and outlines use small fixed values, so a
    // vivid seed does not tint them more strongly.
    const double s = seed.hslSaturationF();
    ThemePalette p;
    if (!dark) {
        // The seed is used unchanged with white on top, so the contrast of this pair depends on
        // the seed's own lightness.
        p.primary = seed;
        p.onPrimary = QColor(Qt::white);
        p.primaryContainer = tone(seed, s, 0.92);
        p.onPrimaryContainer = tone(seed, s, 0.16);
        p.surface = tone(seed, 0.25, 0.985);
        p.surfaceContainer = tone(seed, 0.22, 0.95);
        p.onSurface = tone(seed, 0.12, 0.11);
        p.onSurfaceVariant = tone(seed, 0.1, 0.34);
        p.outline = tone(seed, 0.08, 0.55);
        p.error = QColor(0xBA, 0x1A, 0x1A);
        p.secondary = tone(seed, s * 0.3, 0.42);
        p.tertiary = turned(seed, 60, s * 0.55, 0.42);
        p.surfaceContainerLow = tone(seed, 0.24, 0.97);
        p.surfaceContainerHigh = tone(seed, 0.2, 0.92);
        p.outlineVariant = tone(seed, 0.1, 0.8);
    } else {
        p.primary = tone(seed, s, 0.80);
        p.onPrimary = tone(seed, s, 0.20);
        p.primaryContainer = tone(seed, s * 0.8, 0.30);
        p.onPrimaryContainer = tone(seed, s, 0.90);
        // The four surfaces grow lighter with emphasis here (0.08, 0.10, 0.13, 0.17), whereas in
        // the light theme they grow darker (0.985, 0.97, 0.95, 0.92). Keep that order when tuning
        // a value.
        p.surface = tone(seed, 0.16, 0.08);
        p.surfaceContainer = tone(seed, 0.14, 0.13);
        p.onSurface = tone(seed, 0.10, 0.90);
        p.onSurfaceVariant = tone(seed, 0.08, 0.76);
        p.outline = tone(seed, 0.06, 0.56);
        p.error = QColor(0xFF, 0xB4, 0xAB);
        p.secondary = tone(seed, s * 0.3, 0.78);
        p.tertiary = turned(seed, 60, s * 0.55, 0.78);
        p.surfaceContainerLow = tone(seed, 0.15, 0.10);
        p.surfaceContainerHigh = tone(seed, 0.13, 0.17);
        p.outlineVariant = tone(seed, 0.06, 0.30);
    }
    return p;
}

ThemePalette ThemePalette::blend(const ThemePalette &from, const ThemePalette &to, double t)
{
    // Each RGB channel and the alpha move in a straight line: from 0.2 to 0.6 at t = 0.25 gives
    // 0.3. t is not clamped here, so the caller keeps it within 0 to 1.
    auto mix = [t](const QColor &a, const QColor &b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
    };
    ThemePalette p;
    p.primary = mix(from.primary, to.primary);
    p.onPrimary = mix(from.onPrimary, to.onPrimary);
    p.primaryContainer = mix(from.primaryContainer, to.primaryContainer);
    p.onPrimaryContainer = mix(from.onPrimaryContainer, to.onPrimaryContainer);
    p.surface = mix(from.surface, to.surface);
    p.surfaceContainer = mix(from.surfaceContainer, to.surfaceContainer);
    p.onSurface = mix(from.onSurface, to.onSurface);
    p.onSurfaceVariant = mix(from.onSurfaceVariant, to.onSurfaceVariant);
    p.outline = mix(from.outline, to.outline);
    p.error = mix(from.error, to.error);
    p.secondary = mix(from.secondary, to.secondary);
    p.tertiary = mix(from.tertiary, to.tertiary);
    p.surfaceContainerLow = mix(from.surfaceContainerLow, to.surfaceContainerLow);
    p.surfaceContainerHigh = mix(from.surfaceContainerHigh, to.surfaceContainerHigh);
    p.outlineVariant = mix(from.outlineVariant, to.outlineVariant);
    return p;
}

QPalette ThemePalette::widgetPalette() const
{
    QPalette p;
    // Both groups get the same colours, so a widget looks the same when its window loses focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, surfaceContainer);
        p.setColor(group, QPalette::WindowText, onSurface);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, surfaceContainerLow);
        p.setColor(group, QPalette::Text, onSurface);
        p.setColor(group, QPalette::Button, surfaceContainerHigh);
        p.setColor(group, QPalette::ButtonText, onSurface);
        p.setColor(group, QPalette::Highlight, primaryContainer);
        p.setColor(group, QPalette::HighlightedText, onPrimaryContainer);
        p.setColor(group, QPalette::ToolTipBase, surfaceContainerHigh);
        p.setColor(group, QPalette::ToolTipText, onSurface);
        p.setColor(group, QPalette::PlaceholderText, onSurfaceVariant);
        p.setColor(group, QPalette::Light, surfaceContainerHigh);
        p.setColor(group, QPalette::Midlight, surfaceContainerHigh);
        p.setColor(group, QPalette::Mid, outlineVariant);
        p.setColor(group, QPalette::Dark, outline);
        p.setColor(group, QPalette::Shadow, outline);
        p.setColor(group, QPalette::Link, primary);
    }
    // Disabled text is the normal text colour at 38% opacity, which follows light and dark by
    // itself. Roles not set below for the disabled group, such as Button and Highlight, keep the
    // values of the default-constructed palette.
    QColor faded = onSurface;
    faded.setAlphaF(0.38);
    p.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    p.setColor(QPalette::Disabled, QPalette::Text, faded);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    p.setColor(QPalette::Disabled, QPalette::Window, surfaceContainer);
    p.setColor(QPalette::Disabled, QPalette::Base, surface);
    return p;
}

} // namespace quillory
