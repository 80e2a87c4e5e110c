#include "app.h"

#include "shell/theme.h"

#include "providers.h"

#include "features/preferences/ui_preferences_store.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace quillory {

QuilloryApp::QuilloryApp(channels::BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_exit([](int code) { QCoreApplication::exit(code); })
{
    if (messenger)
        useHostChannels(m_registry, *messenger);
    Theme::setCurrentApp(this);

    m_systemDark = systemPrefersDark();
    // The desktop's own colour scheme, followed while the program runs (the portal answers
    // later; until then the palette the desktop gave at start stands).
    connect(&m_colorScheme, &SystemColorScheme::changed, this, &QuilloryApp::setSystemDark);
    m_colorScheme.start();
    connect(&m_screenLock, &ScreenLock::changed, this, &QuilloryApp::screenLockedChanged);
    m_screenLock.start();
    m_palette = targetPalette();
    _applyToWidgets();
    m_paletteAnimation.setDuration(themeAnimationMs());
    m_paletteAnimation.setStartValue(0.0);
    m_paletteAnimation.setEndValue(1.0);
    connect(&m_paletteAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &t) {
        m_palette = ThemePalette::blend(m_paletteFrom, targetPalette(), t.toDouble());
        emit paletteChanged();
    });
    connect(&m_paletteAnimation, &QVariantAnimation::finished, this, [this] {
        m_palette = targetPalette();
        emit paletteChanged();
        _applyToWidgets();
    });
    connect(this, &QuilloryApp::themeChanged, this, &QuilloryApp::_animatePalette);

    // Theme and text scale follow the user's preferences: applied now and whenever either
    // of them changes (loading the stored values is such a change).
    auto &preferences = m_registry.read(uiPreferencesProvider);
    setThemeMode(themeModeName(preferences.state().themeMode));
    setTextScale(preferences.state().uiScale);
    connect(&preferences, &StateNotifier::changed, this,
            [this, &preferences, theme = preferences.state().themeMode, scale = preferences.state().uiScale]() mutable {
                const UiPreferences &p = preferences.state();
                if (p.themeMode != theme) {
                    theme = p.themeMode;
                    setThemeMode(themeModeName(theme));
                }
                if (p.uiScale != scale) {
                    scale = p.uiScale;
                    setTextScale(scale);
                }
            });

    auto &exitRequested = m_registry.read(appExitRequestedProvider);
    connect(&exitRequested, &StateNotifier::changed, this, [this, &exitRequested] {
        if (exitRequested.value())
            m_exit(0);
    });
}

QuilloryApp::~QuilloryApp()
{
    m_registry.disposeAll();
}

bool QuilloryApp::systemPrefersDark()
{
    // Read once, before this process gives the application its own palette (below).
    static const bool dark = qGuiApp && qGuiApp->palette().color(QPalette::Window).lightness() < 128;
    return dark;
}

void QuilloryApp::_applyToWidgets()
{
    // The tray's menu is a widget: it draws with the application's palette.
    if (qGuiApp)
        QGuiApplication::setPalette(m_palette.widgetPalette());
}

void QuilloryApp::_animatePalette()
{
    // A change during a change starts from the colours on screen, so nothing jumps.
    m_paletteFrom = m_palette;
    m_paletteAnimation.stop();
    m_paletteAnimation.start();
}

void QuilloryApp::setThemeMode(const QString &mode)
{
    const QString next = (mode == u"light" || mode == u"dark") ? mode : QStringLiteral("system");
    if (next == m_themeMode)
        return;
    m_themeMode = next;
    emit themeChanged();
}

bool QuilloryApp::dark() const
{
    if (m_themeMode == u"dark")
        return true;
    if (m_themeMode == u"light")
        return false;
    return m_systemDark;
}

void QuilloryApp::setSystemDark(bool dark)
{
    if (dark == m_systemDark)
        return;
    const bool before = this->dark();
    m_systemDark = dark;
    if (before != this->dark())
        emit themeChanged();
}

void QuilloryApp::setTextScale(double scale)
{
    if (!(scale > 0) || qFuzzyCompare(scale, m_textScale))
        return;
    m_textScale = scale;
    emit textScaleChanged();
}

} // namespace quillory
