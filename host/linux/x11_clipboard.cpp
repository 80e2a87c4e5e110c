/*
 * Keeps CLIPBOARD contents available to other X clients and passes them on when the process ends.
 * own() stores the items and claims the selection; the thread started by the constructor then
 * reads X events in _run, and _dispatch routes them to _serve for requests and to
 * _continueTransfer for contents sent in pieces. Callers and that thread share the items, atoms
 * and flags under m_mutex, and events wake waiting callers through m_changed. handOver asks a
 * clipboard manager first and then a separate program, which receives the items in the byte form
 * that encodeItems writes and decodeItems checks.
 */
#include "x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace quillory::host::x11 {

namespace {

// xcb hands out replies as malloc'ed blocks that the caller must free, and a null reply when the
// request failed. Keep it a local that is never copied: two copies would free the same block.
template<typename T> struct FreeReply {
    T *p;
    ~FreeReply() { std::free(p); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

constexpr char kMagic[] = "QCLP1";
// Chunks of large contents: toolkits read anything up to a few hundred kilobytes in one
// property; more goes in pieces.
constexpr std::uint32_t kChunkBytes = 256 * 1024;
// A transfer whose requestor stopped asking is dropped after this long.
constexpr auto kTransferTimeout = std::chrono::seconds(30);

// Lowest byte first whatever the machine's byte order: 260 becomes 04 01 00 00. Reader::u32 relies
// on the same order.
void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// The length goes in front of the bytes, so names and data may contain any byte, zero included.
void putBytes(std::vector<std::uint8_t> &out, const void *data, std::size_t size)
{
    put32(out, std::uint32_t(size));
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Reads back what put32 and putBytes wrote. `at` never passes the end of `bytes`, so the
// subtractions from bytes.size() can't wrap. The first short read clears `ok`, which is never set
// again, so a caller may do several reads and check once.
struct Reader {
    const std::vector<std::uint8_t> &bytes;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t u32()
    {
        if (bytes.size() - at < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t(bytes[at + i]) << (8 * i);
        at += 4;
        return value;
    }
    std::vector<std::uint8_t> block()
    {
        const std::uint32_t size = u32();
        // Compares with what is left rather than computing at + size, so a huge length in the
        // input can't overflow the check.
        if (!ok || bytes.size() - at < size) {
            ok = false;
            return {};
        }
        std::vector<std::uint8_t> out(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + size));
        at += size;
        return out;
    }
};

// A pipe may accept only part of the bytes per call, so the loop goes on from `done`. An
// interrupted write is repeated; any other failure returns false with part of the data possibly
// written.
bool writeAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

// Layout: the magic without its terminating zero, the item count, then for each item the target,
// the type, one format byte and the data, the blocks each with a length. One item with target and
// type "UTF8_STRING" and the data "hi" takes 5 + 4 + 15 + 15 + 1 + 6 = 46 bytes. decodeItems must
// change together with this.
std::vector<std::uint8_t> encodeItems(const std::vector<SelectionItem> &items)
{
    std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic - 1);
    put32(out, std::uint32_t(items.size()));
    for (const SelectionItem &item : items) {
        putBytes(out, item.target.data(), item.target.size());
        putBytes(out, item.type.data(), item.type.size());
        out.push_back(item.format);
        putBytes(out, item.data.data(), item.data.size());
    }
    return out;
}

std::optional<std::vector<SelectionItem>> decodeItems(const std::vector<std::uint8_t> &bytes)
{
    const std::size_t magic = sizeof kMagic - 1;
    if (bytes.size() < magic || std::memcmp(bytes.data(), kMagic, magic) != 0)
        return std::nullopt;
    Reader in{bytes, magic};
    const std::uint32_t count = in.u32();
    std::vector<SelectionItem> items;
    // The count comes from the input, so nothing is reserved from it; a count larger than the
    // contents ends at the first failed read.
    for (std::uint32_t i = 0; in.ok && i < count; ++i) {
        SelectionItem item;
        const auto target = in.block();
        const auto type = in.block();
        // The format byte is read directly, not through Reader, so its presence has to be checked
        // here.
        if (!in.ok || in.at >= bytes.size())
            return std::nullopt;
        item.format = bytes[in.at++];
        item.data = in.block();
        item.target.assign(target.begin(), target.end());
        item.type.assign(type.begin(), type.end());
        if (item.target.empty() || (item.format != 8 && item.format != 16 && item.format != 32))
            return std::nullopt;
        items.push_back(std::move(item));
    }
    // Catches a failed read of the count or of the last data block, and also bytes left over after
    // the last item. A count of 0 with nothing after it is valid and gives an empty list.
    if (!in.ok || in.at != bytes.size())
        return std::nullopt;
    return items;
}

std::unique_ptr<ClipboardServer> ClipboardServer::open(std::string *error)
{
    int screenNumber = 0;
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through a connection object in an error state, which still has
    // to be released with xcb_disconnect.
    if (!conn || xcb_connection_has_error(conn)) {
        if (error)
            *error = "cannot connect to the X display";
        if (conn)
            xcb_disconnect(conn);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // xcb has no lookup by number: the default screen is found by stepping the iterator that many
    // times. `rem` reaches 0 when the number is past the last screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        if (error)
            *error = "the X display has no such screen";
        xcb_disconnect(conn);
        return nullptr;
    }
    return std::unique_ptr<ClipboardServer>(new ClipboardServer(conn, screens.data->root));
}

// Takes over the connection, which the destructor closes. The thread starts last, in the body,
// because it uses members that are declared after m_thread and would not exist yet in the
// initializer list.
ClipboardServer::ClipboardServer(xcb_connection_t *conn, xcb_window_t root) : m_conn(conn), m_root(root)
{
    m_window = xcb_generate_id(conn);
    // _serverTime depends on this mask: without it the server would not report property changes on
    // our own window.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_window, m_root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const std::uint32_t maxRequest = xcb_get_maximum_request_length(conn);
    // The maximum request length counts 4-byte units, and 64 of them are kept back for the
    // request's header. A limit of 65535 gives (65535 - 64) * 4 = 261884 bytes, just below
    // kChunkBytes; larger limits are capped at kChunkBytes.
    m_maxChunk = std::min<std::uint32_t>(kChunkBytes, maxRequest > 64 ? (maxRequest - 64) * 4 : 4096);
    // Code that holds m_mutex can't call _atom and reads m_atoms[...] directly, which would insert
    // a zero atom for a missing name. A name used that way has to be in this list.
    for (const char *name : {"CLIPBOARD", "TARGETS", "TIMESTAMP", "INCR", "ATOM", "INTEGER", "CLIPBOARD_MANAGER",
                             "SAVE_TARGETS", "QUILLORY_TIME", "QUILLORY_SAVE", "QUILLORY_STOP", "UTF8_STRING"})
        _atom(name);
    xcb_flush(conn);
    m_thread = std::thread([this] { _run(); });
}

// The order matters: m_stopping is set before the wake-up message, since _run checks it only after
// an event, and the window and connection go only after the join, since the thread uses them until
// then. With a broken connection no message is needed, as xcb_wait_for_event then returns null.
ClipboardServer::~ClipboardServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (!xcb_connection_has_error(m_conn)) {
        // Wake the serving thread with a message to our own window.
        xcb_client_message_event_t wake;
        std::memset(&wake, 0, sizeof wake);
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.window = m_window;
        wake.format = 32;
        wake.type = _atom("QUILLORY_STOP");
        xcb_send_event(m_conn, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&wake));
        xcb_flush(m_conn);
    }
    if (m_thread.joinable())
        m_thread.join();
    xcb_destroy_window(m_conn, m_window);
    xcb_disconnect(m_conn);
}

// Call without m_mutex held: it locks the mutex itself. The round trip to the server happens
// unlocked, so two threads may ask for the same name at once; both get the same atom and the
// second emplace changes nothing. A failure is not cached, so the next call asks again.
xcb_atom_t ClipboardServer::_atom(const std::string &name)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_atoms.find(name); it != m_atoms.end())
            return it->second;
    }
    FreeReply<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::uint16_t(name.size()), name.c_str()), nullptr)};
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE) {
        std::lock_guard lock(m_mutex);
        m_atoms.emplace(name, atom);
    }
    return atom;
}

