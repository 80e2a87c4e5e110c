// A Qt Quick editor for the application matrix: a TextArea inside a ScrollView holding
// "alpha beta gamma", with the keyboard in the text area. Each change of its text is printed
// on standard output as one line "text: <text with \n as \\n>", so that the test reads the
// document back through the application itself.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include <cstdio>

class Echo : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void text(const QString &text)
    {
        QString line = text;
        line.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        std::printf("text: %s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Echo echo;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("echo"), &echo);
    engine.rootContext()->setContextProperty(QStringLiteral("windowTitle"),
                                             argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Qt Quick text"));
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 420; height: 240; visible: true; title: windowTitle
    ScrollView {
        anchors.fill: parent
        focus: true
        TextArea {
            id: area
            focus: true
            text: "alpha beta gamma"
            onTextChanged: echo.text(text)
            Component.onCompleted: { forceActiveFocus(); cursorPosition = text.length }
        }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}

#include "qt_quick_text_app.moc"
