#pragma once

#include "core/api/quillory_api.h"
#include "features/personal_apps/personal_app.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace quillory {

// A personal tools path with the desktop user's parameter: "?user_id=local", or
// "&user_id=local" when the path already holds a query.
QString withLocalUser(const QString &path);

// The path of the personal tools list.
inline constexpr const char *personalAppsListPath = "/api/v1/personal-apps?user_id=local";

// Fetches the user's personal tools for the shell's menu and palette. The list of the answer's
// "apps" entries that are objects, read as summaries; nullopt when the answer is not an
// object with an "apps" list, or on any failure (unreachable backend, error status,
// unexpected payload, a wrongly typed member), so that the caller keeps its previous list.
// Never throws. `api` is not touched after the request's wait.
QCoro::Task<std::optional<QList<PersonalAppSummary>>> fetchPersonalApps(QuilloryApi &api);

// The summaries read from a list answer; nullopt when it has no "apps" list. Throws
// json::JsonTypeError for a wrongly typed member.
std::optional<QList<PersonalAppSummary>> readPersonalApps(const QJsonObject &answer);

} // namespace quillory