// The reverse of _atom, with the same locking rule. Searches the known names first and asks the
// server only for an atom not seen before. Returns an empty string when the server gives no name.
std::string ClipboardServer::_atomName(xcb_atom_t atom)
{
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[name, a] : m_atoms) {
            if (a == atom)
                return name;
        }
    }
    FreeReply<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, atom), nullptr)};
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed.
    std::string name(xcb_get_atom_name_name(reply.p), std::size_t(xcb_get_atom_name_name_length(reply.p)));
    std::lock_guard lock(m_mutex);
    m_atoms.emplace(name, atom);
    return name;
}

void ClipboardServer::_run()
{
    for (;;) {
        xcb_generic_event_t *event = xcb_wait_for_event(m_conn);
        // Null means the connection has failed for good. m_ended releases everyone waiting on
        // m_changed, who would otherwise wait for events that can't come.
        if (!event) {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_owned = false;
            m_changed.notify_all();
            return;
        }
        _dispatch(event);
        std::free(event);
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
}

void ClipboardServer::_dispatch(xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client with SendEvent, as selection replies are. A
    // SelectionNotify, type 31, then arrives as 159, and 159 & 0x7f gives 31 again.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event);
        // The answer to _serverTime's append. It is tested before the delete case, so that a
        // change of this property is never taken for a step of a transfer.
        if (e->window == m_window && e->atom == _atom("QUILLORY_TIME")) {
            std::lock_guard lock(m_mutex);
            m_propertyTime = e->time;
            m_changed.notify_all();
        } else if (e->state == XCB_PROPERTY_DELETE) {
            _continueTransfer(e->window, e->atom);
        }
        break;
    }
    case XCB_SELECTION_REQUEST:
        _serve(reinterpret_cast<xcb_selection_request_event_t *>(event));
        break;
    // The selection has passed from our window. Dropping the items here and waking the waiters is
    // what ends waitWhileOwned and the final wait in _handToKeeper.
    case XCB_SELECTION_CLEAR: {
        auto *e = reinterpret_cast<xcb_selection_clear_event_t *>(event);
        if (e->selection == _atom("CLIPBOARD")) {
            std::lock_guard lock(m_mutex);
            m_owned = false;
            m_items.clear();
            m_changed.notify_all();
        }
        break;
    }
    case XCB_SELECTION_NOTIFY: {
        auto *e = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        if (e->selection == _atom("CLIPBOARD_MANAGER")) {
            std::lock_guard lock(m_mutex);
            m_managerReplied = true;
            // A reply without a property is a refusal, so it counts as answered but not saved.
            m_managerSaved = e->property != XCB_ATOM_NONE;
            m_changed.notify_all();
        }
        break;
    }
    // Also takes the destructor's wake-up message, which only has to make xcb_wait_for_event
    // return, and X errors, which have type 0, such as one for a requestor window that no longer
    // exists.
    default:
        break;
    }
}

