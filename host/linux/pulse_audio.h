#pragma once

#include "pulse_library.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The host's PulseAudio client (also served by PipeWire's pulse server): one main loop and
// context per user, run on the caller's thread. Device ids are the server's source and sink
// names, which stay the same across restarts, unlike their indices. libpulse is loaded by the
// first connection that opens (pulse_library.h).
namespace quillory::host::pulse {

struct Device {
    std::string id; // source or sink name
    std::string name; // its description ("" if it has none)
    std::string kind; // "input" (source) or "output" (sink)
};

// What a capture reads from: a source name, its description, and whether the stream may be
// moved elsewhere by the server when the source goes away.
struct CaptureSource {
    std::string name;
    std::string description;
    bool mayMove = false;
};

class Connection {
public:
    // `libraryName`: the file libpulse is loaded from.
    explicit Connection(std::string libraryName = kLibraryName) : m_libraryName(std::move(libraryName)) { }
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Loads libpulse and connects to the user's server (never spawning one). False with a
    // reason otherwise.
    bool open(const char *clientName, std::chrono::milliseconds timeout, std::string *error);
    // Runs the loop until `done` holds, the context fails or the time is up; false unless done.
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    // One round of the loop, waiting at most `wait` (negative: until something happens or
    // wakeUp); false when the loop cannot run any more.
    bool iterate(std::chrono::milliseconds wait);
    // Ends a wait of iterate from any thread.
    void wakeUp();
    bool alive() const;
    std::string lastError() const;

    pa_mainloop *loop() const { return m_loop; }
    pa_context *context() const { return m_context; }
    // libpulse's functions, once open has loaded them.
    const Library &pa() const { return *m_pa; }

    // Sources that are not monitors (as "input"), then sinks (as "output"), each in the
    // server's order. Empty with a reason when the server does not answer.
    std::optional<std::vector<Device>> listDevices(std::string *error);
    // The source of the microphone: `id` when a source of that name exists, else the default
    // source unless that is a monitor (a server without microphones falls back to one).
    // `fellBack` tells whether a given id was not found.
    std::optional<CaptureSource> microphoneSource(const std::string &id, bool *fellBack, std::string *error);
    // The monitor source of the output `id` when a sink of that name exists, else of the
    // default sink.
    std::optional<CaptureSource> systemSource(const std::string &id, bool *fellBack, std::string *error);

private:
    struct SourceInfo {
        std::string name, description;
        bool monitor = false;
    };
    // The source of that name.
    std::optional<SourceInfo> _source(const std::string &name);
    // The monitor source of the sink of that name, with the sink's description.
    std::optional<SourceInfo> _monitorOf(const std::string &sink);
    std::optional<std::pair<std::string, std::string>> _defaults();

    std::string m_libraryName;
    const Library *m_pa = nullptr;
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
};

} // namespace quillory::host::pulse
