#pragma once

#include <pulse/pulseaudio.h>

#include <string>

// PulseAudio's client library, opened when audio is first used rather than linked: linked, the
// loader would map libpulse and the codecs it depends on at every start of the program,
// although only a meeting recording needs them. The headers still give the types, and each
// function pointer has the type of the function it stands for, so every call is checked as if
// it were linked.
namespace quillory::host::pulse {

// The library's soname.
inline constexpr const char *kLibraryName = "libpulse.so.0";

// Every function of libpulse the host calls, without its "pa_" prefix. (PA_CONTEXT_IS_GOOD,
// PA_STREAM_IS_GOOD and PA_INVALID_INDEX are inline functions and macros of the headers.)
#define QUILLORY_PULSE_FUNCTIONS(X)                                                                                    \
    X(context_connect)                                                                                                 \
    X(context_disconnect)                                                                                              \
    X(context_errno)                                                                                                   \
    X(context_get_server_info)                                                                                         \
    X(context_get_sink_info_by_name)                                                                                   \
    X(context_get_sink_info_list)                                                                                      \
    X(context_get_source_info_by_name)                                                                                 \
    X(context_get_source_info_list)                                                                                    \
    X(context_get_state)                                                                                               \
    X(context_new)                                                                                                     \
    X(context_unref)                                                                                                   \
    X(frame_size)                                                                                                      \
    X(mainloop_dispatch)                                                                                               \
    X(mainloop_free)                                                                                                   \
    X(mainloop_get_api)                                                                                                \
    X(mainloop_new)                                                                                                    \
    X(mainloop_poll)                                                                                                   \
    X(mainloop_prepare)                                                                                                \
    X(mainloop_wakeup)                                                                                                 \
    X(operation_cancel)                                                                                                \
    X(operation_unref)                                                                                                 \
    X(stream_connect_record)                                                                                           \
    X(stream_disconnect)                                                                                               \
    X(stream_drop)                                                                                                     \
    X(stream_get_sample_spec)                                                                                          \
    X(stream_get_state)                                                                                                \
    X(stream_new)                                                                                                      \
    X(stream_peek)                                                                                                     \
    X(stream_readable_size)                                                                                            \
    X(stream_set_read_callback)                                                                                        \
    X(stream_unref)                                                                                                    \
    X(strerror)                                                                                                        \
    X(usec_to_bytes)

// The resolved functions: `pa.context_new(...)` calls pa_context_new.
struct Library {
#define QUILLORY_PULSE_POINTER(name) decltype(&::pa_##name) name = nullptr;
    QUILLORY_PULSE_FUNCTIONS(QUILLORY_PULSE_POINTER)
#undef QUILLORY_PULSE_POINTER

    // The library of that file name with all its functions, loaded on the first request for
    // the name and kept until the process ends; later requests get the same answer. Safe on
    // any thread. Null with the reason when it cannot be loaded or lacks a function.
    static const Library *load(const std::string &fileName, std::string *error);
};

} // namespace quillory::host::pulse
