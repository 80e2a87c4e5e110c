#pragma once

#include "core/service_registry.h"

namespace quillory {

class AudioCapture;
class MeetingRecorder;

// The host's audio capture over its channels (without the host program: channels that nobody
// answers). Never disposed: it holds nothing of its own.
extern const Provider<AudioCapture> audioCaptureProvider;
// The meeting notetaker's recorder; it lists the saved meetings once created and is disposed
// at shutdown.
extern const Provider<MeetingRecorder> meetingRecorderProvider;

} // namespace quillory
