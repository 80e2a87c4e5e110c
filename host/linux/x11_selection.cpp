/*
 * Reads and replaces X selections, finds and activates windows, and fakes key chords over one X
 * connection. Events reach _dispatch through _drain, which runs both from the socket notifier and
 * inside waitFor; _dispatch only records them (m_notify, m_newValues, m_ownerChanges) or emits a
 * signal. The blocking operations send a request and then let waitFor pump events until those
 * records, or a fresh query, show the result. Owning and serving the clipboard is left to a
 * ClipboardServer, which may be absent, so uses of m_server check for it first. Because waits
 * dispatch events, slots of activeWindowChanged can run in the middle of a capture or an
 * activation.
 */
#include "x11_selection.h"

#include "log_categories.h"
#include "x11_connection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/res.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

namespace quillory::host::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Targets that only make sense to the owner, or that are questions rather than data.
const std::set<std::string> kSkippedTargets{
    "TARGETS", "MULTIPLE",         "TIMESTAMP",      "SAVE_TARGETS", "GTK_TEXT_BUFFER_CONTENTS",
    "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY"};

} // namespace

std::unique_ptr<X11Selection> X11Selection::open(QString *error)
{
    const auto server = connectToServer(error);
    if (!server)
        return nullptr;
    return std::unique_ptr<X11Selection>(new X11Selection(server->connection, server->root));
}

X11Selection::X11Selection(xcb_connection_t *conn, xcb_window_t root) : m_conn(conn), m_root(root)
{
    // Root property changes tell us about _NET_ACTIVE_WINDOW.
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An event mask belongs to one client on one window, so this does not disturb what Qt's
    // connection or the window manager selected on the root.
    xcb_change_window_attributes(conn, m_root, XCB_CW_EVENT_MASK, &rootMask);

    // Converted selections are delivered as properties on a window of the requestor, so one is
    // needed even though it is never mapped. Its own property events must be selected too: they
    // announce the chunks of an incremental transfer to _convert.
    m_window = xcb_generate_id(conn);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_window, m_root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(conn, &xcb_xfixes_id);
    if (fixes && fixes->present) {
        // XFixes expects the client to negotiate a version before its other requests. Without an
        // answer m_xfixes stays false, no owner events are selected and m_ownerChanges stays at 0.
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(conn, xcb_xfixes_query_version(conn, 5, 0), nullptr));
        if (version) {
            m_xfixes = true;
            // The server assigns extension event numbers at run time, so the base is kept for
            // _dispatch to add the event's offset to.
            m_xfixesEvent = fixes->first_event;
            xcb_xfixes_select_selection_input(conn, m_window, _atom("CLIPBOARD"),
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
    }
    m_keySymbols = xcb_key_symbols_alloc(conn);
    xcb_flush(conn);
    std::string error;
    // Failing here is not fatal: windows, keys and reading selections still work, while
    // ownClipboard returns false and ownsClipboard reports false.
    m_server = ClipboardServer::open(&error);
    if (!m_server)
        qCWarning(lcX11, "the clipboard cannot be served: %s", error.c_str());

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn), QSocketNotifier::Read, this);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        _drain();
        // Reading may be what found the connection broken.
        if (xcb_connection_has_error(m_conn))
            _drain();
    });
}

X11Selection::~X11Selection()
{
    // The order matters. The hand-over needs the clipboard server alive, and the notifier must be
    // gone before xcb_disconnect closes the descriptor it watches.
    handOverClipboard();
    m_server.reset();
    m_notifier.reset();
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    xcb_destroy_window(m_conn, m_window);
    xcb_disconnect(m_conn);
}

xcb_atom_t X11Selection::_atom(const std::string &name)
{
    // Each name costs a round trip once and is then answered from the map, which _atomName also
    // fills and searches.
    auto it = m_atoms.find(name);
    if (it != m_atoms.end())
        return it->second;
    // The 0 is only_if_exists: a name no client has used yet is created rather than answered with
    // none.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::uint16_t(name.size()), name.c_str()), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    m_atoms.emplace(name, atom);
    return atom;
}

