/*
 * Turns a request body into a checked JSON object and hands out its members as typed values.
 * parse() refuses bad JSON with a 400 error, and the readers then check type, length and range and
 * throw an error naming the member. Most optional readers return nullopt for a missing member, and
 * the required and fallback readers are built on them. Nested readers carry a prefix, so their
 * messages show the full path to the member.
 */
#include "body_reader.h"

#include "api_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace quillory::backend {

namespace {

// The JSON reader turns an escaped half of a surrogate pair ("\\ud800") into a lone UTF-16
// unit. Such a string is no text: stored as it is, SQLite's conversion would take the next
// character as the other half. True when every name and text in `value` is whole.
bool isWholeText(const QJsonValue &value)
{
    // Walks the whole tree recursively and stops at the first broken text.
    switch (value.type()) {
    case QJsonValue::String:
        return QStringView(value.toString()).isValidUtf16();
    case QJsonValue::Array:
        for (const QJsonValue &item : value.toArray())
            if (!isWholeText(item))
                return false;
        return true;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Member names are checked as well as values, since optionalTextMap() passes names on as
        // keys.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (!QStringView(it.key()).isValidUtf16() || !isWholeText(it.value()))
                return false;
        return true;
    }
    default:
        // Numbers, booleans and null hold no text.
        return true;
    }
}

} // namespace

BodyReader BodyReader::parse(const Request &request, bool allowEmpty)
{
    // A body of nothing but spaces or line breaks counts as empty too.
    if (request.body.trimmed().isEmpty()) {
        if (allowEmpty)
            return BodyReader(QJsonObject());
        throw ApiError(400, QStringLiteral("invalid_json"), QStringLiteral("The request body must be a JSON object."));
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ApiError(400, QStringLiteral("invalid_json"),
                       QStringLiteral("The request body is not valid JSON (%1 at offset %2).")
                           .arg(error.errorString())
                           .arg(error.offset));
    // A body such as [1, 2] is valid JSON and gets past the parser, but it has no members to read.
    if (!document.isObject())
        throw ApiError(400, QStringLiteral("invalid_json"), QStringLiteral("The request body must be a JSON object."));
    // One check here covers every level, so the readers below, nested ones included, need not
    // repeat it.
    if (!isWholeText(document.object()))
        throw ApiError(400, QStringLiteral("invalid_json"),
                       QStringLiteral("The request body is not valid JSON text: it holds half of a surrogate pair "
                                      "(an escape such as \\ud800 without its partner)."));
    return BodyReader(document.object());
}

// The prefix is empty or ends in a dot, because name() puts it directly in front of the key.
BodyReader::BodyReader(QJsonObject object, QString prefix) : m_object(std::move(object)), m_prefix(std::move(prefix))
{
}

bool BodyReader::has(const QString &key) const
{
    // An explicit null counts as missing: {"title": null} gives an optional reader nullopt and a
    // required one the "is required" error.
    return m_object.contains(key) && !m_object.value(key).isNull();
}

QString BodyReader::name(const QString &key) const
{
    // With the prefix "meeting." the key "title" is shown as "meeting.title", in quotes.
    return QLatin1Char('"') + m_prefix + key + QLatin1Char('"');
}

void BodyReader::fail(const QString &key, const QString &what) const
{
    // Always throws. The readers rely on that: they go on after a failed check as if the value
    // were good.
    throw ApiError::invalidField(name(key) + QLatin1Char(' ') + what);
}

QString BodyReader::requiredText(const QString &key, int maxLength, bool allowBlank) const
{
    if (!has(key))
        fail(key, QStringLiteral("is required."));
    // has() held above, so optionalText() either returns a value or throws, and the optional is
    // never empty here.
    const QString value = *optionalText(key, maxLength);
    // Trimming is only for the test. The text is returned with its outer spaces, and callers that
    // don't want them trim it themselves.
    if (!allowBlank && value.trimmed().isEmpty())
        fail(key, QStringLiteral("must not be empty."));
    return value;
}

std::optional<QString> BodyReader::optionalText(const QString &key, int maxLength) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        fail(key, QStringLiteral("must be text."));
    const QString text = value.toString();
    // The size is in UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (text.size() > maxLength)
        fail(key, QStringLiteral("is longer than %1 characters.").arg(maxLength));
    return text;
}

QString BodyReader::text(const QString &key, const QString &fallback, int maxLength) const
{
    return optionalText(key, maxLength).value_or(fallback);
}

