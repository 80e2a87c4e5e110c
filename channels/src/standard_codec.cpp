/*
 * Writes Value trees as bytes and reads them back. A value is a type byte followed by its payload:
 * little-endian numbers, length-prefixed strings and byte arrays, or counted lists and maps whose
 * items are encoded the same way. Encoding recurses through encodeTo, which appends to the
 * caller's buffer. Decoding runs through a Reader that checks bounds before it reads and throws
 * CodecError on malformed input.
 */
#include "quillory/channels/standard_codec.h"

#include <bit>
#include <cstring>

namespace quillory::channels {

namespace {

// These numbers are the wire format and must not be renumbered. Booleans carry their value in the
// tag, and the two integer widths have separate tags so that the width survives a round trip.
enum Tag : std::uint8_t {
    tagNull = 0,
    tagTrue = 1,
    tagFalse = 2,
    tagInt32 = 3,
    tagInt64 = 4,
    tagDouble = 6,
    tagString = 7,
    tagBytes = 8,
    tagList = 12,
    tagMap = 13,
};

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
// 0xac 0x02. The loop tests at the end so that zero still writes one byte.
void writeSize(std::size_t size, Bytes &out)
{
    do {
        std::uint8_t byte = size & 0x7f;
        size >>= 7;
        if (size)
            byte |= 0x80;
        out.push_back(byte);
    } while (size);
}

// Goes through memcpy because reading an object's bytes through another type's pointer could break
// aliasing rules. The int32 value -5 is written as fb ff ff ff on either kind of machine.
template<typename T> void writeLittleEndian(T value, Bytes &out)
{
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = sizeof(T); i-- > 0;)
            out.push_back(raw[i]);
    } else {
        out.insert(out.end(), raw, raw + sizeof(T));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::uint8_t *s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The marker bits of the first byte give the sequence length, and the bits left over start
        // the code point. A stray continuation byte such as 0x80 matches none of the forms and is
        // refused.
        if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // Checked before the continuation bytes are read: a lone 0xe2 asks for three bytes where
        // only one exists.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Refuses code points that would fit a shorter form: 0xc0 0x80 yields 0, which belongs in
        // one byte.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))
            return false;
        // For example 0xed 0xa0 0x80 assembles to 0xd800, the first surrogate.
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

// A cursor over bytes it does not own, so the buffer must outlive it. The offset must never pass
// the size, because remaining() subtracts unsigned numbers and would wrap; decodeFrom checks the
// starting offset and need() guards the later steps.
class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size, std::size_t offset)
        : m_data(data), m_size(size), m_offset(offset)
    {
    }

    std::size_t offset() const { return m_offset; }
    std::size_t remaining() const { return m_size - m_offset; }

    std::uint8_t byte()
    {
        need(1);
        return m_data[m_offset++];
    }

    // Copies the bytes into native order first, since the data may sit at an address that is not
    // aligned for T.
    template<typename T> T littleEndian()
    {
        need(sizeof(T));
        std::uint8_t raw[sizeof(T)];
        if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t i = 0; i < sizeof(T); ++i)
                raw[sizeof(T) - 1 - i] = m_data[m_offset + i];
        } else {
            std::memcpy(raw, m_data + m_offset, sizeof(T));
        }
        m_offset += sizeof(T);
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    std::size_t size()
    {
        std::uint64_t value = 0;
        // Reverses writeSize: the bytes 200 1 give 72 plus 1 shifted by 7, which is 200.
        for (int shift = 0;; shift += 7) {
            if (shift > 63)
                throw CodecError("length field is too long");
            const std::uint8_t b = byte();
            const std::uint64_t bits = b & 0x7f;
            // The tenth byte starts at bit 63, so only its lowest bit still fits in 64.
            if (shift == 63 && bits > 1)
                throw CodecError("length field overflows");
            value |= bits << shift;
            if (!(b & 0x80))
                break;
        }
        // Every element or byte takes at least one byte, so a length beyond what is left
        // can never be honest; refusing it here keeps hostile input from reserving memory.
        if (value > remaining())
            throw CodecError("length exceeds the message");
        // The cast loses nothing, as the value is no larger than remaining().
        return static_cast<std::size_t>(value);
    }

    // Returns a pointer into the message itself, so callers must copy what they want to keep.
    const std::uint8_t *take(std::size_t n)
    {
        need(n);
        const std::uint8_t *p = m_data + m_offset;
        m_offset += n;
        return p;
    }

    Value value(int depth)
    {
        // The outermost value has depth 0 and each container adds one for its items. The limit
        // bounds the recursion, and so the stack a message can use up.
        if (depth > StandardMessageCodec::maxDepth)
            throw CodecError("values are nested too deeply");
        const std::uint8_t tag = byte();
        switch (tag) {
        case tagNull:
            return Value();
        case tagTrue:
            return Value(true);
        case tagFalse:
            return Value(false);
        case tagInt32:
            return Value(littleEndian<std::int32_t>());
        case tagInt64:
            return Value(littleEndian<std::int64_t>());
        case tagDouble:
            return Value(littleEndian<double>());
        case tagString: {
            const std::size_t n = size();
            const std::uint8_t *p = take(n);
            if (!isValidUtf8(p, n))
                throw CodecError("string is not valid UTF-8");
            return Value(std::string(reinterpret_cast<const char *>(p), n));
        }
        case tagBytes: {
            const std::size_t n = size();
            const std::uint8_t *p = take(n);
            return Value(Bytes(p, p + n));
        }
        case tagList: {
            const std::size_t n = size();
            List list;
            // The count was checked against the bytes left, which bounds this reservation too.
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return Value(std::move(list));
        }
        case tagMap: {
            const std::size_t n = size();
            Map map;
            for (std::size_t i = 0; i < n; ++i) {
                // The key is read in its own statement because the evaluation order of function
                // arguments is not fixed, and the key comes first in the message. If a key
                // repeats, the last value wins.
                Value key = value(depth + 1);
                map.insert_or_assign(std::move(key), value(depth + 1));
            }
            return Value(std::move(map));
        }
        default:
            throw CodecError("unknown type byte " + std::to_string(tag));
        }
    }