// Runs on the serving thread. Each request gets a SelectionNotify, even one that can't be met:
// reply.property stays XCB_ATOM_NONE, which tells the requestor no, unless a branch below has
// written the property.
void ClipboardServer::_serve(const xcb_selection_request_event_t *request)
{
    xcb_selection_notify_event_t reply;
    std::memset(&reply, 0, sizeof reply);
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = request->time;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.property = XCB_ATOM_NONE;
    // Obsolete clients leave the property out: the target names it then.
    const xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;

    // Resolved before locking, because _atomName takes m_mutex itself and may wait for the server.
    const std::string target = _atomName(request->target);
    std::unique_lock lock(m_mutex);
    // Ownership and items are read under one lock, which is held until the answer is queued, so
    // own() can't swap the items halfway.
    if (request->selection == m_atoms["CLIPBOARD"] && m_owned) {
        if (target == "TARGETS") {
            std::vector<xcb_atom_t> atoms{m_atoms["TARGETS"], m_atoms["TIMESTAMP"]};
            for (const SelectionItem &item : m_items) {
                if (auto it = m_atoms.find(item.target); it != m_atoms.end())
                    atoms.push_back(it->second);
            }
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                std::uint32_t(atoms.size()), atoms.data());
            reply.property = property;
        } else if (target == "TIMESTAMP") {
            const std::uint32_t time = m_ownedSince;
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &time);
            reply.property = property;
        } else {
            // The first item with the target wins if there are duplicates. A type without a known
            // atom ends the search and leaves the request refused.
            for (const SelectionItem &item : m_items) {
                if (item.target != target)
                    continue;
                const auto type = m_atoms.find(item.type);
                if (type == m_atoms.end())
                    break;
                // xcb counts elements, not bytes: formats 8, 16 and 32 give units of 1, 2 and 4
                // bytes, so 10 bytes of format 16 are sent as 5 elements. The minimum of 1
                // prevents a division by zero for a format below 8.
                const std::uint32_t unit = std::max<std::uint32_t>(1, item.format / 8);
                if (item.data.size() <= m_maxChunk) {
                    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request->requestor, property, type->second,
                                        item.format, std::uint32_t(item.data.size() / unit), item.data.data());
                } else {
                    // In chunks: announce the size, then write a chunk each time the requestor
                    // has deleted the property.
                    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    // The requestor's window belongs to another client, so its property events
                    // have to be selected explicitly. This comes before the INCR property is
                    // written, or its deletion could be missed and the transfer would never start.
                    xcb_change_window_attributes(m_conn, request->requestor, XCB_CW_EVENT_MASK, &events);
                    const std::uint32_t size = std::uint32_t(item.data.size());
                    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request->requestor, property, m_atoms["INCR"],
                                        32, 1, &size);
                    // The transfer keeps its own copy of the data, so it can finish with the old
                    // contents after m_items changes. A new request for the same window and
                    // property replaces the earlier transfer.
                    m_transfers[{request->requestor, property}] =
                        Transfer{item.data, item.type, item.format, 0, Clock::now()};
                }
                reply.property = property;
                m_lastRequest = Clock::now();
                ++m_dataRequests;
                break;
            }
        }
    }
    // Forget transfers whose requestor went away.
    const auto now = Clock::now();
    // Each chunk renews `touched`, so a long transfer that is still moving is kept.
    for (auto it = m_transfers.begin(); it != m_transfers.end();)
        it = now - it->second.touched > kTransferTimeout ? m_transfers.erase(it) : std::next(it);
    lock.unlock();
    // Sent after the property is written, because the requestor reads the property as soon as it
    // gets this event.
    xcb_send_event(m_conn, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&reply));
    xcb_flush(m_conn);
}

