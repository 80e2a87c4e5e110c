/*
 * Passes the palette, darkness and text scale of one process-wide current app on to QML.
 * setCurrentApp stores the app and signals each live Theme, which then relays the new app's
 * changes as a single paletteChanged, while a Theme built later picks the app up in its
 * constructor. With no app the getters fall back to a light seed palette and scale 1.
 */
#include "shell/theme.h"

#include "app.h"

namespace quillory {

namespace {

// Announces the current app to every Theme instance (one per QML engine).
class CurrentApp : public QObject {
    Q_OBJECT
public:
    QPointer<QuilloryApp> app;
signals:
    void changed();
};

CurrentApp &current()
{
    static CurrentApp instance;
    return instance;
}

} // namespace

Theme::Theme(QObject *parent) : QObject(parent)
{
    connect(&current(), &CurrentApp::changed, this, [this] { _follow(current().app); });
    _follow(current().app);
}

void Theme::setCurrentApp(QuilloryApp *app)
{
    current().app = app;
    emit current().changed();
}

QuilloryApp *Theme::currentApp()
{
    return current().app;
}

void Theme::_follow(QuilloryApp *app)
{
    // Without this, a replaced app that is still alive would keep triggering paletteChanged here.
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_app = app;
    if (app) {
        m_connections << connect(app, &QuilloryApp::paletteChanged, this, &Theme::paletteChanged);
        m_connections << connect(app, &QuilloryApp::themeChanged, this, &Theme::paletteChanged);
        m_connections << connect(app, &QuilloryApp::textScaleChanged, this, &Theme::paletteChanged);
    }
    emit paletteChanged();
}

ThemePalette Theme::palette() const
{
    return m_app ? m_app->palette() : ThemePalette::fromSeed(QColor::fromRgb(QuilloryApp::seed), false);
}

bool Theme::dark() const
{
    return m_app && m_app->dark();
}

double Theme::textScale() const
{
    return m_app ? m_app->textScale() : 1.0;
}

} // namespace quillory

#include "theme.moc"