private:
    void need(std::size_t n) const
    {
        // Comparing with what is left avoids the overflow that adding n to the offset could cause.
        if (n > remaining())
            throw CodecError("message ends early");
    }

    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_offset;
};

} // namespace

// Appends without clearing the buffer, which lets the method codec put several values, or an
// envelope byte, in front.
void StandardMessageCodec::encodeTo(const Value &value, Bytes &out)
{
    switch (value.type()) {
    case Value::Type::null:
        out.push_back(tagNull);
        break;
    case Value::Type::boolean:
        out.push_back(value.get<bool>() ? tagTrue : tagFalse);
        break;
    case Value::Type::int32:
        out.push_back(tagInt32);
        writeLittleEndian(value.get<std::int32_t>(), out);
        break;
    case Value::Type::int64:
        out.push_back(tagInt64);
        writeLittleEndian(value.get<std::int64_t>(), out);
        break;
    case Value::Type::float64:
        out.push_back(tagDouble);
        writeLittleEndian(value.get<double>(), out);
        break;
    case Value::Type::string: {
        const auto &s = value.get<std::string>();
        out.push_back(tagString);
        // The length counts bytes, not characters, as take() expects when reading.
        writeSize(s.size(), out);
        out.insert(out.end(), s.begin(), s.end());
        break;
    }
    case Value::Type::bytes: {
        const auto &b = value.get<Bytes>();
        out.push_back(tagBytes);
        writeSize(b.size(), out);
        out.insert(out.end(), b.begin(), b.end());
        break;
    }
    case Value::Type::list: {
        const auto &l = value.get<List>();
        out.push_back(tagList);
        writeSize(l.size(), out);
        for (const auto &item : l)
            encodeTo(item, out);
        break;
    }
    case Value::Type::map: {
        const auto &m = value.get<Map>();
        out.push_back(tagMap);
        // Counts pairs, so twice as many values follow.
        writeSize(m.size(), out);
        for (const auto &[k, v] : m) {
            encodeTo(k, out);
            encodeTo(v, out);
        }
        break;
    }
    }
}

Bytes StandardMessageCodec::encode(const Value &value)
{
    Bytes out;
    encodeTo(value, out);
    return out;
}

// Moves the caller's offset only after a value was read in full; when decoding throws, the offset
// keeps its old position. An offset equal to the size passes the first check and then fails as a
// message that ends early.
Value StandardMessageCodec::decodeFrom(const std::uint8_t *data, std::size_t size, std::size_t &offset)
{
    if (offset > size)
        throw CodecError("offset beyond the message");
    Reader reader(data, size, offset);
    Value v = reader.value(0);
    offset = reader.offset();
    return v;
}

Value StandardMessageCodec::decode(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        throw CodecError("empty message");
    std::size_t offset = 0;
    Value v = decodeFrom(data, size, offset);
    // Unlike decodeFrom, this call expects the value to fill the whole buffer.
    if (offset != size)
        throw CodecError("trailing bytes after the value");
    return v;
}

} // namespace quillory::channels
