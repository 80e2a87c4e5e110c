/*
 * Turns a key press into a stored key combination, and converts that combination to and from JSON
 * and to a label such as "Ctrl+Shift+F5". A capture goes through fromKeyEvent, which turns away
 * events that cannot be a binding, picks a virtual key and a name by the kind of key, with
 * _namedKey as the table for keys that follow no numeric pattern, and then lets the platform's
 * native code refine the result. Stored text comes back through fromJsonText, which parses it and
 * leaves the checking of members to fromJson. Input that gives no binding yields nullopt, and no
 * state is kept between calls.
 */
#include "features/preferences/hotkey_binding.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QStringList>

#include <cmath>

namespace quillory {

QJsonObject HotkeyBinding::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("control"), control);
    o.insert(QStringLiteral("alt"), alt);
    o.insert(QStringLiteral("shift"), shift);
    o.insert(QStringLiteral("win"), win);
    o.insert(QStringLiteral("vk"), vk);
    o.insert(QStringLiteral("keyName"), keyName);
    // 0 means "no symbol" and is left out, so fromJson keeps the member's default when it reads
    // the object back. The cast picks one QJsonValue constructor; a quint32 would be ambiguous.
    if (keysym != 0)
        o.insert(QStringLiteral("keysym"), qint64(keysym));
    return o;
}

QString HotkeyBinding::toJsonText() const
{
    // QJsonObject sorts its keys; the stored text keeps the documented member order.
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // Wrapping the name in an array lets the JSON writer do the quoting and escaping: a backslash
    // key becomes ["\\"], and cutting the brackets leaves "\\" with its quotes.
    QString name = QString::fromUtf8(QJsonDocument(QJsonArray{keyName}).toJson(QJsonDocument::Compact));
    name = name.mid(1, name.size() - 2); // the quoted, escaped string inside [ ]
    const QString symbol = keysym != 0 ? QStringLiteral(",\"keysym\":") + QString::number(keysym) : QString();
    // One arg() call with all seven strings replaces the markers in a single pass, so a percent
    // sign inside the key name is never taken for a marker. Its arguments must be strings, hence
    // the converted flags and number.
    return QStringLiteral("{\"control\":%1,\"alt\":%2,\"shift\":%3,\"win\":%4,\"vk\":%5,\"keyName\":%6%7}")
        .arg(flag(control), flag(alt), flag(shift), flag(win), QString::number(vk), name, symbol);
}

// Flags are read leniently, while "vk" and "keyName" reject the whole binding when present with a
// wrong type. An explicit null counts as present; only a missing member gets the Space default.
std::optional<HotkeyBinding> HotkeyBinding::fromJson(const QJsonObject &json)
{
    const auto isTrue = [&](const char *key) {
        const QJsonValue v = json.value(QLatin1String(key));
        return v.isBool() && v.toBool();
    };
    HotkeyBinding b;
    b.control = isTrue("control");
    b.alt = isTrue("alt");
    b.shift = isTrue("shift");
    b.win = isTrue("win");
    if (json.contains(QStringLiteral("vk"))) {
        // JSON has one number type: an integer is a number without a fraction.
        const QJsonValue v = json.value(QStringLiteral("vk"));
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
            return std::nullopt;
        b.vk = static_cast<int>(d);
    } else {
        b.vk = 32;
    }
    if (json.contains(QStringLiteral("keyName"))) {
        const QJsonValue v = json.value(QStringLiteral("keyName"));
        if (!v.isString())
            return std::nullopt;
        b.keyName = v.toString();
    } else {
        b.keyName = QStringLiteral("Space");
    }
    // An older binding has no symbol; one that cannot be a key symbol is ignored.
    const QJsonValue symbol = json.value(QStringLiteral("keysym"));
    if (symbol.isDouble() && symbol.toDouble() == std::floor(symbol.toDouble()) && symbol.toDouble() > 0
        && symbol.toDouble() <= 0x1FFFFFFF)
        b.keysym = static_cast<quint32>(symbol.toDouble());
    return b;
}

