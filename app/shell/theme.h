#pragma once

#include "shell/theme_palette.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillory {

class QuilloryApp;

// The colours every screen draws with: the palette on screen of the running app (it eases
// over when the theme changes), plus the few fixed colours of the product.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(quillory::ThemePalette palette READ palette NOTIFY paletteChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY paletteChanged)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(double textScale READ textScale NOTIFY paletteChanged)

public:
    explicit Theme(QObject *parent = nullptr);

    ThemePalette palette() const;
    bool dark() const;
    double textScale() const;
    // The "connected" green.
    QColor success() const { return QColor(0x3D, 0x9A, 0x6A); }

    // The app whose theme is shown; the newest app announces itself.
    static void setCurrentApp(QuilloryApp *app);
    static QuilloryApp *currentApp();

signals:
    void paletteChanged();

private:
    void _follow(QuilloryApp *app);
    QPointer<QuilloryApp> m_app;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quillory
