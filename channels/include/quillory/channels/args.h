#pragma once

#include "quillory/channels/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How every handler reads channel arguments: integers are 32- or 64-bit (a 64-bit value is
// cut to its low 32 bits), only a boolean true is true, strings are taken only when they are
// strings, and window handles travel as unsigned decimal text.
namespace quillory::channels::args {

// A 32-bit or 64-bit integer cut to 32 bits; any other value gives `fallback`.
std::int32_t toInt(const Value &value, std::int32_t fallback = 0);
// True if the value is an integer of either width.
bool isInt(const Value &value);
// A number of any kind as a double; nullopt if it is none.
std::optional<double> toNumber(const Value &value);

std::int32_t intAt(const Value &map, std::string_view key, std::int32_t fallback = 0);
// Only a boolean true counts as true; a missing key or another type gives `fallback`.
bool boolAt(const Value &map, std::string_view key, bool fallback = false);
bool isTrue(const Value &value);
std::string stringAt(const Value &map, std::string_view key);
std::string toString(const Value &value);

// Unsigned decimal parse: "" is 0; text that is not a number (or overflows) is nullopt.
std::optional<std::uint64_t> parseHandle(std::string_view text);
std::string handleToString(std::uint64_t handle);

} // namespace quillory::channels::args
