/*
 * Asks the backend for the tool list and reads it into summaries, folding each failure into
 * nullopt so that the caller sees either a whole list or none.
 */
#include "features/personal_apps/personal_apps_fetch.h"

#include "core/api/json_fields.h"

#include <QJsonArray>

#include <exception>

namespace quillory {

QString withLocalUser(const QString &path)
{
    return path + (path.contains(u'?') ? QStringLiteral("&user_id=local") : QStringLiteral("?user_id=local"));
}

std::optional<QList<PersonalAppSummary>> readPersonalApps(const QJsonObject &answer)
{
    const QJsonValue apps = answer.value(QStringLiteral("apps"));
    // A missing "apps" key gives an undefined value and ends here too, while an empty array gives
    // an empty list, which is a valid answer.
    if (!apps.isArray())
        return std::nullopt;
    QList<PersonalAppSummary> out;
    for (const QJsonObject &item : json::objectList(apps))
        out.append(PersonalAppSummary::fromJson(item));
    return out;
}

QCoro::Task<std::optional<QList<PersonalAppSummary>>> fetchPersonalApps(QuilloryApi &api)
{
    try {
        // This path already carries the user parameter, so it does not go through withLocalUser.
        const QString path = QString::fromLatin1(personalAppsListPath);
        const ApiRequest request;
        const std::optional<QJsonObject> answer = co_await api.personalApi(path, request);
        if (!answer)
            co_return std::nullopt;
        co_return readPersonalApps(*answer);
    } catch (const std::exception &) {
        // The shell refresh reports nothing; the previous list stays.
    }
    co_return std::nullopt;
}

} // namespace quillory
