#pragma once

#include "quillory/channels/value.h"

#include <stdexcept>

namespace quillory::channels {

// Raised for any byte string that is not a well-formed encoding.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The standard binary message codec.
//
// Layout: one type byte, then the payload. Integers and doubles are little-endian; string,
// byte-list, list and map lengths are unsigned LEB128 numbers. Decoding checks every length
// against the bytes left and caps nesting, so hostile input fails fast with a CodecError.
class StandardMessageCodec {
public:
    static constexpr int maxDepth = 64;

    static Bytes encode(const Value &value);
    static void encodeTo(const Value &value, Bytes &out);

    // Decodes exactly one value that spans the whole input.
    static Value decode(const std::uint8_t *data, std::size_t size);
    static Value decode(const Bytes &bytes) { return decode(bytes.data(), bytes.size()); }

    // Reads one value starting at `offset` and advances it; trailing bytes are allowed.
    static Value decodeFrom(const std::uint8_t *data, std::size_t size, std::size_t &offset);
};

} // namespace quillory::channels
