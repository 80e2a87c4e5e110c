// quillory-clipboard-keeper: keeps the clipboard the host held after the host has ended, on
// desktops without a clipboard manager. It reads the clipboard's targets on its standard
// input, takes the clipboard, answers "owned" on its standard output and serves every target
// until another application takes the clipboard or the display closes.

#include "x11_clipboard.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

int main()
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const auto items = quillory::host::x11::decodeItems(bytes);
    if (!items || items->empty()) {
        std::fprintf(stderr, "quillory-clipboard-keeper: no clipboard content was given\n");
        return 2;
    }
    std::string error;
    auto server = quillory::host::x11::ClipboardServer::open(&error);
    if (!server) {
        std::fprintf(stderr, "quillory-clipboard-keeper: %s\n", error.c_str());
        return 1;
    }
    if (!server->own(*items))
        return 1;
    bytes.clear();
    bytes.shrink_to_fit();
    if (::write(1, "owned\n", 6) != 6)
        return 1;
    ::close(1);
    // Nothing else reads from or writes to the terminal the host came from.
    ::close(0);
    ::chdir("/");
    server->waitWhileOwned();
    return 0;
}
