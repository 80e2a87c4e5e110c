#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

class QKeyEvent;

namespace quillory {

// The global hotkey: modifiers plus one main key, named by its Windows virtual-key code.
// A default-constructed binding is the default hotkey Ctrl+Alt+Space.
struct HotkeyBinding {
    bool control = true;
    bool alt = true;
    bool shift = false;
    bool win = false;
    int vk = 32;
    QString keyName = QStringLiteral("Space");

    static HotkeyBinding defaultBinding() { return HotkeyBinding{}; }

    // {"control", "alt", "shift", "win", "vk", "keyName"}.
    QJsonObject toJson() const;
    // The stored form: compact JSON with the members in the order above.
    QString toJsonText() const;

    // Modifiers are true only for a JSON true; a missing "vk" reads 32 and a missing
    // "keyName" "Space". A "vk" that is not an integer or a "keyName" that is not text makes
    // the whole object unreadable (nullopt).
    static std::optional<HotkeyBinding> fromJson(const QJsonObject &json);
    // Decodes stored JSON text; nullopt when it is not an object or fromJson rejects it.
    static std::optional<HotkeyBinding> fromJsonText(const QString &text);

    // The held modifiers in the order Ctrl, Alt, Shift, Win, then the key, joined with "+".
    QString display() const;

    // A key press in the shortcut prompt. A first key-down of any key the keyboard has
    // (letters, digits, F1–F24, the keypad, punctuation, editing, navigation and media keys)
    // gives a binding with the modifiers held at that moment, under the key's Windows virtual
    // key (the host maps it to the layout's key); modifier keys alone, Escape, key releases
    // and auto-repeats give none.
    static std::optional<HotkeyBinding> fromKeyEvent(const QKeyEvent &event);

    bool operator==(const HotkeyBinding &) const = default;

private:
    // The virtual key and name of a key other than Space, letters, digits and F-keys.
    static std::optional<std::pair<int, QString>> _namedKey(int key, bool keypad);
};

} // namespace quillory
