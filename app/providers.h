#pragma once

// Every registry entry of the application module (each is declared beside its feature) and
// the start-up wiring that puts the host's channels behind the host-bound entries.
#include "core/api/api_provider.h"
#include "core/core_providers.h"
#include "features/connectivity/connectivity_provider.h"
#include "features/meeting_notetaker/meeting_providers.h"
#include "features/preferences/preferences_provider.h"
#include "features/text_capture/selection_provider.h"
#include "shell/shell_providers.h"

namespace quillory {

namespace channels {
class BinaryMessenger;
}

// Start-up: the host-bound entries speak the host's channels instead of their in-process
// stand-ins.
void useHostChannels(ServiceRegistry &registry, channels::BinaryMessenger &messenger);

} // namespace quillory
