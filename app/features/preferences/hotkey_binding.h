#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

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

    // A key press in the shortcut prompt. Only a first key-down of Space, A–Z, 0–9 or
    // F1–F12 gives a binding (with the modifiers held at that moment); modifier keys alone,
    // key releases, auto-repeats and every other key give none.
    static std::optional<HotkeyBinding> fromKeyEvent(const QKeyEvent &event);

    bool operator==(const HotkeyBinding &) const = default;
};

} // namespace quillory
