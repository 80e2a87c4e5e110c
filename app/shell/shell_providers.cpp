/*
 * Builds the transform controller and the floating shell and joins them through callbacks. The two
 * need each other: the shell is given the transform provider, and the transform asks the shell for
 * its target. That target is looked up when a run asks for it, not while the transform controller
 * is being built. The callbacks hold the registry by reference, so it must outlive both
 * controllers.
 */
#include "shell/shell_providers.h"

#include "core/api/api_provider.h"
#include "core/core_providers.h"
#include "features/meeting_notetaker/meeting_providers.h"
#include "features/meeting_notetaker/meeting_recorder.h"
#include "features/personal_apps/personal_apps_fetch.h"
#include "features/preferences/preferences_provider.h"
#include "features/text_capture/selection_provider.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"

namespace quillory {

const Provider<TransformController> transformControllerProvider{
    "transformControllerProvider",
    [](ServiceRegistry &registry) {
        // Gets pointers to providers, not instances; the controller reads each service from the
        // registry when it needs it.
        auto transform = std::make_shared<TransformController>(
            registry, TransformServices{&selectionServiceProvider, &apiClientProvider, &windowsHostProvider});
        // A run serves the category and the context tool the shell has open.
        transform->setTargetReader([&registry] { return registry.read(floatingShellProvider).transformTarget(); });
        return transform;
    },
    [](TransformController &transform) { transform.dispose(); },
};

const Provider<FloatingShellController> floatingShellProvider{
    "floatingShellProvider",
    [](ServiceRegistry &registry) {
        auto shell = std::make_shared<FloatingShellController>(
            registry,
            FloatingShellServices{&windowsHostProvider, &devicePixelRatioProvider, &appExitRequestedProvider,
                                  &uiPreferencesProvider, &transformControllerProvider});
        shell->setPersonalAppsFetcher([](ServiceRegistry &r) { return fetchPersonalApps(r.read(apiClientProvider)); });
        // A recorder that does not exist yet records nothing; opening the notetaker creates it.
        shell->setMeetingRecorderHooks({
            .isRecording =
                [&registry] {
                    // The order matters: read() would create the recorder, so exists() goes first
                    // and merely asking about a recording creates nothing.
                    return registry.exists(meetingRecorderProvider)
                        && registry.read(meetingRecorderProvider).state().recording;
                },
            .showSetup = [&registry] { registry.read(meetingRecorderProvider).showSetup(); },
        });
        return shell;
    },
    [](FloatingShellController &shell) { shell.dispose(); },
};

} // namespace quillory
