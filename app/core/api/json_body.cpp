/*
 * Assembles the text of a JSON object member by member. Values are encoded when they are added and
 * kept as finished bytes beside their key, so writing the body only joins them with commas and
 * colons.
 */
#include "core/api/json_body.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillory {

JsonBody::JsonBody(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        add(it.key(), it.value());
}

JsonBody::JsonBody(std::initializer_list<std::pair<QString, QJsonValue>> members)
{
    for (const auto &[key, value] : members)
        add(key, value);
}

QByteArray JsonBody::encodeValue(const QJsonValue &value)
{
    // QJsonDocument writes only objects and lists: write a one-element list and unwrap it.
    QJsonArray wrapper{value.isUndefined() ? QJsonValue(QJsonValue::Null) : value};
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    // Compact output has exactly one bracket at each end: 5 is written as [5] and cut back to 5.
    return text.mid(1, text.size() - 2);
}

JsonBody &JsonBody::add(const QString &key, const QJsonValue &value)
{
    return addEncoded(key, encodeValue(value));
}

JsonBody &JsonBody::add(const QString &key, const JsonBody &value)
{
    // The nested body is written out now; later additions to it do not show up here.
    return addEncoded(key, value.toJson());
}

bool JsonBody::contains(const QString &key) const
{
    for (const auto &member : m_members) {
        if (member.first == key)
            return true;
    }
    return false;
}

JsonBody &JsonBody::addEncoded(const QString &key, QByteArray encoded)
{
    for (auto &member : m_members) {
        if (member.first == key) {
            member.second = std::move(encoded);
            return *this;
        }
    }
    m_members.append({key, std::move(encoded)});
    return *this;
}

QByteArray JsonBody::toJson() const
{
    QByteArray out("{");
    bool first = true;
    for (const auto &[key, encoded] : m_members) {
        if (!first)
            out += ',';
        first = false;
        // The key takes the same path as a value, which quotes it and escapes special characters.
        out += encodeValue(QJsonValue(key));
        out += ':';
        out += encoded;
    }
    out += '}';
    return out;
}

} // namespace quillory
