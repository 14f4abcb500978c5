// Internal to the wire code: MessagePack writing into Bytes and strict, type-checked reading of
// an unpacked object. Used by values.cpp and protocol.cpp only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <msgpack.hpp>
#include <optional>
#include <string>

#include "platform/net/values.h"

namespace rv::net::wire {

inline constexpr std::int8_t kExtVec3 = 1;
inline constexpr std::int8_t kExtQuat = 2;

// The sink msgpack::packer writes into.
struct ByteSink {
    Bytes& out;
    void write(const char* p, std::size_t n) {
        if (n == 0) return;  // an empty bin's body comes with no pointer
        const std::size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, p, n);
    }
};
// msgpack::packer with a float that stays a float: the library's own pack_float writes an
// integral value as an integer, which would change the value's kind on the wire.
class Packer : public msgpack::packer<ByteSink> {
  public:
    explicit Packer(ByteSink& s) : msgpack::packer<ByteSink>(s), sink_(s) {}
    void packFloat32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        char b[5] = {static_cast<char>(0xCA), static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                     static_cast<char>(bits >> 8), static_cast<char>(bits)};
        sink_.write(b, 5);
    }

  private:
    ByteSink& sink_;
};

// Thrown by the readers below; caught by the decoders, which turn it into a reason.
struct DecodeError {
    std::string why;
};
[[noreturn]] inline void fail(std::string why) {
    throw DecodeError{std::move(why)};
}

void packValue(Packer& p, const NetValue& v);
void packString(Packer& p, const std::string& s);
void packBin(Packer& p, const Bytes& b);
void packProperties(Packer& p, const PropertyChange& change);

NetValue readValue(const msgpack::object& o);
std::uint64_t readU64(const msgpack::object& o);
std::int64_t readI64(const msgpack::object& o);
std::int32_t readI32(const msgpack::object& o);
std::uint32_t readU32(const msgpack::object& o);
std::uint8_t readU8(const msgpack::object& o);
bool readBool(const msgpack::object& o);
std::string readString(const msgpack::object& o, std::size_t maxBytes);
Bytes readBin(const msgpack::object& o, std::size_t maxBytes);
Vec3 readVec3(const msgpack::object& o);
Quat readQuat(const msgpack::object& o);
const msgpack::object_array& readArray(const msgpack::object& o, std::size_t minSize, std::size_t maxSize);
PropertyChange readProperties(const msgpack::object& o);

// Unpacks exactly one object from `bytes` with tight limits (so a forged length cannot make the
// unpacker allocate much) and hands it to `fn`; false and a reason on any fault.
template <class Fn>
bool unpackStrict(ByteView bytes, std::size_t maxBin, std::string* why, Fn&& fn) {
    auto reference = [](msgpack::type::object_type, std::size_t, void*) { return true; };
    try {
        std::size_t off = 0;
        msgpack::unpack_limit limit(1024, kMaxProperties, 64 * 1024, maxBin, 17, 8);  // ext: type byte + 16
        msgpack::object_handle h = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                                   off, reference, nullptr, limit);
        if (off != bytes.size()) fail("trailing bytes after the message");
        fn(h.get());
        return true;
    } catch (const DecodeError& e) {
        if (why) *why = e.why;
    } catch (const msgpack::insufficient_bytes&) {
        if (why) *why = "truncated";
    } catch (const std::exception& e) {
        if (why) *why = std::string("not MessagePack: ") + e.what();
    }
    return false;
}

}  // namespace rv::net::wire
