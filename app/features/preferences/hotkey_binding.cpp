#include "features/preferences/hotkey_binding.h"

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
    return o;
}

QString HotkeyBinding::toJsonText() const
{
    // QJsonObject sorts its keys; the stored text keeps the documented member order.
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QString name = QString::fromUtf8(QJsonDocument(QJsonArray{keyName}).toJson(QJsonDocument::Compact));
    name = name.mid(1, name.size() - 2); // the quoted, escaped string inside [ ]
    return QStringLiteral("{\"control\":%1,\"alt\":%2,\"shift\":%3,\"win\":%4,\"vk\":%5,\"keyName\":%6}")
        .arg(flag(control), flag(alt), flag(shift), flag(win), QString::number(vk), name);
}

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

std::optional<HotkeyBinding> HotkeyBinding::fromKeyEvent(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return std::nullopt;
    const int key = event.key();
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
        return std::nullopt;
    default:
        break;
    }

    HotkeyBinding b;
    if (key == Qt::Key_Space) {
        b.vk = 32;
        b.keyName = QStringLiteral("Space");
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Qt's letter keys carry the upper-case character code, as the virtual keys do.
        b.vk = key;
        b.keyName = QString(QChar(key));
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        b.vk = key;
        b.keyName = QString(QChar(key));
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        const int n = key - Qt::Key_F1;
        b.vk = 112 + n;
        b.keyName = QStringLiteral("F") + QString::number(n + 1);
    } else {
        return std::nullopt;
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    b.control = mods.testFlag(Qt::ControlModifier);
    b.alt = mods.testFlag(Qt::AltModifier);
    b.shift = mods.testFlag(Qt::ShiftModifier);
    b.win = mods.testFlag(Qt::MetaModifier);
    return b;
}

} // namespace quillory
