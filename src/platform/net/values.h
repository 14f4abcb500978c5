// Typed values that cross the network: remote-call arguments, state-stream values, player
// properties and instantiation data. Each is a bool, a signed 32-bit integer, a 32-bit float, a
// string, a 3-vector or a quaternion, encoded as MessagePack (vectors and quaternions as extension
// types of 12 and 16 bytes, little-endian floats, quaternion order x, y, z, w).
//
// Decoding is strict: a value of another kind, a non-finite float, an oversized list or trailing
// bytes make the whole list malformed, and nothing partial is returned.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/math.h"

namespace rv::net {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

using NetValue = std::variant<bool, std::int32_t, float, std::string, Vec3, Quat>;
using NetArgs = std::vector<NetValue>;
// Player properties by key; a change that carries no value for a key removes it.
using Properties = std::map<std::string, NetValue>;

// How many values one list may hold, and how many properties one player may carry.
inline constexpr std::size_t kMaxValuesPerList = 64;
inline constexpr std::size_t kMaxProperties = 32;
inline constexpr std::size_t kMaxKeyBytes = 64;

// The name of a value's kind, for error lines ("int", "float", "vector3", ...).
const char* kindName(const NetValue& v);

// Lossless conversions for the sending side; const char* must become a string, never a bool.
inline NetValue toNetValue(bool v) {
    return NetValue(v);
}
inline NetValue toNetValue(std::int32_t v) {
    return NetValue(v);
}
inline NetValue toNetValue(float v) {
    return NetValue(v);
}
inline NetValue toNetValue(double v) {
    return NetValue(static_cast<float>(v));
}
inline NetValue toNetValue(const char* v) {
    return NetValue(std::string(v));
}
inline NetValue toNetValue(std::string_view v) {
    return NetValue(std::string(v));
}
inline NetValue toNetValue(std::string v) {
    return NetValue(std::move(v));
}
inline NetValue toNetValue(Vec3 v) {
    return NetValue(v);
}
inline NetValue toNetValue(Quat v) {
    return NetValue(v);
}
inline NetValue toNetValue(NetValue v) {
    return v;
}

// A list of values as one MessagePack array.
Bytes encodeValues(const NetArgs& values);
// nullopt and a reason in `why` when the bytes are not exactly one well-formed list.
std::optional<NetArgs> decodeValues(ByteView bytes, std::string* why = nullptr);

// Properties as one MessagePack map; a key mapped to nil (removal) decodes as absent from
// `values` and present in `removed`.
struct PropertyChange {
    Properties values;
    std::vector<std::string> removed;
    bool operator==(const PropertyChange&) const = default;
};
Bytes encodeProperties(const PropertyChange& change);
std::optional<PropertyChange> decodeProperties(ByteView bytes, std::string* why = nullptr);

}  // namespace rv::net
