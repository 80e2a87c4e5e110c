#pragma once

#include <QChar>

namespace quillory {

// White space as regular expressions of the product define `\s`: the ASCII spaces and
// controls, no-break space, the Unicode space separators, line and paragraph separators
// and the byte-order mark.
constexpr bool isWhiteSpace(char16_t c) noexcept
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace quillory
