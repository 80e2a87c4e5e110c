/*
 * Defines how the registry creates the audio capture and the recorder; the recorder receives the
 * registry itself and fetches the capture from it when needed.
 */
#include "features/meeting_notetaker/meeting_providers.h"

#include "features/meeting_notetaker/audio_capture.h"
#include "features/meeting_notetaker/meeting_recorder.h"

namespace quillory {

const Provider<AudioCapture> audioCaptureProvider{
    "audioCaptureProvider",
    [](ServiceRegistry &) { return makeHostlessAudioCapture(); },
};

const Provider<MeetingRecorder> meetingRecorderProvider{
    "meetingRecorderProvider",
    [](ServiceRegistry &registry) { return std::make_shared<MeetingRecorder>(registry); },
    [](MeetingRecorder &recorder) { recorder.dispose(); },
};

} // namespace quillory
