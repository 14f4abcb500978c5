/*
 * Converts lists of typed values and property changes to MessagePack bytes and back. Encoding runs
 * a Packer over a sink built on the returned byte vector, while decoding hands a parsed object to
 * the readers from inside unpackStrict. A reader checks type and range before it uses the data and
 * leaves through fail or wrongType on a mismatch. When unpackStrict reports failure, the decoders
 * return nullopt and drop whatever was filled so far.
 */
#include "platform/net/values.h"

#include "platform/net/msgpack_io.h"

namespace rv::net {

namespace wire {

namespace {

// Shifts the bit pattern out lowest byte first, so the result does not depend on the host's byte
// order: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void putFloat(char* at, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

float getFloat(const char* at) {
    std::uint32_t bits = 0;
    // The cast through unsigned char matters where char is signed: a byte of 0x80 would otherwise
    // widen to 0xFFFFFF80 and set bits that belong to the bytes above it.
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    // NaN and infinity stop here, so readVec3 and readQuat need no check of their own.
    if (!std::isfinite(f)) fail("non-finite float");
    return f;
}

const char* typeOf(const msgpack::object& o) {
    switch (o.type) {
        case msgpack::type::NIL:
            return "nil";
        case msgpack::type::BOOLEAN:
            return "bool";
        case msgpack::type::POSITIVE_INTEGER:
        case msgpack::type::NEGATIVE_INTEGER:
            return "integer";
        case msgpack::type::FLOAT32:
        case msgpack::type::FLOAT64:
            return "float";
        case msgpack::type::STR:
            return "string";
        case msgpack::type::BIN:
            return "bytes";
        case msgpack::type::ARRAY:
            return "array";
        case msgpack::type::MAP:
            return "map";
        case msgpack::type::EXT:
            return "extension";
    }
    return "unknown";
}

// Being noreturn, it can end a branch of a reader that must otherwise return a value, as in
// readI64 and readValue.
[[noreturn]] void wrongType(const msgpack::object& o, const char* wanted) {
    fail(std::string("expected ") + wanted + ", found " + typeOf(o));
}

}  // namespace

// The header announces the byte length and the body must supply exactly that many, or the next
// item would be read from the wrong place.
void packString(Packer& p, const std::string& s) {
    p.pack_str(static_cast<std::uint32_t>(s.size()));
    p.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
}

void packBin(Packer& p, const Bytes& b) {
    p.pack_bin(static_cast<std::uint32_t>(b.size()));
    p.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()));
}

// Picks the branch at compile time from the type the variant holds. The last branch takes whatever
// is left, which is Quat, so a new kind added to NetValue needs its own branch before it.
void packValue(Packer& p, const NetValue& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                if (x)
                    p.pack_true();
                else
                    p.pack_false();
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                p.pack_int32(x);
            } else if constexpr (std::is_same_v<T, float>) {
                p.packFloat32(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                packString(p, x);
            } else if constexpr (std::is_same_v<T, Vec3>) {
                char body[12];
                putFloat(body, x.x);
                putFloat(body + 4, x.y);
                putFloat(body + 8, x.z);
                p.pack_ext(12, kExtVec3);
                p.pack_ext_body(body, 12);
            } else {
                char body[16];
                putFloat(body, x.x);
                putFloat(body + 4, x.y);
                putFloat(body + 8, x.z);
                putFloat(body + 12, x.w);
                p.pack_ext(16, kExtQuat);
                p.pack_ext_body(body, 16);
            }
        },
        v);
}

void packProperties(Packer& p, const PropertyChange& change) {
    // The entry count goes out before the entries, so it covers both groups: two values and one
    // removal make a map of 3. A key belongs in one group only, because readProperties refuses a
    // key given twice.
    p.pack_map(static_cast<std::uint32_t>(change.values.size() + change.removed.size()));
    for (auto& [k, v] : change.values) {
        packString(p, k);
        packValue(p, v);
    }
    for (auto& k : change.removed) {
        packString(p, k);
        p.pack_nil();
    }
}

