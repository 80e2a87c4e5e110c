/*
 * Turns channel values into plain C++ values, reporting a wrong type through a fallback, an empty
 * string or nullopt instead of an exception. The map readers rely on Value::find giving nullptr
 * for a missing key and for a non-map alike; intAt and stringAt then pass the member on to the
 * single-value converters.
 */
#include "quillory/channels/args.h"

#include <limits>

namespace quillory::channels::args {

bool isInt(const Value &value)
{
    return value.isInt32() || value.isInt64();
}

std::int32_t toInt(const Value &value, std::int32_t fallback)
{
    if (const auto *i = value.getIf<std::int32_t>())
        return *i;
    // The unsigned casts make the cut a plain modulo 2^32: 4294967301 becomes 5 and 4294967295
    // becomes -1.
    if (const auto *l = value.getIf<std::int64_t>())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*l) & 0xffffffffu));
    return fallback;
}

std::optional<double> toNumber(const Value &value)
{
    if (const auto *i = value.getIf<std::int32_t>())
        return *i;
    // Integers beyond 2^53 in magnitude may be rounded here.
    if (const auto *l = value.getIf<std::int64_t>())
        return static_cast<double>(*l);
    if (const auto *d = value.getIf<double>())
        return *d;
    return std::nullopt;
}

std::int32_t intAt(const Value &map, std::string_view key, std::int32_t fallback)
{
    const Value *v = map.find(key);
    return v ? toInt(*v, fallback) : fallback;
}

bool isTrue(const Value &value)
{
    const bool *b = value.getIf<bool>();
    return b && *b;
}

bool boolAt(const Value &map, std::string_view key, bool fallback)
{
    const Value *v = map.find(key);
    if (!v || !v->isBool())
        return fallback;
    return v->get<bool>();
}

std::string toString(const Value &value)
{
    const auto *s = value.getIf<std::string>();
    return s ? *s : std::string();
}

std::string stringAt(const Value &map, std::string_view key)
{
    const Value *v = map.find(key);
    return v ? toString(*v) : std::string();
}

std::optional<std::uint64_t> parseHandle(std::string_view text)
{
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently. With value
        // 1844674407370955161, digit 5 still fits and gives the 64-bit maximum, while digit 6 is
        // refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string handleToString(std::uint64_t handle)
{
    return std::to_string(handle);
}

} // namespace quillory::channels::args