std::string X11Selection::_atomName(xcb_atom_t atom)
{
    // The map is keyed by name, so the reverse lookup is a linear scan; only an unknown atom costs
    // a round trip. The result is empty when the server cannot name the atom.
    for (const auto &[name, a] : m_atoms) {
        if (a == atom)
            return name;
    }
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply is not null-terminated, so its length must be passed.
    std::string name(xcb_get_atom_name_name(reply.get()), std::size_t(xcb_get_atom_name_name_length(reply.get())));
    m_atoms.emplace(name, atom);
    return name;
}

void X11Selection::_drain()
{
    // A broken connection stays readable for ever: stop listening, or the event loop spins.
    if (const int error = xcb_connection_has_error(m_conn)) {
        // Disabling the notifier also makes this branch run once, so repeated calls from waitFor
        // do not repeat the warning.
        if (m_notifier && m_notifier->isEnabled()) {
            qCWarning(lcX11,
                      "the selection service's X connection broke (xcb error %d): capture, replace and copy "
                      "stop",
                      error);
            m_notifier->setEnabled(false);
        }
        return;
    }
    // xcb_poll_for_event never blocks and hands over an allocated event. It is freed right after
    // _dispatch, so a handler must copy whatever it wants to keep.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
        _dispatch(event);
        std::free(event);
    }
}

// Events are drained before each test, so `done` sees up-to-date counters, and it is tested at
// least once even with a timeout of 0. A broken connection ends the wait early with false.
bool X11Selection::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    xcb_flush(m_conn);
    for (;;) {
        _drain();
        if (done())
            return true;
        if (xcb_connection_has_error(m_conn))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // The sleep is cut into slices of at most 20 ms. `done` may make round trips, and their
        // replies can pull events off the socket into xcb's queue, where poll no longer sees them;
        // the next slice drains them. With 300 ms left it sleeps up to 20 ms, with 7 ms left up to
        // 7.
        pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        ::poll(&fd, 1, int(std::min<long long>(left, 20)));
    }
}

void X11Selection::_dispatch(xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client with SendEvent. Selection owners send
    // SelectionNotify that way, so without the mask no conversion would ever be seen to finish.
    const std::uint8_t type = event->response_type & 0x7f;
    // Tested before the switch because this number is only known at run time and cannot be a case
    // label.
    if (m_xfixes && type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        auto *e = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
        // Taking the clipboard ourselves, through the server's window, must not look like a change
        // made by another client.
        if (e->owner != m_window && (!m_server || e->owner != m_server->window()))
            ++m_ownerChanges;
        return;
    }
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (e->window == m_root && e->atom == _atom("_NET_ACTIVE_WINDOW")) {
            // The event says only that the property changed, so the value is read now; after
            // several quick changes the signal may carry the latest window more than once.
            emit activeWindowChanged(activeWindow());
        } else if (e->window == m_window && e->atom == _atom("QUILLORY_SELECTION")
                   && e->state == XCB_PROPERTY_NEW_VALUE) {
            // Only new values count. Our own reads delete the property, which raises the same
            // event with the state "deleted", and counting those would make _convert take a
            // deletion for a chunk.
            ++m_newValues;
        }
        break;
    }
    case XCB_SELECTION_NOTIFY:
        m_notify = *reinterpret_cast<xcb_selection_notify_event_t *>(event);
        break;
    default:
        break;
    }
}

xcb_window_t X11Selection::_topLevelOf(xcb_window_t window)
{
    // Walk up to the child of the root, remembering the first window with WM_STATE.
    const xcb_atom_t wmState = _atom("WM_STATE");
    xcb_window_t current = window;
    xcb_window_t belowRoot = window;
    // Example: root > frame > client with WM_STATE > inner widget. Starting at the widget, the
    // second step finds WM_STATE and returns the client. If no window had it, the walk would reach
    // the root with belowRoot at the frame and return that. The depth limit bounds the number of
    // round trips.
    for (int depth = 0; depth < 32 && current && current != m_root; ++depth) {
        Reply<xcb_get_property_reply_t> state(
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, current, wmState, XCB_ATOM_ANY, 0, 1), nullptr));
        // A missing property still gets a reply, with type none, so the type must be checked and
        // not just the pointer.
        if (state && state->type != XCB_ATOM_NONE)
            return current;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, current), nullptr));
        // The window vanished during the walk, so there is no top level to report.
        if (!tree)
            return 0;
        belowRoot = current;
        current = tree->parent;
    }
    return belowRoot;
}