// Called for every deleted property we hear of; pairs without a transfer are ignored. The deletion
// of the INCR announcement triggers the first chunk. With chunks of 262144 bytes, 600000 bytes go
// out as 262144, 262144, 75712 and then 0.
void ClipboardServer::_continueTransfer(xcb_window_t requestor, xcb_atom_t property)
{
    std::lock_guard lock(m_mutex);
    auto it = m_transfers.find({requestor, property});
    if (it == m_transfers.end())
        return;
    Transfer &transfer = it->second;
    const auto type = m_atoms.find(transfer.type);
    const xcb_atom_t typeAtom = type == m_atoms.end() ? xcb_atom_t(XCB_ATOM_NONE) : type->second;
    const std::uint32_t unit = std::max<std::uint32_t>(1, transfer.format / 8);
    const std::size_t left = transfer.data.size() - transfer.sent;
    std::size_t chunk = std::min<std::size_t>(left, m_maxChunk);
    // Cuts to whole elements, so a multi-byte value is never split between two chunks.
    chunk -= chunk % unit;
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, typeAtom, transfer.format,
                        std::uint32_t(chunk / unit), transfer.data.data() + transfer.sent);
    transfer.sent += chunk;
    transfer.touched = Clock::now();
    m_lastRequest = transfer.touched;
    // The empty chunk after the last one ends the transfer.
    if (chunk == 0) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_conn, requestor, XCB_CW_EVENT_MASK, &none);
        m_transfers.erase(it);
    }
    xcb_flush(m_conn);
}

// Must not run on the serving thread, which has to deliver the event awaited here. Falls back to
// XCB_CURRENT_TIME if none arrives within 500 ms or the connection ends.
xcb_timestamp_t ClipboardServer::_serverTime()
{
    // A zero-length append makes the server tell us its time in a PropertyNotify.
    std::unique_lock lock(m_mutex);
    // Cleared before the request goes out, so that an earlier time can't satisfy the wait.
    m_propertyTime.reset();
    const xcb_atom_t atom = m_atoms["QUILLORY_TIME"];
    lock.unlock();
    xcb_change_property(m_conn, XCB_PROP_MODE_APPEND, m_window, atom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_conn);
    lock.lock();
    m_changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return m_propertyTime.has_value() || m_ended; });
    return m_propertyTime.value_or(XCB_CURRENT_TIME);
}

xcb_window_t ClipboardServer::_owner(xcb_atom_t selection)
{
    FreeReply<xcb_get_selection_owner_reply_t> reply{
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, selection), nullptr)};
    return reply ? reply->owner : XCB_NONE;
}

// Call from a thread other than the serving one, since _serverTime waits for that thread.
bool ClipboardServer::own(std::vector<SelectionItem> items)
{
    if (xcb_connection_has_error(m_conn))
        return false;
    // Every name is known before a requestor asks for it.
    for (const SelectionItem &item : items) {
        _atom(item.target);
        _atom(item.type);
    }
    const xcb_timestamp_t time = _serverTime();
    const xcb_atom_t clipboard = _atom("CLIPBOARD");
    if (items.empty()) {
        {
            std::lock_guard lock(m_mutex);
            m_owned = false;
            m_items.clear();
        }
        xcb_set_selection_owner(m_conn, XCB_NONE, clipboard, time);
        return _owner(clipboard) == XCB_NONE;
    }
    {
        std::lock_guard lock(m_mutex);
        // Stored before the selection is claimed: a request can arrive as soon as the server has
        // made us the owner, and _serve would refuse it if m_owned were still false.
        m_items = std::move(items);
        m_ownedSince = time;
        m_owned = true;
    }
    xcb_set_selection_owner(m_conn, m_window, clipboard, time);
    // SetSelectionOwner has no reply, and the server ignores it when the time is older than the
    // last ownership change. Asking for the owner shows whether the claim took effect; if not, the
    // items are withdrawn.
    if (_owner(clipboard) != m_window) {
        std::lock_guard lock(m_mutex);
        m_owned = false;
        m_items.clear();
        return false;
    }
    return true;
}

