// The recording program of the local copy's crash test: records meeting "m1" with a local copy
// over a scripted backend, stream and capture, hands it the given seconds of audio, says how
// many bytes it recorded, and then waits to be killed.

#include "meeting_rig.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace quillory;
using namespace quillory::testing;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.5;

    ScriptedBackend backend;
    MeetingRoutes routes;
    backend.setHandler([&routes](const RecordedRequest &r) { return routes(r); });
    ScriptedStream stream(backend);
    auto capture = std::make_shared<ScriptedCapture>();
    ServiceRegistry registry;
    useTestServices(registry, backend.baseUrl(), capture);

    auto &recorder = registry.read(meetingRecorderProvider);
    RecordingRequest request;
    request.consent = true;
    request.keepAudio = true;
    runTask(recorder.startRecording(request));
    if (!recorder.state().recording) {
        std::fprintf(stderr, "not recording: %s\n", qPrintable(recorder.state().message));
        return 1;
    }

    const auto total = static_cast<std::size_t>(seconds * 32000);
    for (std::size_t sent = 0; sent < total;) {
        const std::size_t size = std::min<std::size_t>(3200, total - sent);
        capture->emitChunk(patternChunk(size, sent));
        sent += size;
        QCoreApplication::processEvents();
    }
    std::printf("recorded %zu\n", total);
    std::fflush(stdout);
    return app.exec();
}
