#pragma once

#include <type_traits>
#include <utility>

namespace quillory::host::win32 {

// Runs `call(context)` so that a structured exception (access violation and the like) raised
// inside it and not handled there ends the call instead of the process. Returns false when a
// fault ended it. Only for calls into code the host does not control (Office automation);
// what the abandoned frames below the guard held leaks (their destructors do not run).
bool RunGuarded(void (*call)(void *context), void *context);

template<typename Function> bool RunGuarded(Function &&function)
{
    return RunGuarded(
        [](void *context) {
            try {
                (*static_cast<std::remove_reference_t<Function> *>(context))();
            } catch (...) {
                // Nothing of the host's own code may leave through the guard's frame.
            }
        },
        const_cast<void *>(static_cast<const void *>(&function)));
}

} // namespace quillory::host::win32