// MessagePack objects are tagged by sign, so zero and above pass here and -1 is refused.
std::uint64_t readU64(const msgpack::object& o) {
    if (o.type != msgpack::type::POSITIVE_INTEGER) wrongType(o, "unsigned integer");
    return o.via.u64;
}

std::int64_t readI64(const msgpack::object& o) {
    if (o.type == msgpack::type::NEGATIVE_INTEGER) return o.via.i64;
    if (o.type == msgpack::type::POSITIVE_INTEGER) {
        // Non-negative numbers sit in the unsigned member and may exceed the signed range:
        // 9223372036854775807 passes, one more fails instead of turning negative.
        if (o.via.u64 > static_cast<std::uint64_t>(INT64_MAX)) fail("integer out of range");
        return static_cast<std::int64_t>(o.via.u64);
    }
    wrongType(o, "integer");
}

std::int32_t readI32(const msgpack::object& o) {
    std::int64_t v = readI64(o);
    if (v < INT32_MIN || v > INT32_MAX) fail("integer out of 32-bit range");
    return static_cast<std::int32_t>(v);
}

std::uint32_t readU32(const msgpack::object& o) {
    std::uint64_t v = readU64(o);
    if (v > UINT32_MAX) fail("integer out of 32-bit range");
    return static_cast<std::uint32_t>(v);
}

std::uint8_t readU8(const msgpack::object& o) {
    std::uint64_t v = readU64(o);
    // Refuses rather than truncates: 256 would otherwise become 0.
    if (v > 0xFF) fail("integer out of 8-bit range");
    return static_cast<std::uint8_t>(v);
}

bool readBool(const msgpack::object& o) {
    if (o.type != msgpack::type::BOOLEAN) wrongType(o, "bool");
    return o.via.boolean;
}

// The limit counts bytes, not characters, and is tested before the copy, so an oversized string
// costs no allocation. The result owns its bytes and may outlive the object.
std::string readString(const msgpack::object& o, std::size_t maxBytes) {
    if (o.type != msgpack::type::STR) wrongType(o, "string");
    if (o.via.str.size > maxBytes) fail("string longer than " + std::to_string(maxBytes) + " bytes");
    return std::string(o.via.str.ptr, o.via.str.size);
}

Bytes readBin(const msgpack::object& o, std::size_t maxBytes) {
    if (o.type != msgpack::type::BIN) wrongType(o, "bytes");
    if (o.via.bin.size > maxBytes) fail("byte string too long");
    auto* p = reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr);
    return Bytes(p, p + o.via.bin.size);
}

Vec3 readVec3(const msgpack::object& o) {
    // Type, tag and length are tested together, which keeps the reads at offsets 0, 4 and 8 inside
    // the 12-byte body.
    if (o.type != msgpack::type::EXT || o.via.ext.type() != kExtVec3 || o.via.ext.size != 12)
        wrongType(o, "vector3");
    const char* d = o.via.ext.data();
    return Vec3{getFloat(d), getFloat(d + 4), getFloat(d + 8)};
}

Quat readQuat(const msgpack::object& o) {
    if (o.type != msgpack::type::EXT || o.via.ext.type() != kExtQuat || o.via.ext.size != 16)
        wrongType(o, "quaternion");
    const char* d = o.via.ext.data();
    // The wire has w last but Quat is built with w first, so the parts are named before being
    // reordered.
    float x = getFloat(d), y = getFloat(d + 4), z = getFloat(d + 8), w = getFloat(d + 12);
    return Quat{w, x, y, z};
}

