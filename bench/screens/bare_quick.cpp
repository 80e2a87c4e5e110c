// The baseline of the screens benchmark: a bare Qt Quick window of the orb's size with one
// endless scale animation, and the same first-frame mark as the product.

#include "quillory/channels/trace.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window.setColor(Qt::transparent);
    window.resize(92, 92);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            width: 92; height: 92
            Rectangle {
                anchors.centerIn: parent
                width: 56; height: 56; radius: 28
                color: "#2F6FED"
                SequentialAnimation on scale {
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.9; to: 1.04; duration: 3200; easing.type: Easing.InOutSine }
                    NumberAnimation { from: 1.04; to: 0.9; duration: 3200; easing.type: Easing.InOutSine }
                }
            }
        })",
                      QUrl(QStringLiteral("bare_quick.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
        return 2;
    root->setParentItem(window.contentItem());

    bool first = true;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&first] {
        if (first)
            quillory::channels::trace("first-frame");
        first = false;
    });
    window.show();
    return app.exec();
}
