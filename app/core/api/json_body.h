#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

namespace quillory {

// A JSON object for a request body that keeps its members in the order they were added
// (QJsonObject sorts its keys; the backend's bodies are documented in a given order).
// Nested objects keep their order too when added as a JsonBody.
class JsonBody {
public:
    JsonBody() = default;
    // Members in the object's own (sorted) order.
    JsonBody(const QJsonObject &object); // NOLINT(google-explicit-constructor): bodies are often plain objects
    JsonBody(std::initializer_list<std::pair<QString, QJsonValue>> members);

    // Adds a member at the end, or replaces the value of an existing one in place.
    JsonBody &add(const QString &key, const QJsonValue &value);
    JsonBody &add(const QString &key, const JsonBody &value);

    bool isEmpty() const { return m_members.isEmpty(); }
    bool contains(const QString &key) const;
    // Compact JSON text, UTF-8.
    QByteArray toJson() const;

    static QByteArray encodeValue(const QJsonValue &value);

private:
    JsonBody &addEncoded(const QString &key, QByteArray encoded);

    QList<std::pair<QString, QByteArray>> m_members;
};

} // namespace quillory
