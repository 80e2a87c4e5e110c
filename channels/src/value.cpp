/*
 * Gives Value its key lookup, debug text, equality and ordering. Both comparison operators look at
 * the type first and then at the content, and both send doubles through compareDoubles, so they
 * agree about NaN. The ordering spans all types, which lets one map mix different kinds of key.
 */
#include "quillory/channels/value.h"

#include <cmath>
#include <sstream>

namespace quillory::channels {

const Value *Value::find(std::string_view key) const
{
    // A value that is not a map and a map without the key both give nullptr, while a key stored
    // with a null value gives a pointer to that null. The pointer refers into the map and must not
    // outlive the entry.
    const auto *map = getIf<Map>();
    if (!map)
        return nullptr;
    auto it = map->find(Value(key));
    return it == map->end() ? nullptr : &it->second;
}

namespace {

// A total order for doubles, so that maps keyed by NaN stay well-formed.
int compareDoubles(double a, double b)
{
    // NaN equals NaN and sorts above every number. With the plain operators it would be neither
    // less nor greater than any key, and so seem equal to all of them.
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    // Zero and negative zero compare equal here and thus form one key.
    return a < b ? -1 : (b < a ? 1 : 0);
}

void appendDebug(const Value &v, std::ostringstream &out)
{
    switch (v.type()) {
    case Value::Type::null:
        out << "null";
        break;
    case Value::Type::boolean:
        out << (v.get<bool>() ? "true" : "false");
        break;
    case Value::Type::int32:
        out << v.get<std::int32_t>();
        break;
    case Value::Type::int64:
        // The suffix tells the widths apart: an int64 five prints as 5L, an int32 five as 5.
        out << v.get<std::int64_t>() << 'L';
        break;
    case Value::Type::float64:
        out << v.get<double>();
        break;
    case Value::Type::string:
        out << '"' << v.get<std::string>() << '"';
        break;
    case Value::Type::bytes:
        out << "bytes[" << v.get<Bytes>().size() << ']';
        break;
    case Value::Type::list: {
        out << '[';
        bool first = true;
        for (const auto &item : v.get<List>()) {
            if (!first)
                out << ", ";
            first = false;
            appendDebug(item, out);
        }
        out << ']';
        break;
    }
    case Value::Type::map: {
        out << '{';
        bool first = true;
        for (const auto &[key, item] : v.get<Map>()) {
            if (!first)
                out << ", ";
            first = false;
            appendDebug(key, out);
            out << ": ";
            appendDebug(item, out);
        }
        out << '}';
        break;
    }
    }
}

} // namespace

std::string Value::toDebugString() const
{
    std::ostringstream out;
    appendDebug(*this, out);
    return out.str();
}

bool operator==(const Value &a, const Value &b)
{
    // An int32 1 and an int64 1 are therefore unequal.
    if (a.type() != b.type())
        return false;
    if (a.isDouble())
        return compareDoubles(a.get<double>(), b.get<double>()) == 0;
    // Containers compare element by element and come back to this operator, so a NaN inside a list
    // also equals itself.
    return a.m_data == b.m_data;
}

bool operator<(const Value &a, const Value &b)
{
    // Values of different types are ordered by type alone, whatever they hold.
    if (a.type() != b.type())
        return a.type() < b.type();
    switch (a.type()) {
    case Value::Type::null:
        return false;
    case Value::Type::boolean:
        return a.get<bool>() < b.get<bool>();
    case Value::Type::int32:
        return a.get<std::int32_t>() < b.get<std::int32_t>();
    case Value::Type::int64:
        return a.get<std::int64_t>() < b.get<std::int64_t>();
    case Value::Type::float64:
        return compareDoubles(a.get<double>(), b.get<double>()) < 0;
    case Value::Type::string:
        return a.get<std::string>() < b.get<std::string>();
    case Value::Type::bytes:
        return a.get<Bytes>() < b.get<Bytes>();
    case Value::Type::list:
        return a.get<List>() < b.get<List>();
    case Value::Type::map:
        return a.get<Map>() < b.get<Map>();
    }
    return false;
}

} // namespace quillory::channels
