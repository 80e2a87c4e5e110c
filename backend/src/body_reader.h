#pragma once

#include "http_message.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace quillory::backend {

// The one place where request bodies are parsed and checked. Each reader names the member
// in its message, so a client sees exactly which member was wrong; every check happens
// before anything is stored.
class BodyReader {
public:
    // Parses the request body as a JSON object. An empty body counts as {} when allowed.
    static BodyReader parse(const Request &request, bool allowEmpty = false);
    explicit BodyReader(QJsonObject object, QString prefix = {});

    const QJsonObject &object() const { return m_object; }
    bool has(const QString &key) const;

    QString requiredText(const QString &key, int maxLength = 100000, bool allowBlank = false) const;
    std::optional<QString> optionalText(const QString &key, int maxLength = 100000) const;
    QString text(const QString &key, const QString &fallback, int maxLength = 100000) const;
    QString choice(const QString &key, const QStringList &choices, const QString &fallback) const;
    std::optional<bool> optionalBool(const QString &key) const;
    bool flag(const QString &key, bool fallback) const;
    std::optional<double> optionalNumber(const QString &key, double min, double max) const;
    std::optional<qint64> optionalInteger(const QString &key, qint64 min, qint64 max) const;
    std::optional<QJsonObject> optionalObject(const QString &key) const;
    QJsonObject requiredObject(const QString &key) const;
    std::optional<QStringList> optionalTextList(const QString &key, int maxItems = 500) const;
    std::optional<QJsonArray> optionalObjectList(const QString &key, int maxItems = 500) const;
    // An object whose every member is text, e.g. tool inputs.
    std::optional<QHash<QString, QString>> optionalTextMap(const QString &key, int maxLength = 100000) const;

    BodyReader nested(const QString &key) const;

private:
    // A list whose items all have the given type; `what` is the failure for anything else.
    std::optional<QJsonArray> optionalList(const QString &key, int maxItems, QJsonValue::Type itemType,
                                           const QString &what) const;
    QString name(const QString &key) const;
    [[noreturn]] void fail(const QString &key, const QString &what) const;

    QJsonObject m_object;
    QString m_prefix;
};

} // namespace quillory::backend