bool X11Selection::hasWindowManager()
{
    // The qualified name is required: the member of the same name hides the free function here.
    return x11::hasWindowManager(m_conn, m_root, _atom("_NET_SUPPORTING_WM_CHECK"));
}

xcb_window_t X11Selection::activeWindow()
{
    const bool windowManager = hasWindowManager();
    const xcb_window_t window = focusedWindow(m_conn, m_root, _atom("_NET_ACTIVE_WINDOW"), windowManager);
    // A window manager names a top-level window itself. Without one the input focus may sit on an
    // inner child, so the walk up makes results comparable with the windows that activate is
    // given.
    return windowManager || !window ? window : _topLevelOf(window);
}

bool X11Selection::windowExists(xcb_window_t window)
{
    if (!window)
        return false;
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr));
    // For a destroyed window the server sends an error instead of a reply, which shows up as null.
    return reply != nullptr;
}

std::uint32_t X11Selection::pidOf(xcb_window_t window)
{
    if (!window)
        return 0;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, _atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A property that is missing or not a CARDINAL comes back with an empty value, so the length
    // check covers both and leads to the fallback.
    if (reply && xcb_get_property_value_length(reply.get()) >= 4)
        return *static_cast<std::uint32_t *>(xcb_get_property_value(reply.get()));

    // The X-Resource extension knows the pid of local clients.
    return _clientPid(window);
}

std::uint32_t X11Selection::_clientPid(xcb_window_t window)
{
    // Any resource id of a client identifies that client to X-Resource, so a window id is enough
    // to ask for its owner.
    xcb_res_client_id_spec_t client{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> ids(
        xcb_res_query_client_ids_reply(m_conn, xcb_res_query_client_ids(m_conn, 1, &client), nullptr));
    if (!ids)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        const auto &[id, length] = *it.data;
        if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length >= 4)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

std::string X11Selection::titleOf(xcb_window_t window)
{
    // Property lengths are requested in units of 4 bytes, so 1024 reads at most 4096 bytes; a
    // longer title is cut there. The older WM_NAME is read only when this one is missing or empty,
    // and its bytes are returned without conversion.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, _atom("_NET_WM_NAME"), _atom("UTF8_STRING"), 0, 1024), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) == 0)
        reply.reset(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024), nullptr));
    if (!reply)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       std::size_t(xcb_get_property_value_length(reply.get())));
}

std::string X11Selection::classOf(xcb_window_t window)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply)
        return {};
    // "instance\0class\0"
    const std::string value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                            std::size_t(xcb_get_property_value_length(reply.get())));
    // Example: "xterm\0XTerm\0" has its first zero at 5, the rest is "XTerm\0", and cutting at the
    // next zero leaves "XTerm". A value without any zero is returned whole.
    const std::size_t zero = value.find('\0');
    if (zero == std::string::npos)
        return value;
    std::string cls = value.substr(zero + 1);
    if (const std::size_t end = cls.find('\0'); end != std::string::npos)
        cls.resize(end);
    return cls;
}

xcb_window_t X11Selection::selectionOwner(const char *selection)
{
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, _atom(selection)), nullptr));
    // XCB_NONE stands both for a selection without an owner and for a failed query.
    return reply ? reply->owner : XCB_NONE;
}

std::uint32_t X11Selection::ownerPid(const char *selection)
{
    const xcb_window_t owner = selectionOwner(selection);
    if (!owner)
        return 0;
    // Toolkits own selections with hidden helper windows that carry no _NET_WM_PID; ask the
    // X-Resource extension about the client behind the window.
    if (const std::uint32_t pid = _clientPid(owner))
        return pid;
    return pidOf(owner);
}

