#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillory::channels {

class Value;
using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;
using Map = std::map<Value, Value>;

// One value of the standard message codec: null, bool, 32- and 64-bit integers, double,
// UTF-8 string, byte list, list and map. Values are plain data: each side of a channel
// owns its copies.
class Value {
public:
    enum class Type { null, boolean, int32, int64, float64, string, bytes, list, map };

    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool b) : m_data(b) { }
    Value(std::int32_t i) : m_data(i) { }
    Value(std::int64_t i) : m_data(i) { }
    Value(double d) : m_data(d) { }
    Value(const char *s) : m_data(std::string(s)) { }
    Value(std::string s) : m_data(std::move(s)) { }
    Value(std::string_view s) : m_data(std::string(s)) { }
    Value(Bytes b) : m_data(std::move(b)) { }
    Value(List l) : m_data(std::move(l)) { }
    Value(Map m) : m_data(std::move(m)) { }
    // Guard against silent conversions of other integer widths and pointers.
    // The other integer type of the platform besides std::int64_t: long long where int64_t is
    // long (Linux), long where it is long long (Windows).
    Value(std::conditional_t<std::is_same_v<std::int64_t, long long>, long, long long>) = delete;
    Value(unsigned) = delete;
    Value(const void *) = delete;

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isInt32() const { return type() == Type::int32; }
    bool isInt64() const { return type() == Type::int64; }
    bool isDouble() const { return type() == Type::float64; }
    bool isString() const { return type() == Type::string; }
    bool isBytes() const { return type() == Type::bytes; }
    bool isList() const { return type() == Type::list; }
    bool isMap() const { return type() == Type::map; }

    template<typename T> const T *getIf() const { return std::get_if<T>(&m_data); }
    template<typename T> T *getIf() { return std::get_if<T>(&m_data); }
    template<typename T> const T &get() const { return std::get<T>(m_data); }

    // The member of a map under a string key, or nullptr (also when this is no map).
    const Value *find(std::string_view key) const;

    // A short readable form for logs and test failures.
    std::string toDebugString() const;

    friend bool operator==(const Value &a, const Value &b);
    friend bool operator<(const Value &a, const Value &b);
    friend bool operator!=(const Value &a, const Value &b) { return !(a == b); }

private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes, List, Map> m_data;
};

} // namespace quillory::channels
