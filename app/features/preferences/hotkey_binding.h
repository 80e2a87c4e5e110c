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
    // On X11, the key symbol the user's layout typed for the main key (AltGr+Q types "@" on a
    // German keyboard); the host grabs the key and level that type it. 0 when the binding
    // names its key by `vk` alone. Stored as "keysym" after the other members, only when set.
    quint32 keysym = 0;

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

    // A key press in the shortcut prompt. A global shortcut must never take a key away from
    // typing: only a first key-down with Ctrl, Alt or the Windows (Super) key held gives a
    // binding, or Shift with a function key; then any key the keyboard has (letters, digits,
    // F1–F24, the keypad, punctuation, editing, navigation and media keys) counts, under its
    // Windows virtual key. Keys alone (Enter, Tab, Backspace, arrows, punctuation, letters),
    // AltGr without Ctrl, Alt or Super (it types a character), modifier keys alone, Escape,
    // key releases and auto-repeats give none. With `x11KeySymbols` (the event comes from
    // X11) a symbol key keeps the key symbol the layout typed and is named by it.
    static std::optional<HotkeyBinding> fromKeyEvent(const QKeyEvent &event, bool x11KeySymbols);
    // As above, with the key symbols of the platform the application runs on.
    static std::optional<HotkeyBinding> fromKeyEvent(const QKeyEvent &event);
    // Escape in the prompt: it ends the capture and keeps the old shortcut.
    static bool cancelsCapture(const QKeyEvent &event);

    bool operator==(const HotkeyBinding &) const = default;

private:
    // The virtual key and name of a key other than Space, letters, digits and F-keys.
    static std::optional<std::pair<int, QString>> _namedKey(int key, bool keypad);
};

} // namespace quillory