QString BodyReader::choice(const QString &key, const QStringList &choices, const QString &fallback) const
{
    const auto value = optionalText(key, 200);
    if (!value)
        return fallback;
    // A value outside the list is an error and does not fall back. The fallback itself is not
    // checked against the choices, so a caller may use one that clients cannot send.
    if (!choices.contains(*value))
        fail(key, QStringLiteral("must be one of: %1.").arg(choices.join(QStringLiteral(", "))));
    return *value;
}

std::optional<bool> BodyReader::optionalBool(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    // No conversion takes place: 1 and "true" are both refused.
    if (!value.isBool())
        fail(key, QStringLiteral("must be true or false."));
    return value.toBool();
}

bool BodyReader::flag(const QString &key, bool fallback) const
{
    return optionalBool(key).value_or(fallback);
}

std::optional<double> BodyReader::optionalNumber(const QString &key, double min, double max) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble())
        fail(key, QStringLiteral("must be a number."));
    const double number = value.toDouble();
    // Both bounds are allowed values. NaN needs the separate isfinite() test because it compares
    // false with either bound.
    if (!std::isfinite(number) || number < min || number > max)
        fail(key, QStringLiteral("must be between %1 and %2.").arg(min).arg(max));
    return number;
}

std::optional<qint64> BodyReader::optionalInteger(const QString &key, qint64 min, qint64 max) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::floor(number) != number)
        fail(key, QStringLiteral("must be a whole number."));
    // The range is checked before the cast, since casting a double that does not fit qint64 is
    // undefined behaviour.
    if (number < double(min) || number > double(max))
        fail(key, QStringLiteral("must be between %1 and %2.").arg(min).arg(max));
    return qint64(number);
}

std::optional<QJsonObject> BodyReader::optionalObject(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isObject())
        fail(key, QStringLiteral("must be a JSON object."));
    return value.toObject();
}

QJsonObject BodyReader::requiredObject(const QString &key) const
{
    if (!has(key))
        fail(key, QStringLiteral("is required."));
    // As in requiredText(), has() held, so this yields an object or throws.
    return *optionalObject(key);
}

std::optional<QJsonArray> BodyReader::optionalList(const QString &key, int maxItems, QJsonValue::Type itemType,
                                                   const QString &what) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isArray())
        fail(key, what);
    const QJsonArray array = value.toArray();
    // An empty list passes and is returned as a list, so callers can tell "[]" from a missing
    // member.
    if (array.size() > maxItems)
        fail(key, QStringLiteral("holds more than %1 items.").arg(maxItems));
    // One wrong item refuses the whole list. A null item is refused as well, because its type is
    // not the expected one.
    for (const QJsonValue &item : array)
        if (item.type() != itemType)
            fail(key, what);
    return array;
}

std::optional<QStringList> BodyReader::optionalTextList(const QString &key, int maxItems) const
{
    const auto array = optionalList(key, maxItems, QJsonValue::String, QStringLiteral("must be a list of texts."));
    if (!array)
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : *array)
        list.append(item.toString());
    return list;
}

std::optional<QJsonArray> BodyReader::optionalObjectList(const QString &key, int maxItems) const
{
    return optionalList(key, maxItems, QJsonValue::Object, QStringLiteral("must be a list of objects."));
}

std::optional<QHash<QString, QString>> BodyReader::optionalTextMap(const QString &key, int maxLength) const
{
    const auto object = optionalObject(key);
    if (!object)
        return std::nullopt;
    QHash<QString, QString> map;
    // The message names the inner member: "topic" inside "inputs" is reported as "inputs.topic". A
    // null value is refused here and not treated as missing, since has() is not asked about inner
    // members.
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (!it.value().isString())
            throw ApiError::invalidField(name(key + QLatin1Char('.') + it.key()) + QStringLiteral(" must be text."));
        if (it.value().toString().size() > maxLength)
            throw ApiError::invalidField(name(key + QLatin1Char('.') + it.key())
                                         + QStringLiteral(" is longer than %1 characters.").arg(maxLength));
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

BodyReader BodyReader::nested(const QString &key) const
{
    // Prefixes add up: nested("b") on a reader with the prefix "a." gives "a.b.". A missing or
    // null member throws, so the new reader always has a real object behind it.
    return BodyReader(requiredObject(key), m_prefix + key + QLatin1Char('.'));
}

} // namespace quillory::backend
