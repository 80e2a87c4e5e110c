/*
 * Talks to the user's PulseAudio server through libpulse's asynchronous API and makes each request
 * look like a blocking call. A query starts an operation whose callback fills a struct on the
 * caller's stack, and await turns the main loop through runUntil and iterate until the callback
 * reports the end. No thread is started here, so callbacks run inside iterate, on the thread that
 * turns the loop. open has to succeed before the device queries, which rely on the library table
 * and context it sets up.
 */
#include "pulse_audio.h"

namespace quillory::host::pulse {

namespace {

using Clock = std::chrono::steady_clock;

// The limit for one query. microphoneSource and systemSource may make three in turn, so they can
// block for about three seconds.
constexpr auto kQueryTimeout = std::chrono::milliseconds(1000);

// libpulse may leave a field such as a description null, and a std::string must not be built from
// null.
std::string text(const char *value)
{
    return value ? std::string(value) : std::string();
}

// Waits for one introspection operation; its callback must not outlive this call, so an
// unfinished one is cancelled.
bool await(Connection &connection, pa_operation *operation, const bool &done)
{
    // A null operation means the request was not even sent: no callback will come, so waiting
    // would only use up the timeout.
    if (!operation)
        return false;
    const bool ok = connection.runUntil([&] { return done; }, kQueryTimeout);
    if (!ok)
        connection.pa().operation_cancel(operation);
    // Releases this caller's reference, which is due whether the operation finished or was
    // cancelled.
    connection.pa().operation_unref(operation);
    return ok;
}

// Reaches the callbacks through libpulse's void pointer, because a lambda that converts to a C
// function pointer cannot capture.
struct DeviceQuery {
    std::vector<Device> *devices;
    bool done = false;
};

} // namespace

Connection::~Connection()
{
    // The context was created on the loop's API, so it goes before the loop is freed. open sets
    // m_pa before either pointer, and what a failed open created is released here as well.
    if (m_context) {
        m_pa->context_disconnect(m_context);
        m_pa->context_unref(m_context);
    }
    if (m_loop)
        m_pa->mainloop_free(m_loop);
}

bool Connection::open(const char *clientName, std::chrono::milliseconds timeout, std::string *error)
{
    m_pa = Library::load(m_libraryName, error);
    if (!m_pa)
        return false;
    m_loop = m_pa->mainloop_new();
    m_context = m_loop ? m_pa->context_new(m_pa->mainloop_get_api(m_loop), clientName) : nullptr;
    if (!m_context) {
        if (error)
            *error = "cannot create a PulseAudio client";
        return false;
    }
    // Connecting only starts the handshake. It has to come before runUntil, which gives up on a
    // context that is not good, as an unconnected one is not. A refused connection thus ends the
    // wait early.
    if (m_pa->context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || !runUntil([this] { return m_pa->context_get_state(m_context) == PA_CONTEXT_READY; }, timeout)) {
        if (error)
            *error = "no PulseAudio server answers (" + lastError() + ")";
        return false;
    }
    return true;
}

bool Connection::alive() const
{
    return m_context && PA_CONTEXT_IS_GOOD(m_pa->context_get_state(m_context));
}

std::string Connection::lastError() const
{
    if (!m_context)
        return "no client";
    const int code = m_pa->context_errno(m_context);
    // Without a recorded error code nothing was refused or broken; the wait itself ran out.
    return code ? text(m_pa->strerror(code)) : std::string("timed out");
}

bool Connection::iterate(std::chrono::milliseconds wait)
{
    if (!m_loop)
        return false;
    // libpulse counts in microseconds and takes -1 as no limit: a wait of 50 ms becomes 50000.
    const int timeout = wait.count() < 0 ? -1 : static_cast<int>(std::chrono::microseconds(wait).count());
    // The order is fixed: prepare sets the timeout, poll waits, dispatch runs the callbacks.
    // Dispatch returns how many sources it handled, so zero is a success.
    if (m_pa->mainloop_prepare(m_loop, timeout) < 0)
        return false;
    if (m_pa->mainloop_poll(m_loop) < 0)
        return false;
    return m_pa->mainloop_dispatch(m_loop) >= 0;
}

void Connection::wakeUp()
{
    if (m_loop)
        m_pa->mainloop_wakeup(m_loop);
}

// Waits in slices of at most 50 ms, so `done` and the context's state are looked at again even
// when no event comes. With 120 ms allowed and an idle loop the waits are about 50, 50 and 20 ms.
bool Connection::runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (m_context && !PA_CONTEXT_IS_GOOD(m_pa->context_get_state(m_context)))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A round that fails may still have run the awaited callback, so the answer is `done`
        // itself, not a plain false.
        if (left.count() <= 0 || !iterate(std::min(left, std::chrono::milliseconds(50))))
            return done();
    }
    return true;
}