std::vector<SelectionItem> ClipboardServer::items() const
{
    std::lock_guard lock(m_mutex);
    return m_owned ? m_items : std::vector<SelectionItem>{};
}

ClipboardServer::Clock::time_point ClipboardServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

// Returns at once when nothing is owned. The connection's end counts too, as no SelectionClear
// could arrive after it.
void ClipboardServer::waitWhileOwned()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_owned || m_ended; });
}

// The steps run one after the other and each has its own timeoutMs to wait for an answer, so a
// manager that stays silent delays the keeper by that long. An empty keeperPath skips the second
// step.
ClipboardServer::HandOver ClipboardServer::handOver(const std::string &keeperPath, int timeoutMs)
{
    if (!owns() || xcb_connection_has_error(m_conn))
        return HandOver::notOwned;
    if (_owner(_atom("CLIPBOARD_MANAGER")) != XCB_NONE && _handToManager(timeoutMs))
        return HandOver::manager;
    if (!keeperPath.empty() && _handToKeeper(keeperPath, timeoutMs))
        return HandOver::keeper;
    return HandOver::lost;
}

bool ClipboardServer::_handToManager(int timeoutMs)
{
    // The flags are reset before the request is sent, so a quick reply isn't wiped out. The lock
    // is released meanwhile because the serving thread needs it to answer the manager. On a
    // timeout m_managerSaved is still false.
    std::unique_lock lock(m_mutex);
    m_managerReplied = false;
    m_managerSaved = false;
    const xcb_atom_t manager = m_atoms["CLIPBOARD_MANAGER"];
    const xcb_atom_t save = m_atoms["SAVE_TARGETS"];
    const xcb_atom_t property = m_atoms["QUILLORY_SAVE"];
    lock.unlock();
    xcb_convert_selection(m_conn, m_window, manager, save, property, XCB_CURRENT_TIME);
    xcb_flush(m_conn);
    lock.lock();
    // The manager reads every target from us meanwhile (served on our thread).
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_managerReplied || m_ended; });
    return m_managerSaved;
}

// Starts the program, writes the encoded items to its standard input and counts the handover as
// done only when it answers "owned" and a newline on its standard output.
bool ClipboardServer::_handToKeeper(const std::string &keeperPath, int timeoutMs)
{
    int input[2], output[2];
    // Close-on-exec keeps our pipe ends out of the new program. If it inherited the write end of
    // its own input, it would never see the end of that input. The copies made by dup2 below don't
    // carry the flag.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    // It outlives us: it must not hold our error output (a terminal, or a pipe someone waits
    // on to close).
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: it outlives us and no terminal's hang-up or interrupt reaches it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Blocked and ignored signals are inherited by a new program, so it starts with none blocked
    // and all at their default action.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = 0;
    char *argv[] = {const_cast<char *>(keeperPath.c_str()), nullptr};
    const int spawned = posix_spawn(&pid, keeperPath.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    // posix_spawn returns the error number itself. The ends meant for the child are closed in both
    // cases; a copy of output[1] kept here would hide the program's exit from the read below.
    if (spawned != 0) {
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }
    const bool written = writeAll(input[1], encodeItems(items()));
    ::close(input[1]);
    char answer[8] = {};
    std::size_t got = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (written && got < 6) {
        // One deadline covers all reads, so an answer arriving in pieces doesn't extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{output[0], POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, int(left)) <= 0)
            break;
        const ssize_t n = ::read(output[0], answer + got, 6 - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(output[0]);
    // An early exit, a timeout or any other text leaves `answer` different from the six expected
    // bytes.
    if (std::string(answer, got) != "owned\n")
        return false;
    // The keeper's ownership reaches us as a SelectionClear.
    std::unique_lock lock(m_mutex);
    // The result stays true even if the event is late, because the keeper has already confirmed
    // its ownership.
    m_changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return !m_owned || m_ended; });
    return true;
}

} // namespace quillory::host::x11
