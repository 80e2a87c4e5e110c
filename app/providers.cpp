/*
 * Replaces three registry entries with implementations that talk to the host through one
 * messenger.
 */
#include "providers.h"

#include "core/window/method_channel_windows_host.h"
#include "features/meeting_notetaker/audio_capture.h"
#include "features/text_capture/selection_service.h"

namespace quillory {

void useHostChannels(ServiceRegistry &registry, channels::BinaryMessenger &messenger)
{
    // The factory keeps a reference to the messenger, as does the one for audio capture below, so
    // the messenger must outlive the registry's use of them.
    registry.overrideWith<WindowsHost>(
        windowsHostProvider,
        [&messenger](ServiceRegistry &) -> std::shared_ptr<WindowsHost> {
            return std::make_shared<MethodChannelWindowsHost>(messenger);
        },
        disposeWindowsHost);
    // Unlike its two neighbours, this service is constructed during the call and handed over as a
    // finished value.
    registry.overrideWithValue<SelectionService>(selectionServiceProvider,
                                                 std::make_shared<ChannelSelectionService>(messenger));
    registry.overrideWith<AudioCapture>(audioCaptureProvider,
                                        [&messenger](ServiceRegistry &) -> std::shared_ptr<AudioCapture> {
                                            return std::make_shared<ChannelAudioCapture>(messenger);
                                        });
}

} // namespace quillory
