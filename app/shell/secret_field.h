#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace quillory {

// Keeps what is typed into a secret field (a pass phrase, the backend token, the lab code)
// away from accessibility clients: any program on the session's accessibility bus can read
// the text of an ordinary Qt Quick field, even one that draws bullets. A protected field
// shows itself as a password text with its name, its state and one bullet per character;
// its text never leaves the field. In QML as `SecretField.protect(field)`.
class SecretField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SecretField(QObject *parent = nullptr);

    Q_INVOKABLE static void protect(QQuickItem *field);
    static bool isProtected(const QObject *object);
};

} // namespace quillory
