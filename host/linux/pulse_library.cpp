/*
 * Opens libpulse at run time and fills the table of function pointers, once per file name for the
 * whole process. load looks the name up in a locked map and calls open only for a new one; the
 * table or the reason for the failure then stays there.
 */
#include "pulse_library.h"

#include <QLibrary>

#include <map>
#include <memory>
#include <mutex>

namespace quillory::host::pulse {

namespace {

// Holds either a complete table or the reason there is none.
struct Outcome {
    std::unique_ptr<Library> library;
    std::string error;
};

Outcome open(const std::string &fileName)
{
    const std::string failed = "audio capture needs PulseAudio (" + fileName + "), which could not be loaded: ";
    // QLibrary's destructor does not unload, so the resolved pointers outlive `file`.
    QLibrary file(QString::fromStdString(fileName));
    if (!file.load())
        return {nullptr, failed + file.errorString().toStdString()};
    auto pa = std::make_unique<Library>();
    std::string missing;
#define QUILLORY_PULSE_RESOLVE(name)                                                                                   \
    pa->name = reinterpret_cast<decltype(pa->name)>(file.resolve("pa_" #name));                                        \
    if (!pa->name && missing.empty())                                                                                  \
        missing = "pa_" #name;
    QUILLORY_PULSE_FUNCTIONS(QUILLORY_PULSE_RESOLVE)
#undef QUILLORY_PULSE_RESOLVE
    if (missing.empty())
        return {std::move(pa), {}};
    // Some other library of that name: a half-filled table would crash at the first gap.
    file.unload();
    return {nullptr, failed + "it lacks the function " + missing};
}

} // namespace

const Library *Library::load(const std::string &fileName, std::string *error)
{
    // The capture threads and the UI thread may ask at the same time.
    static std::mutex mutex;
    static std::map<std::string, Outcome> outcomes;
    std::lock_guard lock(mutex);
    const auto [at, first] = outcomes.try_emplace(fileName);
    // Still under the lock, so a second thread cannot see the empty entry just inserted.
    if (first)
        at->second = open(fileName);
    if (!at->second.library && error)
        *error = at->second.error;
    return at->second.library.get();
}

} // namespace quillory::host::pulse
