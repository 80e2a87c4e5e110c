#pragma once

#include "core/service_registry.h"

namespace quillory {

class UiPreferencesController;

// The user's preferences, read from the preference store when first used.
extern const Provider<UiPreferencesController> uiPreferencesProvider;

} // namespace quillory
