// A Qt Widgets editor for the selection tests: "alpha beta gamma" with "beta" selected.
// Started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 so that it appears on the AT-SPI bus.
#include <QApplication>
#include <QTextCursor>
#include <QTextEdit>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextEdit edit;
    edit.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Qt text"));
    edit.setPlainText(QStringLiteral("alpha beta gamma"));
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    edit.resize(400, 200);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    return app.exec();
}