std::optional<std::vector<Device>> Connection::listDevices(std::string *error)
{
    std::vector<Device> sources, sinks;
    DeviceQuery sourceQuery{&sources};
    pa_operation *op = m_pa->context_get_source_info_list(
        m_context,
        [](pa_context *, const pa_source_info *info, int eol, void *data) {
            auto *query = static_cast<DeviceQuery *>(data);
            // eol is positive after the last entry and negative on an error; either ends the wait.
            if (eol) {
                query->done = true;
                return;
            }
            // Monitors are what sinks play; system audio is chosen through the sink.
            if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                query->devices->push_back({text(info->name), text(info->description), "input"});
        },
        &sourceQuery);
    DeviceQuery sinkQuery{&sinks};
    if (!await(*this, op, sourceQuery.done)) {
        if (error)
            *error = "the PulseAudio server did not list its sources (" + lastError() + ")";
        return std::nullopt;
    }
    op = m_pa->context_get_sink_info_list(
        m_context,
        [](pa_context *, const pa_sink_info *info, int eol, void *data) {
            auto *query = static_cast<DeviceQuery *>(data);
            if (eol) {
                query->done = true;
                return;
            }
            if (info)
                query->devices->push_back({text(info->name), text(info->description), "output"});
        },
        &sinkQuery);
    if (!await(*this, op, sinkQuery.done)) {
        if (error)
            *error = "the PulseAudio server did not list its sinks (" + lastError() + ")";
        return std::nullopt;
    }
    // Reached only when both queries have ended, so a list that timed out halfway is not passed
    // on.
    sources.insert(sources.end(), sinks.begin(), sinks.end());
    return sources;
}

std::optional<Connection::SourceInfo> Connection::_source(const std::string &name)
{
    struct Query {
        std::optional<SourceInfo> info;
        bool done = false;
    } query;
    pa_operation *op = m_pa->context_get_source_info_by_name(
        m_context, name.c_str(),
        [](pa_context *, const pa_source_info *info, int eol, void *data) {
            auto *q = static_cast<Query *>(data);
            if (eol) {
                q->done = true;
                return;
            }
            if (info)
                q->info =
                    SourceInfo{text(info->name), text(info->description), info->monitor_of_sink != PA_INVALID_INDEX};
        },
        &query);
    // The result is not needed: info stays empty for an unknown name as it does when no answer
    // comes.
    await(*this, op, query.done);
    return query.info;
}

std::optional<Connection::SourceInfo> Connection::_monitorOf(const std::string &sink)
{
    struct Query {
        std::optional<SourceInfo> info;
        bool done = false;
    } query;
    pa_operation *op = m_pa->context_get_sink_info_by_name(
        m_context, sink.c_str(),
        [](pa_context *, const pa_sink_info *info, int eol, void *data) {
            auto *q = static_cast<Query *>(data);
            if (eol) {
                q->done = true;
                return;
            }
            // The monitor flag keeps its default, as systemSource does not read it.
            if (info)
                q->info = SourceInfo{text(info->monitor_source_name), text(info->description)};
        },
        &query);
    await(*this, op, query.done);
    return query.info;
}

// The default source's name comes first, the default sink's second.
std::optional<std::pair<std::string, std::string>> Connection::_defaults()
{
    struct Query {
        std::pair<std::string, std::string> names;
        bool done = false;
    } query;
    pa_operation *op = m_pa->context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *q = static_cast<Query *>(data);
            if (info)
                q->names = {text(info->default_source_name), text(info->default_sink_name)};
            // Server info arrives in a single call without an end marker, so this call ends the
            // wait even when info is null.
            q->done = true;
        },
        &query);
    if (!await(*this, op, query.done))
        return std::nullopt;
    return query.names;
}

std::optional<CaptureSource> Connection::microphoneSource(const std::string &id, bool *fellBack, std::string *error)
{
    *fellBack = false;
    if (!id.empty()) {
        // A source asked for by name is taken as it is, even a monitor; only the default is tested
        // for being one.
        if (const auto source = _source(id))
            return CaptureSource{source->name, source->description, false};
        *fellBack = true;
    }
    const auto defaults = _defaults();
    const auto source = defaults && !defaults->first.empty() ? _source(defaults->first) : std::nullopt;
    if (!source || source->monitor) {
        if (error)
            *error = source ? "the PulseAudio server has no microphone (its default source \"" + source->name
                    + "\" is what an output plays)"
                            : "the PulseAudio server has no default source";
        return std::nullopt;
    }
    // The default microphone may follow the server's choice when it goes away.
    return CaptureSource{source->name, source->description, true};
}

std::optional<CaptureSource> Connection::systemSource(const std::string &id, bool *fellBack, std::string *error)
{
    *fellBack = false;
    std::optional<SourceInfo> monitor;
    if (!id.empty()) {
        monitor = _monitorOf(id);
        *fellBack = !monitor;
    }
    if (!monitor) {
        const auto defaults = _defaults();
        if (defaults && !defaults->second.empty())
            monitor = _monitorOf(defaults->second);
    }
    // text turns a missing monitor name into "", which names nothing to record from, so it is
    // refused like a missing sink.
    if (!monitor || monitor->name.empty()) {
        if (error)
            *error = "the PulseAudio server has no default sink";
        return std::nullopt;
    }
    // A monitor never moves: elsewhere it would record another device, or a microphone.
    return CaptureSource{monitor->name, monitor->description, false};
}

} // namespace quillory::host::pulse
