// The baseline of the screens benchmark: a bare Qt Quick window with one endless scale
// animation of an orb-sized circle, and the same first-frame mark as the product. It takes the
// window's size as arguments (the product's window is 420×700 before its first layout).

#include "quillory/channels/trace.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdlib>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window.setColor(Qt::transparent);
    const int width = argc > 2 ? std::max(1, atoi(argv[1])) : 92;
    const int height = argc > 2 ? std::max(1, atoi(argv[2])) : 92;
    window.resize(width, height);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            anchors.fill: parent
            Rectangle {
                x: 18; y: 18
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
    root->setSize(window.size());

    bool first = true;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&first] {
        if (first)
            quillory::channels::trace("first-frame");
        first = false;
    });
    window.show();
    return app.exec();
}
