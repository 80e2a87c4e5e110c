/*
 * Builds the preferences controller on request with its default store opener, as a shared object.
 */
#include "features/preferences/preferences_provider.h"

#include "features/preferences/ui_preferences_store.h"

namespace quillory {

const Provider<UiPreferencesController> uiPreferencesProvider{
    "uiPreferencesProvider",
    [](ServiceRegistry &) { return std::make_shared<UiPreferencesController>(); },
};

} // namespace quillory