// Asks the owner to write the selection to a property of our window, waits for its
// SelectionNotify, then reads the property. The timeout applies to the notification and again to
// each chunk, so a large transfer may take much longer than timeoutMs as long as it keeps moving.
std::optional<SelectionItem> X11Selection::_convert(xcb_atom_t selection, xcb_atom_t target, int timeoutMs)
{
    const xcb_atom_t property = _atom("QUILLORY_SELECTION");
    // Leftovers of an earlier conversion that timed out are dropped before asking, both the
    // property and the recorded notification.
    xcb_delete_property(m_conn, m_window, property);
    m_notify.reset();
    xcb_convert_selection(m_conn, m_window, selection, target, property, XCB_CURRENT_TIME);
    // Comparing selection and target keeps a late answer to an earlier request for another target
    // from being taken for this one.
    if (!waitFor([&] { return m_notify && m_notify->selection == selection && m_notify->target == target; }, timeoutMs))
        return std::nullopt;
    // No property means that the owner refused this target.
    if (m_notify->property == XCB_ATOM_NONE)
        return std::nullopt;

    // Reads and deletes in one request. The deletion matters for incremental transfers: it tells
    // the owner to write the next chunk. The length is in 4-byte units, 0x1fffffff * 4 =
    // 2147483644 bytes, so the value is read in one go and its size still fits a signed int.
    auto read = [&]() {
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 1, m_window, property, XCB_ATOM_ANY, 0, 0x1fffffff), nullptr));
    };
    // The owner's first write has already been counted by the wait above. The counter restarts
    // before the read whose deletion invites the first chunk, so that only chunks count from here.
    m_newValues = 0;
    Reply<xcb_get_property_reply_t> first = read();
    if (!first)
        return std::nullopt;
    SelectionItem item;
    item.target = _atomName(target);
    item.format = first->format ? first->format : 8;
    if (first->type == _atom("INCR")) {
        // Chunks follow as new values of the property; an empty one ends the transfer.
        bool typeKnown = false;
        for (;;) {
            // m_newValues moves only while events are drained, and nothing drains between the last
            // read and this line. A chunk that is already there is therefore still noticed by the
            // wait below.
            const int seen = m_newValues;
            if (!waitFor([&] { return m_newValues > seen; }, timeoutMs))
                return std::nullopt;
            Reply<xcb_get_property_reply_t> chunk = read();
            if (!chunk)
                return std::nullopt;
            const int length = xcb_get_property_value_length(chunk.get());
            // The first property had the type INCR; the real type and format come with the chunks.
            // Example: chunks of 4096, 4096, 100 and 0 bytes give an item of 8292 bytes, typed by
            // the first of them.
            if (!typeKnown) {
                item.type = _atomName(chunk->type);
                item.format = chunk->format ? chunk->format : 8;
                typeKnown = true;
            }
            // The empty chunk was already deleted by the read, which completes the exchange with
            // the owner.
            if (length == 0)
                break;
            const auto *bytes = static_cast<const std::uint8_t *>(xcb_get_property_value(chunk.get()));
            item.data.insert(item.data.end(), bytes, bytes + length);
        }
        return item;
    }
    item.type = _atomName(first->type);
    const auto *bytes = static_cast<const std::uint8_t *>(xcb_get_property_value(first.get()));
    item.data.assign(bytes, bytes + xcb_get_property_value_length(first.get()));
    return item;
}

// Tries UTF8_STRING and then STRING, each with its own timeout: at the default 300 ms an owner
// that never answers costs about 600 ms. The bytes are returned as received, without conversion,
// and an empty text is an empty string, not nullopt.
std::optional<std::string> X11Selection::readText(const char *selection, int timeoutMs)
{
    const xcb_atom_t sel = _atom(selection);
    if (!selectionOwner(selection))
        return std::nullopt;
    // Our own text is taken straight from the server's items, without a conversion. If they hold
    // no UTF8_STRING, the normal path below asks for it like any other client.
    if (std::string(selection) == "CLIPBOARD" && ownsClipboard()) {
        for (const SelectionItem &item : m_server->items()) {
            if (item.target == "UTF8_STRING")
                return std::string(item.data.begin(), item.data.end());
        }
    }
    auto item = _convert(sel, _atom("UTF8_STRING"), timeoutMs);
    if (!item)
        item = _convert(sel, XCB_ATOM_STRING, timeoutMs);
    if (!item)
        return std::nullopt;
    return std::string(item->data.begin(), item->data.end());
}

