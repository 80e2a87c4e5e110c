#pragma once

// The tolerant JSON readers that every record reader of the application uses, so that each
// reader is a few declarative lines and no rule is written twice.
//
// Two families:
//  - tolerant readers take any value and fall back to a default (text form, truncated
//    numbers, true-only flags, text and object lists);
//  - checked readers accept a missing or null member but reject a member that is present
//    with the wrong JSON type by throwing JsonTypeError (for records whose rules say so).

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace quillory::json {

// A member that is present with the wrong JSON type. Deliberately not an ApiException:
// callers that handle only backend failures do not mistake it for one.
class JsonTypeError : public std::runtime_error {
public:
    JsonTypeError(const QString &key, const QString &expected, const QJsonValue &found);
};

// The name of a value's JSON type ("text", "number", "flag", "object", "list", "null").
QString typeName(const QJsonValue &value);

// --- tolerant -------------------------------------------------------------------------

// The value converted to text unchanged: text stays text, 12 becomes "12", 2.5 "2.5", a
// flag "true"/"false", null "null", objects and lists their compact JSON.
QString textForm(const QJsonValue &value);
// The text form, or `fallback` when the value is missing or null.
QString text(const QJsonValue &value, const QString &fallback = {});
// A number truncated toward zero; anything else gives `fallback`.
qint64 integer(const QJsonValue &value, qint64 fallback = 0);
// True only for the JSON literal true.
bool isTrue(const QJsonValue &value);
// Each element's text form (a null element becomes "null"); empty when not a list.
QStringList textList(const QJsonValue &value);
// Like textList, keeping only elements that are not blank (kept untrimmed).
QStringList nonBlankTextList(const QJsonValue &value);
// The elements that are objects, in order; empty when not a list.
QList<QJsonObject> objectList(const QJsonValue &value);

// --- checked (present with the wrong type throws JsonTypeError) -----------------------

std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
QString stringOr(const QJsonObject &object, const QString &key, const QString &fallback);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
bool boolOr(const QJsonObject &object, const QString &key, bool fallback);
// An integer member: any number is accepted and truncated toward zero.
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);
// A list whose every element must be text; missing or null gives an empty list.
QStringList stringList(const QJsonObject &object, const QString &key);

} // namespace quillory::json
