#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The keyboard for the product's text fields, in QML as `Keyboard`: a field that is pressed
// takes the keyboard from the user's window (the floating window never has it otherwise), and
// a field that loses it, with no other field of the window taking it, hands it back. Every
// field of the overlay chrome does this itself, so no panel can forget it.
class Keyboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Keyboard(QObject *parent = nullptr);

    // A text field was pressed: the window takes the keyboard.
    Q_INVOKABLE void takeForTyping();
    // `field` lost the keyboard focus: unless another text input of its window has it by
    // the next turn of the event loop, the keyboard goes back to the user's window.
    Q_INVOKABLE void fieldLeft(QObject *field);
};

} // namespace quillory