ClipboardSnapshot X11Selection::snapshotClipboard()
{
    ClipboardSnapshot snapshot;
    // No owner means an empty clipboard, which counts as complete: restoreClipboard empties it
    // again.
    if (!selectionOwner("CLIPBOARD"))
        return snapshot;
    snapshot.hadOwner = true;
    if (ownsClipboard()) {
        snapshot.items = m_server->items();
        return snapshot;
    }
    const xcb_atom_t clipboard = _atom("CLIPBOARD");
    // TARGETS asks the owner for the list of formats it offers, as 32-bit atoms. Without a usable
    // list nothing can be read, so the snapshot is marked incomplete with no items.
    auto targets = _convert(clipboard, _atom("TARGETS"), 300);
    if (!targets || targets->format != 32) {
        snapshot.complete = false;
        return snapshot;
    }
    // The data is a plain byte buffer, so the atoms are copied out rather than read through a cast
    // pointer. Example: 20 bytes hold 5 atoms.
    std::vector<xcb_atom_t> atoms(targets->data.size() / 4);
    std::memcpy(atoms.data(), targets->data.data(), atoms.size() * 4);
    std::set<xcb_atom_t> seen;
    for (xcb_atom_t atom : atoms) {
        // Owners may list a target twice; converting it again would only cost time and store the
        // data twice.
        if (!seen.insert(atom).second)
            continue;
        const std::string name = _atomName(atom);
        if (name.empty() || kSkippedTargets.count(name))
            continue;
        // One unreadable target does not stop the others. Each conversion has its own 300 ms, so
        // an owner that offers many targets and answers none of them holds the caller for that
        // long per target.
        if (auto item = _convert(clipboard, atom, 300))
            snapshot.items.push_back(std::move(*item));
        else
            snapshot.complete = false;
    }
    return snapshot;
}

// Our clipboard content (the user's, put back after a copy or a paste, or a text copied for the
// user) lives only while we own it: the desktop's clipboard manager is asked to keep it
// (SAVE_TARGETS), else the keeper program serves it until another application takes the
// clipboard.
ClipboardServer::HandOver X11Selection::handOverClipboard()
{
    if (!m_server)
        return ClipboardServer::HandOver::notOwned;
    // The keeper path may still be empty here if setClipboardKeeper was not called; the warning
    // below then prints "none set".
    const ClipboardServer::HandOver result = m_server->handOver(m_keeperPath);
    switch (result) {
    case ClipboardServer::HandOver::notOwned:
        break;
    case ClipboardServer::HandOver::manager:
        qCInfo(lcX11, "the clipboard manager keeps the clipboard");
        break;
    case ClipboardServer::HandOver::keeper:
        qCInfo(lcX11, "the clipboard keeper serves the clipboard from now on");
        break;
    case ClipboardServer::HandOver::lost:
        qCWarning(lcX11, "neither a clipboard manager nor the keeper (%s) took the clipboard: it ends with the host",
                  m_keeperPath.empty() ? "none set" : m_keeperPath.c_str());
        break;
    }
    return result;
}

std::vector<SelectionItem> X11Selection::textItems(const std::string &utf8)
{
    std::vector<SelectionItem> items;
    const std::vector<std::uint8_t> bytes(utf8.begin(), utf8.end());
    // Applications ask for text under different target names, so the same UTF-8 bytes are offered
    // under each of these, in units of 8 bits.
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"})
        items.push_back({target, "UTF8_STRING", 8, bytes});
    return items;
}

