#pragma once

// The user's clipboard in the application matrix: rich text, plain text and a format of its
// own, served by a program of its own (the clipboard keeper serves any targets it is given).

#include "x11_clipboard.h"

#include <QProcess>

#include <string>
#include <vector>

namespace quillory::testing {

inline std::vector<host::x11::SelectionItem> userClipboard()
{
    auto bytes = [](const std::string &text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    return {
        {"text/html", "text/html", 8, bytes("<p>the <b>user's</b> <i>own</i> words</p>")},
        {"UTF8_STRING", "UTF8_STRING", 8, bytes("the user's own words")},
        {"application/x-quillory-probe", "application/x-quillory-probe", 8, {0x00, 0x01, 0xfe, 0xff, 0x80, 0x0a}},
    };
}

// Hands the user's clipboard to a started keeper program, which then takes the clipboard.
inline void serveUserClipboard(QProcess &keeper)
{
    const auto bytes = host::x11::encodeItems(userClipboard());
    keeper.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    keeper.closeWriteChannel();
}

} // namespace quillory::testing