NetValue readValue(const msgpack::object& o) {
    switch (o.type) {
        case msgpack::type::BOOLEAN:
            return o.via.boolean;
        case msgpack::type::POSITIVE_INTEGER:
        case msgpack::type::NEGATIVE_INTEGER:
            // An integer stays an integer: 3000000000 is refused by readI32, not turned into a
            // float.
            return readI32(o);
        case msgpack::type::FLOAT32:
        case msgpack::type::FLOAT64: {
            // The library widens a 32-bit float to double, so one member serves both tags.
            double d = o.via.f64;
            // The bound is the largest finite float, so 1e39 fails here instead of overflowing in
            // the cast. A double within range is rounded to float precision.
            if (!std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) fail("non-finite float");
            return static_cast<float>(d);
        }
        case msgpack::type::STR:
            return readString(o, 64 * 1024);
        case msgpack::type::EXT:
            // The tag only chooses the reader, which then checks the length.
            if (o.via.ext.type() == kExtVec3) return readVec3(o);
            if (o.via.ext.type() == kExtQuat) return readQuat(o);
            fail("unknown extension type " + std::to_string(o.via.ext.type()));
        default:
            wrongType(o, "a value (bool, int, float, string, vector3, quaternion)");
    }
}

// Both bounds are inclusive. The returned reference points into `o` and must not outlive it.
const msgpack::object_array& readArray(const msgpack::object& o, std::size_t minSize, std::size_t maxSize) {
    if (o.type != msgpack::type::ARRAY) wrongType(o, "array");
    if (o.via.array.size < minSize || o.via.array.size > maxSize)
        fail("array of " + std::to_string(o.via.array.size) + " elements, expected " +
             (minSize == maxSize ? std::to_string(minSize)
                                 : std::to_string(minSize) + ".." + std::to_string(maxSize)));
    return o.via.array;
}

PropertyChange readProperties(const msgpack::object& o) {
    if (o.type != msgpack::type::MAP) wrongType(o, "map");
    // Checked before the loop, which also keeps the linear search through `removed` short.
    if (o.via.map.size > kMaxProperties) fail("too many properties");
    PropertyChange out;
    for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
        const auto& kv = o.via.map.ptr[i];
        std::string key = readString(kv.key, kMaxKeyBytes);
        // A key may appear once across both groups, so {"a": 1, "a": nil} fails instead of letting
        // the last entry win.
        if (out.values.count(key) ||
            std::find(out.removed.begin(), out.removed.end(), key) != out.removed.end())
            fail("property \"" + key + "\" given twice");
        // Nil has to be caught before readValue, which has no case for it and would refuse the
        // map.
        if (kv.val.type == msgpack::type::NIL)
            out.removed.push_back(std::move(key));
        else
            out.values.emplace(std::move(key), readValue(kv.val));
    }
    return out;
}

}  // namespace wire

const char* kindName(const NetValue& v) {
    // Indexed by the variant's position, so this order must follow the alternatives of NetValue.
    static constexpr const char* names[] = {"bool", "int", "float", "string", "vector3", "quaternion"};
    return names[v.index()];
}

// An empty list becomes an empty array. Callers keep to kMaxValuesPerList, since decodeValues
// refuses a longer list.
Bytes encodeValues(const NetArgs& values) {
    Bytes out;
    wire::ByteSink sink{out};
    wire::Packer p(sink);
    p.pack_array(static_cast<std::uint32_t>(values.size()));
    for (auto& v : values)
        wire::packValue(p, v);
    return out;
}

std::optional<NetArgs> decodeValues(ByteView bytes, std::string* why) {
    NetArgs out;
    bool ok = wire::unpackStrict(bytes, 0, why, [&](const msgpack::object& o) {
        const auto& a = wire::readArray(o, 0, kMaxValuesPerList);
        // The size is bounded before reserve, so a count in the input cannot drive a large
        // allocation.
        out.reserve(a.size);
        for (std::uint32_t i = 0; i < a.size; ++i)
            out.push_back(wire::readValue(a.ptr[i]));
    });
    if (!ok) return std::nullopt;
    return out;
}

Bytes encodeProperties(const PropertyChange& change) {
    Bytes out;
    wire::ByteSink sink{out};
    wire::Packer p(sink);
    wire::packProperties(p, change);
    return out;
}

std::optional<PropertyChange> decodeProperties(ByteView bytes, std::string* why) {
    PropertyChange out;
    bool ok =
        wire::unpackStrict(bytes, 0, why, [&](const msgpack::object& o) { out = wire::readProperties(o); });
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace rv::net