std::optional<HotkeyBinding> HotkeyBinding::fromJsonText(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

// The order is fixed, whatever order the keys were pressed in. The label is not meant for
// splitting at "+": Ctrl with the keypad plus reads "Ctrl+Num +".
QString HotkeyBinding::display() const
{
    QStringList parts;
    if (control)
        parts << QStringLiteral("Ctrl");
    if (alt)
        parts << QStringLiteral("Alt");
    if (shift)
        parts << QStringLiteral("Shift");
    if (win)
        parts << QStringLiteral("Win");
    parts << keyName;
    return parts.join(QLatin1Char('+'));
}

std::optional<std::pair<int, QString>> HotkeyBinding::_namedKey(int key, bool keypad)
{
    struct Named {
        int key;
        int vk;
        const char *name;
    };
    // The keypad's operators, then every other key by its virtual key on a US layout: a
    // shifted symbol is the key that types it (Shift+; gives ":"), so it binds that key.
    static constexpr Named keypadKeys[] = {
        {Qt::Key_Asterisk, 0x6A, "Num *"}, {Qt::Key_Plus, 0x6B, "Num +"},  {Qt::Key_Minus, 0x6D, "Num -"},
        {Qt::Key_Period, 0x6E, "Num ."},   {Qt::Key_Slash, 0x6F, "Num /"}, {Qt::Key_Enter, 0x0D, "Num Enter"},
    };
    static constexpr Named keys[] = {
        {Qt::Key_Return, 0x0D, "Enter"},
        {Qt::Key_Enter, 0x0D, "Enter"},
        {Qt::Key_Tab, 0x09, "Tab"},
        {Qt::Key_Backtab, 0x09, "Tab"},
        {Qt::Key_Backspace, 0x08, "Backspace"},
        {Qt::Key_Insert, 0x2D, "Insert"},
        {Qt::Key_Delete, 0x2E, "Delete"},
        {Qt::Key_Home, 0x24, "Home"},
        {Qt::Key_End, 0x23, "End"},
        {Qt::Key_PageUp, 0x21, "Page Up"},
        {Qt::Key_PageDown, 0x22, "Page Down"},
        {Qt::Key_Left, 0x25, "Left"},
        {Qt::Key_Up, 0x26, "Up"},
        {Qt::Key_Right, 0x27, "Right"},
        {Qt::Key_Down, 0x28, "Down"},
        {Qt::Key_Pause, 0x13, "Pause"},
        {Qt::Key_Print, 0x2C, "Print Screen"},
        {Qt::Key_ScrollLock, 0x91, "Scroll Lock"},
        {Qt::Key_Semicolon, 0xBA, ";"},
        {Qt::Key_Colon, 0xBA, ";"},
        {Qt::Key_Equal, 0xBB, "="},
        {Qt::Key_Plus, 0xBB, "="},
        {Qt::Key_Comma, 0xBC, ","},
        {Qt::Key_Less, 0xBC, ","},
        {Qt::Key_Minus, 0xBD, "-"},
        {Qt::Key_Underscore, 0xBD, "-"},
        {Qt::Key_Period, 0xBE, "."},
        {Qt::Key_Greater, 0xBE, "."},
        {Qt::Key_Slash, 0xBF, "/"},
        {Qt::Key_Question, 0xBF, "/"},
        {Qt::Key_QuoteLeft, 0xC0, "`"},
        {Qt::Key_AsciiTilde, 0xC0, "`"},
        {Qt::Key_BracketLeft, 0xDB, "["},
        {Qt::Key_BraceLeft, 0xDB, "["},
        {Qt::Key_Backslash, 0xDC, "\\"},
        {Qt::Key_Bar, 0xDC, "\\"},
        {Qt::Key_BracketRight, 0xDD, "]"},
        {Qt::Key_BraceRight, 0xDD, "]"},
        {Qt::Key_Apostrophe, 0xDE, "'"},
        {Qt::Key_QuoteDbl, 0xDE, "'"},
        {Qt::Key_Exclam, 0x31, "1"},
        {Qt::Key_At, 0x32, "2"},
        {Qt::Key_NumberSign, 0x33, "3"},
        {Qt::Key_Dollar, 0x34, "4"},
        {Qt::Key_Percent, 0x35, "5"},
        {Qt::Key_AsciiCircum, 0x36, "6"},
        {Qt::Key_Ampersand, 0x37, "7"},
        {Qt::Key_Asterisk, 0x38, "8"},
        {Qt::Key_ParenLeft, 0x39, "9"},
        {Qt::Key_ParenRight, 0x30, "0"},
        {Qt::Key_VolumeMute, 0xAD, "Mute"},
        {Qt::Key_VolumeDown, 0xAE, "Volume Down"},
        {Qt::Key_VolumeUp, 0xAF, "Volume Up"},
        {Qt::Key_MediaNext, 0xB0, "Next Track"},
        {Qt::Key_MediaPrevious, 0xB1, "Previous Track"},
        {Qt::Key_MediaStop, 0xB2, "Stop Media"},
        {Qt::Key_MediaPlay, 0xB3, "Play/Pause"},
        {Qt::Key_MediaTogglePlayPause, 0xB3, "Play/Pause"},
        {Qt::Key_Back, 0xA6, "Browser Back"},
        {Qt::Key_Forward, 0xA7, "Browser Forward"},
        {Qt::Key_Refresh, 0xA8, "Browser Refresh"},
        {Qt::Key_Search, 0xAA, "Browser Search"},
        {Qt::Key_Favorites, 0xAB, "Browser Favorites"},
        {Qt::Key_HomePage, 0xAC, "Browser Home"},
        {Qt::Key_LaunchMail, 0xB4, "Mail"},
    };
    // The keypad table goes first because some codes are in both: Key_Plus is 0x6B on the keypad
    // but 0xBB in the main block. A keypad key not found there, such as Home with Num Lock off,
    // falls through to the general table.
    if (keypad) {
        for (const Named &n : keypadKeys) {
            if (n.key == key)
                return std::pair{n.vk, QString::fromLatin1(n.name)};
        }
    }
    for (const Named &n : keys) {
        if (n.key == key)
            return std::pair{n.vk, QString::fromLatin1(n.name)};
    }
    return std::nullopt;
}

// fromKeyEvent also answers nullopt for Escape, as it does for unusable keys, so a cancel can only
// be told apart here. Modifiers held with Escape make no difference.
bool HotkeyBinding::cancelsCapture(const QKeyEvent &event)
{
    return event.type() == QEvent::KeyPress && event.key() == Qt::Key_Escape;
}

std::optional<HotkeyBinding> HotkeyBinding::fromKeyEvent(const QKeyEvent &event)
{
    return fromKeyEvent(event, QGuiApplication::platformName() == QLatin1String("xcb"));
}

std::optional<HotkeyBinding> HotkeyBinding::fromKeyEvent(const QKeyEvent &event, bool x11KeySymbols)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return std::nullopt;
    const int key = event.key();
    // A modifier sends its own press before the main key: Ctrl then K arrives as two events, and
    // only the second can become a binding.
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Escape:
        return std::nullopt;
    default:
        break;
    }

    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F24;
    // Shift alone is enough only for a function key, since with other keys it is ordinary typing.
    // Shift+F5 passes; Shift+A and a bare F5 do not.
    const bool chord = mods.testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)
        || (functionKey && mods.testFlag(Qt::ShiftModifier));
    if (!chord)
        return std::nullopt;

    HotkeyBinding b;
    bool symbolKey = false;
    if (key == Qt::Key_Space) {
        b.vk = 32;
        b.keyName = QStringLiteral("Space");
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9 && mods.testFlag(Qt::KeypadModifier)) {
        // Must be tested before the plain digits, which share the same Qt codes. Keypad 7 gives
        // 0x60 + 7 = 0x67 and "Num 7".
        b.vk = 0x60 + (key - Qt::Key_0);
        b.keyName = QStringLiteral("Num ") + QChar(key);
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Qt's letter keys carry the upper-case character code, as the virtual keys do.
        b.vk = key;
        b.keyName = QString(QChar(key));
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        b.vk = key;
        b.keyName = QString(QChar(key));
    } else if (functionKey) {
        // F5 gives n = 4, so vk 116 and the name "F5".
        const int n = key - Qt::Key_F1;
        b.vk = 112 + n;
        b.keyName = QStringLiteral("F") + QString::number(n + 1);
    } else if (const auto named = _namedKey(key, mods.testFlag(Qt::KeypadModifier))) {
        b.vk = named->first;
        b.keyName = named->second;
        // Qt codes below 0x1000000 are characters, those above are special keys. So ";" may take
        // an X11 symbol below, while Home keeps only its virtual key unless AltGr is held.
        symbolKey = key < 0x1000000;
    } else if (key > 0x20 && key < 0x1000000 && QChar::isPrint(char32_t(key))) {
        // A character of the layout with no key on a US keyboard ("ß", "é", "€").
        b.vk = 0;
        // Reading the code as one UCS-4 character also handles those beyond U+FFFF, which need two
        // QChars.
        b.keyName = QString::fromUcs4(reinterpret_cast<const char32_t *>(&key), 1);
        symbolKey = true;
    } else {
        return std::nullopt;
    }
    // The level-three shift (AltGr) changes which character a key types: on X11 its key
    // symbol names the key, never the US key that types the same character with Shift.
    const bool altGr = x11KeySymbols && (event.nativeModifiers() & 0x80u) != 0; // Mod5
    // Letters and digits normally skip this. On a US layout Ctrl+Shift+; arrives as a colon: vk
    // stays 0xBA from the table, the symbol becomes the colon's, and the name changes from ";" to
    // ":".
    if (x11KeySymbols && event.nativeVirtualKey() != 0 && (symbolKey || altGr)) {
        b.keysym = event.nativeVirtualKey();
        // Only printable characters replace the name; Space and special keys keep the one chosen
        // above.
        if (key > 0x20 && key < 0x1000000 && QChar::isPrint(char32_t(key)))
            b.keyName = QString::fromUcs4(reinterpret_cast<const char32_t *>(&key), 1);
        if (altGr)
            b.vk = 0;
    } else if (!x11KeySymbols && event.nativeVirtualKey() > 0 && event.nativeVirtualKey() <= 0xFE) {
        // Windows reports the layout's own virtual key for the key that was pressed.
        b.vk = static_cast<int>(event.nativeVirtualKey());
    }
    // The keypad modifier is not stored, because the virtual key and the "Num" name already carry
    // it.
    b.control = mods.testFlag(Qt::ControlModifier);
    b.alt = mods.testFlag(Qt::AltModifier);
    b.shift = mods.testFlag(Qt::ShiftModifier);
    b.win = mods.testFlag(Qt::MetaModifier);
    return b;
}

} // namespace quillory
