/*
 * Converts JSON values into Qt and C++ types. Text conversions go through textForm(), which
 * decides by JSON type, and number members end in integer(), so truncation and limits are the same
 * for both. The checked readers look a member up by key, treat absent and null alike, and report a
 * wrong type with the key and the type found. The readers with a default are built on the optional
 * ones and let their exception through.
 */
#include "core/api/json_fields.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <cmath>
#include <limits>

namespace quillory::json {

namespace {

// Looking up an absent key in a QJsonObject gives an undefined value, so this covers both an
// absent member and an explicit null.
bool isMissing(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

QString compactJson(const QJsonValue &value)
{
    // QJsonDocument holds only objects and lists at the top, so the value is written inside a list
    // and the two brackets are cut off.
    QJsonArray wrapper{value};
    QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString numberText(const QJsonValue &value)
{
    // Whole numbers (Qt keeps them as integers) print without a fraction: 12 is "12".
    if (value.toVariant().typeId() == QMetaType::LongLong)
        return QString::number(value.toInteger());
    // Uses the fewest digits that still read back as the same number, so 0.1 stays "0.1".
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

} // namespace

JsonTypeError::JsonTypeError(const QString &key, const QString &expected, const QJsonValue &found)
    : std::runtime_error(
        QStringLiteral("Expected %1 for \"%2\" but found %3.").arg(expected, key, typeName(found)).toStdString())
{
}

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("flag");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("list");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    // Reached for an undefined value, which is what an absent element or member looks like.
    return QStringLiteral("nothing");
}

QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return compactJson(value);
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

QString text(const QJsonValue &value, const QString &fallback)
{
    return isMissing(value) ? fallback : textForm(value);
}

qint64 integer(const QJsonValue &value, qint64 fallback)
{
    // Text is not parsed, so "12" in quotes gives the fallback as well.
    if (!value.isDouble())
        return fallback;
    // Large integers must not pass through a double: 9007199254740993 would come out as
    // 9007199254740992.
    if (value.toVariant().typeId() == QMetaType::LongLong)
        return value.toInteger();
    // Truncation drops the fraction on both sides of zero: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d))
        return fallback;
    // The limit is 2^63, one more than the largest qint64. Casting a double outside the range is
    // undefined behaviour, so such values are clamped: 1e19 gives 9223372036854775807.
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

bool isTrue(const QJsonValue &value)
{
    // The number 1 and the text "true" both give false.
    return value.isBool() && value.toBool();
}

QStringList textList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue &item : array)
        out.append(textForm(item));
    return out;
}

QStringList nonBlankTextList(const QJsonValue &value)
{
    QStringList out;
    for (const QString &item : textList(value)) {
        // A null element arrives as the text "null" and stays, while one of blanks only is
        // dropped.
        if (!item.trimmed().isEmpty())
            out.append(item);
    }
    return out;
}

QList<QJsonObject> objectList(const QJsonValue &value)
{
    QList<QJsonObject> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isObject())
            out.append(item.toObject());
    }
    return out;
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return std::nullopt;
    if (!value.isString())
        throw JsonTypeError(key, QStringLiteral("text"), value);
    return value.toString();
}

QString stringOr(const QJsonObject &object, const QString &key, const QString &fallback)
{
    // The fallback stands in for an absent or null member only; a number under this key still
    // throws.
    return optionalString(object, key).value_or(fallback);
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return std::nullopt;
    if (!value.isBool())
        throw JsonTypeError(key, QStringLiteral("flag"), value);
    return value.toBool();
}

bool boolOr(const QJsonObject &object, const QString &key, bool fallback)
{
    return optionalBool(object, key).value_or(fallback);
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return std::nullopt;
    if (!value.isDouble())
        throw JsonTypeError(key, QStringLiteral("number"), value);
    // Fractions and huge numbers are therefore accepted: 3.7 gives 3.
    return integer(value);
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return std::nullopt;
    if (!value.isObject())
        throw JsonTypeError(key, QStringLiteral("object"), value);
    return value.toObject();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return std::nullopt;
    if (!value.isArray())
        throw JsonTypeError(key, QStringLiteral("list"), value);
    return value.toArray();
}

QStringList stringList(const QJsonObject &object, const QString &key)
{
    QStringList out;
    const auto array = optionalArray(object, key);
    if (!array)
        return out;
    for (const QJsonValue &item : *array) {
        // One wrong element refuses the whole list. For ["a", 1] the error names the list's key
        // and, as the type found, that of the element: number.
        if (!item.isString())
            throw JsonTypeError(key, QStringLiteral("a list of text"), item);
        out.append(item.toString());
    }
    return out;
}

} // namespace quillory::json
