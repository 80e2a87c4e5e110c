#pragma once

// The CLIPBOARD as the host serves it: from an X connection and a thread of its own, so that
// nothing waiting on the GUI thread (Qt's own clipboard in this process, a blocking paste)
// can keep a reader of our clipboard waiting. Plain C++ and xcb: the clipboard keeper, a
// separate small program that keeps the user's clipboard after the host has ended, serves it
// with the same code.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillory::host::x11 {

// One target of a selection as its owner served it.
struct SelectionItem {
    std::string target; // atom name, e.g. "UTF8_STRING", "image/png"
    std::string type; // the property type the owner answered with
    std::uint8_t format = 8;
    std::vector<std::uint8_t> data;

    bool operator==(const SelectionItem &) const = default;
};

// The items as bytes (what the keeper reads on its standard input) and back. nullopt when
// the bytes are not a whole, well-formed list.
std::vector<std::uint8_t> encodeItems(const std::vector<SelectionItem> &items);
std::optional<std::vector<SelectionItem>> decodeItems(const std::vector<std::uint8_t> &bytes);

class ClipboardServer {
public:
    using Clock = std::chrono::steady_clock;

    // A connection to the X server of $DISPLAY; nullptr (and the reason) when there is none.
    static std::unique_ptr<ClipboardServer> open(std::string *error = nullptr);
    ~ClipboardServer();
    ClipboardServer(const ClipboardServer &) = delete;
    ClipboardServer &operator=(const ClipboardServer &) = delete;

    // The window that owns the clipboard while we serve it.
    xcb_window_t window() const { return m_window; }

    // Takes CLIPBOARD and serves these items until another client takes it. An empty list
    // gives the clipboard up instead (it is then empty). False when the server did not make
    // us the owner (or, with no items, someone else still owns it).
    bool own(std::vector<SelectionItem> items);
    bool owns() const { return m_owned.load(); }
    std::vector<SelectionItem> items() const;

    // Requests for data (not TARGETS or TIMESTAMP) answered so far, and when the last came.
    int dataRequests() const { return m_dataRequests.load(); }
    Clock::time_point lastRequest() const;

    // Blocks until the clipboard is no longer ours (another client took it, or the
    // connection ended). For the keeper.
    void waitWhileOwned();

    // What became of our clipboard when the host ends.
    enum class HandOver {
        notOwned, // we held nothing
        manager, // the desktop's clipboard manager took it (SAVE_TARGETS)
        keeper, // the keeper program serves it now
        lost, // neither took it: it ends with us
    };
    // The clipboard manager when one runs, else the keeper program at `keeperPath`.
    HandOver handOver(const std::string &keeperPath, int timeoutMs = 2000);

private:
    ClipboardServer(xcb_connection_t *conn, xcb_window_t root);
    xcb_atom_t _atom(const std::string &name);
    std::string _atomName(xcb_atom_t atom);
    void _run();
    void _dispatch(xcb_generic_event_t *event);
    void _serve(const xcb_selection_request_event_t *request);
    void _continueTransfer(xcb_window_t requestor, xcb_atom_t property);
    xcb_timestamp_t _serverTime();
    xcb_window_t _owner(xcb_atom_t selection);
    bool _handToManager(int timeoutMs);
    bool _handToKeeper(const std::string &keeperPath, int timeoutMs);

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    std::thread m_thread;
    std::uint32_t m_maxChunk = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, xcb_atom_t> m_atoms;
    std::vector<SelectionItem> m_items;
    xcb_timestamp_t m_ownedSince = 0;
    std::optional<xcb_timestamp_t> m_propertyTime;
    bool m_managerReplied = false;
    bool m_managerSaved = false;
    bool m_stopping = false;
    bool m_ended = false;
    Clock::time_point m_lastRequest{};
    // Contents larger than one request go in chunks (the INCR protocol), one per requestor
    // and property, each chunk after the requestor deleted the previous one.
    struct Transfer {
        std::vector<std::uint8_t> data;
        std::string type;
        std::uint8_t format = 8;
        std::size_t sent = 0;
        Clock::time_point touched;
    };
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> m_transfers;

    std::atomic<bool> m_owned{false};
    std::atomic<int> m_dataRequests{0};
};

} // namespace quillory::host::x11
