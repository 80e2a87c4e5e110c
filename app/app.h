#pragma once

#include "core/service_registry.h"
#include "shell/screen_lock.h"
#include "shell/system_color_scheme.h"
#include "shell/theme_palette.h"

#include <QColor>
#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillory {

namespace channels {
class BinaryMessenger;
}

// The root of the application module: owns the service registry, applies the theme and the
// text scale, and ends the process when the exit request is raised.
class QuilloryApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The module entry creates the one QuilloryApp.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString themeMode READ themeMode WRITE setThemeMode NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    // The palette on screen: it eases from the old theme to the new one over 200 ms.
    Q_PROPERTY(quillory::ThemePalette palette READ palette NOTIFY paletteChanged)
    Q_PROPERTY(QColor seedColor READ seedColor CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    Q_PROPERTY(QString localeName READ localeName CONSTANT)
    // The desktop's lock screen or screen saver is up: nothing needs to move.
    Q_PROPERTY(bool screenLocked READ screenLocked NOTIFY screenLockedChanged)

public:
    static constexpr QRgb seed = 0xFF2F6FED;

    // With a messenger the host-bound registry entries speak the host's channels; without
    // one they stay the in-process stand-ins.
    explicit QuilloryApp(channels::BinaryMessenger *messenger = nullptr, QObject *parent = nullptr);
    ~QuilloryApp() override;

    ServiceRegistry &registry() { return m_registry; }

    QString title() const { return QStringLiteral("Quillory"); }
    QString themeMode() const { return m_themeMode; }
    void setThemeMode(const QString &mode);
    bool dark() const;
    ThemePalette palette() const { return m_palette; }
    ThemePalette targetPalette() const { return ThemePalette::fromSeed(seedColor(), dark()); }
    QColor seedColor() const { return QColor::fromRgb(seed); }
    int themeAnimationMs() const { return 200; }
    double textScale() const { return m_textScale; }
    void setTextScale(double scale);
    QString localeName() const { return QStringLiteral("en-US"); }
    bool screenLocked() const { return m_screenLock.locked(); }

    // Whether the desktop itself prefers dark colours (for theme mode "system").
    void setSystemDark(bool dark);
    // What the desktop's palette said when the process started.
    static bool systemPrefersDark();

    // How the process ends on the exit request; tests replace it.
    void setExitHandler(std::function<void(int)> handler) { m_exit = std::move(handler); }

signals:
    void themeChanged();
    void paletteChanged();
    void textScaleChanged();
    void screenLockedChanged();

private:
    void _animatePalette();
    void _applyToWidgets();

    ServiceRegistry m_registry;
    SystemColorScheme m_colorScheme;
    ScreenLock m_screenLock;
    ThemePalette m_palette;
    ThemePalette m_paletteFrom;
    QVariantAnimation m_paletteAnimation;
    QString m_themeMode = QStringLiteral("system");
    bool m_systemDark = false;
    double m_textScale = 1.0;
    std::function<void(int)> m_exit;
};

} // namespace quillory