bool X11Selection::ownClipboard(std::vector<SelectionItem> items)
{
    return m_server && m_server->own(std::move(items));
}

bool X11Selection::restoreClipboard(const ClipboardSnapshot &snapshot)
{
    // An empty list makes the server give up the selection, which recreates the empty clipboard.
    if (!snapshot.hadOwner)
        return ownClipboard({});
    if (snapshot.items.empty())
        return false; // it had an owner but nothing could be read back
    // The items are copied, so the snapshot stays usable. Whether it was complete is not checked
    // here; a caller that cares must look at `complete` first.
    return ownClipboard(snapshot.items);
}

// True means that the window was seen active, not just that the request was sent. A window that no
// longer exists fails at once instead of using up the timeout.
bool X11Selection::activate(xcb_window_t window, int timeoutMs)
{
    if (!windowExists(window))
        return false;
    if (hasWindowManager()) {
        if (activeWindow() == window)
            return true;
        requestActivation(m_conn, m_root, _atom("_NET_ACTIVE_WINDOW"), window);
        xcb_flush(m_conn);
        // The window manager is free to ignore the request, so the result is read back. The root's
        // property event normally wakes the wait as soon as the active window changes.
        return waitFor([&] { return activeWindow() == window; }, timeoutMs);
    }
    focusWithoutWindowManager(m_conn, window);
    return waitFor([&] { return activeWindow() == window; }, timeoutMs);
}

// Crosses the modifier map (which keys act as modifiers) with the keymap (which keys are down). If
// either query fails the list is empty, which the waits take as no modifier held.
std::vector<xcb_keycode_t> X11Selection::_heldModifiers()
{
    std::vector<xcb_keycode_t> held;
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr));
    Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(m_conn, xcb_query_keymap(m_conn), nullptr));
    if (!mapping || !keymap)
        return held;
    const int perModifier = mapping->keycodes_per_modifier;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    // Shift, Control, Mod1 (Alt) and Mod4 (Super): the keys a hotkey is made of.
    for (int modifier : {0, 2, 3, 6}) {
        // The map has one row of perModifier key codes for each modifier, padded with 0. With 4
        // per row, Control (2) takes entries 8 to 11.
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            // The keymap holds one bit per key code. Code 37 is byte 37 / 8 = 4, bit 37 % 8 = 5,
            // so the mask is 0x20.
            if (code && (keymap->keys[code / 8] & (1 << (code % 8))))
                held.push_back(code);
        }
    }
    return held;
}

void X11Selection::releaseModifiers(int maxWaitMs)
{
    if (waitFor([&] { return _heldModifiers().empty(); }, maxWaitMs))
        return;
    // The held keys are read again after the wait, so a key let go in the meantime gets no second
    // release.
    for (xcb_keycode_t code : _heldModifiers())
        xcb_test_fake_input(m_conn, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_conn);
}

bool X11Selection::waitForModifiersReleased(int maxWaitMs)
{
    return waitFor([&] { return _heldModifiers().empty(); }, maxWaitMs);
}

bool X11Selection::sendChord(std::uint32_t modifierKeysym, std::uint32_t keysym)
{
    // Both key codes are looked up before anything is sent, so an unmapped key cannot leave a
    // modifier pressed. A modifierKeysym of 0 is a plain key press and not a failed lookup.
    const xcb_keycode_t modifier = modifierKeysym ? keycodeOf(m_keySymbols, modifierKeysym) : 0;
    const xcb_keycode_t key = keycodeOf(m_keySymbols, keysym);
    if ((modifierKeysym && !modifier) || !key)
        return false;
    if (modifier)
        xcb_test_fake_input(m_conn, XCB_KEY_PRESS, modifier, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    // The key goes down and up inside the modifier's press and release; otherwise the application
    // would see the bare key.
    xcb_test_fake_input(m_conn, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_test_fake_input(m_conn, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    if (modifier)
        xcb_test_fake_input(m_conn, XCB_KEY_RELEASE, modifier, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_conn);
    // True says that the events were sent, not that the application has acted on them.
    return true;
}

} // namespace quillory::host::x11
