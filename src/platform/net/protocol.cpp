/*
 * Turns client and server messages into MessagePack arrays and back. A message is one array: its
 * type number, then its fields in the order given by its fields() overload. That one overload is
 * run by Counter to get the array length, by Writer to encode and by Reader to decode. Decoding
 * checks the byte size, the type number and the field count before it reads any field. peekType
 * stands apart and looks only at the leading bytes.
 */
#include "platform/net/protocol.h"

#include <array>
#include <utility>

#include "platform/net/msgpack_io.h"

namespace rv::net::proto {

namespace {

using wire::fail;

// Limit for reading TextTag fields; NameTag fields are held to kMaxNameBytes instead.
constexpr std::size_t kMaxTextBytes = 1024;

// ---------------------------------------------------------------- [SECTION] field lists
// One list per message, visited by the counter, the writer and the reader alike, so the three
// cannot disagree about order or number.

struct NameTag {
    std::string& s;
};
// The two tags differ only in type, which is what selects the length limit in Reader. Writer and
// Reader have no overload for a bare std::string, so a field list that forgets the tag does not
// compile.
struct TextTag {
    std::string& s;
};

// The order of the calls is the order on the wire, and their number is the length the receiver
// insists on. Adding or removing a field makes a peer with the old list refuse the message;
// swapping two fields of the same type goes unnoticed and fills the wrong members.
template <class C>
void fields(C& c, RoomOptions& m) {
    c(m.maxPlayers), c(m.visible), c(m.open), c(NameTag{m.lobby});
}
template <class C>
void fields(C& c, PlayerInfo& m) {
    c(m.actor), c(NameTag{m.nickname}), c(m.properties);
}
template <class C>
void fields(C& c, StreamEntry& m) {
    c(m.viewId), c(m.values);
}
template <class C>
void fields(C& c, Hello& m) {
    c(m.protocol), c(NameTag{m.gameVersion});
}
template <class C>
void fields(C& c, JoinLobby& m) {
    c(NameTag{m.lobby});
}
template <class C>
void fields(C& c, JoinRandom& m) {
    c(NameTag{m.nickname}), c(m.properties);
}
template <class C>
void fields(C& c, CreateRoom& m) {
    c(m.options), c(NameTag{m.nickname}), c(m.properties);
}
// With no fields, the message is an array of one item, the type number. The parameter is unnamed
// because nothing is visited.
template <class C>
void fields(C&, LeaveRoom&) {}
template <class C>
void fields(C& c, SetRoomFlags& m) {
    c(m.visible), c(m.open);
}
template <class C>
void fields(C& c, SetNickname& m) {
    c(NameTag{m.nickname});
}
template <class C>
void fields(C& c, SetProperties& m) {
    c(m.change);
}
template <class C>
void fields(C& c, Rpc& m) {
    c(m.viewId), c(NameTag{m.name}), c(m.target), c(m.args), c(m.sequence);
}
template <class C>
void fields(C& c, Instantiate& m) {
    c(m.viewId), c(m.viewCount), c(NameTag{m.templateName}), c(m.position), c(m.rotation), c(m.group),
        c(m.data);
}
template <class C>
void fields(C& c, Destroy& m) {
    c(m.viewId);
}
template <class C>
void fields(C& c, StreamBatch& m) {
    c(m.sequence), c(m.entries);
}
template <class C>
void fields(C& c, Ping& m) {
    c(m.clientTimeUs), c(m.rpcReceived);
}
template <class C>
void fields(C& c, Welcome& m) {
    c(m.protocol), c(m.maxMessageBytes);
}
template <class C>
void fields(C& c, LobbyJoined& m) {
    c(NameTag{m.lobby});
}
template <class C>
void fields(C& c, JoinRandomFailed& m) {
    c(m.code), c(TextTag{m.message});
}
template <class C>
void fields(C& c, CreateRoomFailed& m) {
    c(m.code), c(TextTag{m.message});
}
template <class C>
void fields(C& c, RoomJoined& m) {
    c(m.created), c(NameTag{m.roomName}), c(m.options), c(m.localActor), c(m.masterActor), c(m.players);
}
template <class C>
void fields(C&, RoomLeft&) {}
template <class C>
void fields(C& c, PlayerEntered& m) {
    c(m.player);
}
template <class C>
void fields(C& c, PlayerLeft& m) {
    c(m.actor);
}
template <class C>
void fields(C& c, MasterSwitched& m) {
    c(m.actor);
}
template <class C>
void fields(C& c, NicknameChanged& m) {
    c(m.actor), c(NameTag{m.nickname});
}
template <class C>
void fields(C& c, PropertiesChanged& m) {
    c(m.actor), c(m.change);
}
template <class C>
void fields(C& c, RoomFlagsChanged& m) {
    c(m.visible), c(m.open);
}
template <class C>
void fields(C& c, RpcRelay& m) {
    // The relayed form of a call gains the sender and carries neither target nor sequence, so its
    // list must be kept apart from that of Rpc. The other relay messages likewise put the acting
    // player first.
    c(m.sender), c(m.viewId), c(NameTag{m.name}), c(m.args);
}
template <class C>
void fields(C& c, InstantiateRelay& m) {
    c(m.owner), c(m.viewId), c(m.viewCount), c(NameTag{m.templateName}), c(m.position), c(m.rotation),
        c(m.group), c(m.data);
}
template <class C>
void fields(C& c, DestroyRelay& m) {
    c(m.sender), c(m.viewId);
}
template <class C>
void fields(C& c, StreamRelay& m) {
    c(m.sender), c(m.sequence), c(m.entries);
}
template <class C>
void fields(C& c, Pong& m) {
    c(m.clientTimeUs), c(m.rpcTaken);
}
template <class C>
void fields(C& c, Error& m) {
    c(m.code), c(TextTag{m.text});
}
template <class C>
void fields(C& c, Rejoin& m) {
    c(NameTag{m.roomName}), c(m.actor), c(m.token), c(m.rpcReceived);
}
template <class C>
void fields(C& c, JoinRoom& m) {
    c(NameTag{m.roomName}), c(NameTag{m.lobby}), c(NameTag{m.nickname}), c(m.properties), c(m.orCreate);
}
template <class C>
void fields(C& c, Redirect& m) {
    c(NameTag{m.address}), c(m.port), c(NameTag{m.roomName});
}
template <class C>
void fields(C& c, RejoinTicket& m) {
    c(m.token), c(m.ttlMs);
}
template <class C>
void fields(C& c, PlayerAway& m) {
    c(m.actor), c(m.away);
}
template <class C>
void fields(C& c, Rejoined& m) {
    c(NameTag{m.roomName}), c(m.options), c(m.localActor), c(m.masterActor), c(m.players), c(m.rpcTaken);
}
template <class C>
void fields(C&, RejoinDone&) {}
template <class C>
void fields(C& c, RejoinFailed& m) {
    c(m.code), c(TextTag{m.message});
}

// ---------------------------------------------------------------- [SECTION] codecs

struct Counter {
    std::uint32_t n = 0;
    // Takes lvalue members and temporary tags alike. A nested record counts as one field:
    // CreateRoom gives 3, although its RoomOptions has four fields of its own.
    template <class T>
    Counter& operator()(T&&) {
        ++n;
        return *this;
    }
};

// Runs the field list over a default-constructed message, so no count is kept by hand. Each
// message type must therefore be default constructible.
template <class T>
std::uint32_t fieldCount() {
    T dummy{};
    Counter c;
    fields(c, dummy);
    return c.n;
}

// Packs one MessagePack item per call, lists and nested records included, so the items match what
// Counter counted. It writes no header for the message itself: encodeAny and record must pack the
// array length before the fields are visited.
class Writer {
  public:
    explicit Writer(wire::Packer& p) : p_(p) {}
    Writer& operator()(bool v) {
        if (v)
            p_.pack_true();
        else
            p_.pack_false();
        return *this;
    }
    Writer& operator()(std::uint8_t v) { return p_.pack_uint8(v), *this; }
    Writer& operator()(std::uint32_t v) { return p_.pack_uint32(v), *this; }
    Writer& operator()(std::uint64_t v) { return p_.pack_uint64(v), *this; }
    Writer& operator()(std::int32_t v) { return p_.pack_int32(v), *this; }
    Writer& operator()(ErrorCode v) { return p_.pack_uint16(static_cast<std::uint16_t>(v)), *this; }
    Writer& operator()(RpcTargetCode v) { return p_.pack_uint8(static_cast<std::uint8_t>(v)), *this; }
    Writer& operator()(NameTag t) { return wire::packString(p_, t.s), *this; }
    Writer& operator()(TextTag t) { return wire::packString(p_, t.s), *this; }
    Writer& operator()(Bytes& b) { return wire::packBin(p_, b), *this; }
    // Vectors and rotations use the same packing as values inside properties, so both have one
    // form on the wire.
    Writer& operator()(Vec3 v) { return wire::packValue(p_, NetValue(v)), *this; }
    Writer& operator()(Quat q) { return wire::packValue(p_, NetValue(q)), *this; }
    // A full property set is a map of key and value pairs. Unlike a PropertyChange, it has no way
    // to express a removed key.
    Writer& operator()(Properties& props) {
        p_.pack_map(static_cast<std::uint32_t>(props.size()));
        for (auto& [k, v] : props) {
            wire::packString(p_, k);
            wire::packValue(p_, v);
        }
        return *this;
    }
    Writer& operator()(PropertyChange& c) { return wire::packProperties(p_, c), *this; }
    // Accepts a vector of any record type and gives each element its own array. Reader is stricter
    // and needs a separate overload, with a limit, for each element type.
    template <class T>
    Writer& operator()(std::vector<T>& list) {
        p_.pack_array(static_cast<std::uint32_t>(list.size()));
        for (auto& e : list)
            record(e);
        return *this;
    }
    Writer& operator()(RoomOptions& m) { return record(m); }
    Writer& operator()(PlayerInfo& m) { return record(m); }

    template <class T>
    Writer& record(T& m) {
        // A nested record has its own length but no type number. RoomOptions inside CreateRoom is
        // an array of 4, held in an outer array of 4 made up of the type and three fields.
        p_.pack_array(fieldCount<T>());
        fields(*this, m);
        return *this;
    }

  private:
    wire::Packer& p_;
};

// Walks one unpacked array with a cursor, one item per overload call. It keeps a reference to the
// array, which must outlive it, and hands maxBin_ on to the readers of nested records so that the
// same limit on binary data holds at every depth.
class Reader {
  public:
    Reader(const msgpack::object_array& a, std::uint32_t first, std::size_t maxBin)
        : a_(a), i_(first), maxBin_(maxBin) {}
    Reader& operator()(bool& v) { return v = wire::readBool(next()), *this; }
    Reader& operator()(std::uint8_t& v) { return v = wire::readU8(next()), *this; }
    Reader& operator()(std::uint32_t& v) { return v = wire::readU32(next()), *this; }
    Reader& operator()(std::uint64_t& v) { return v = wire::readU64(next()), *this; }
    Reader& operator()(std::int32_t& v) { return v = wire::readI32(next()), *this; }
    Reader& operator()(ErrorCode& v) {
        // Read wide and checked before the cast, so that a large number is refused and not cut
        // short: 70000 would otherwise become 4464 in 16 bits.
        std::uint32_t raw = wire::readU32(next());
        if (raw > 0xFFFF) fail("error code out of range");
        v = static_cast<ErrorCode>(raw);
        return *this;
    }
    Reader& operator()(RpcTargetCode& v) {
        std::uint8_t raw = wire::readU8(next());
        // Only the upper end is tested, so MasterClient has to remain the highest code. A target
        // added above it is refused here until this test is changed.
        if (raw > static_cast<std::uint8_t>(RpcTargetCode::MasterClient)) fail("unknown call target");
        v = static_cast<RpcTargetCode>(raw);
        return *this;
    }
    Reader& operator()(NameTag t) { return t.s = wire::readString(next(), kMaxNameBytes), *this; }
    Reader& operator()(TextTag t) { return t.s = wire::readString(next(), kMaxTextBytes), *this; }
    Reader& operator()(Bytes& b) { return b = wire::readBin(next(), maxBin_), *this; }
    Reader& operator()(Vec3& v) { return v = wire::readVec3(next()), *this; }
    Reader& operator()(Quat& q) { return q = wire::readQuat(next()), *this; }
    Reader& operator()(Properties& props) {
        PropertyChange c = wire::readProperties(next());
        // Only c.values is kept below, so a removed key would vanish without notice if it were let
        // through.
        if (!c.removed.empty()) fail("a player's properties cannot hold nil");
        props = std::move(c.values);
        return *this;
    }
    Reader& operator()(PropertyChange& c) { return c = wire::readProperties(next()), *this; }
    // Each list type is paired with its own size limit here. A message that gains a vector of
    // another record type needs a new overload, or its field list will not compile for reading.
    Reader& operator()(std::vector<StreamEntry>& list) { return readList(list, kMaxStreamEntries); }
    Reader& operator()(std::vector<PlayerInfo>& list) { return readList(list, kMaxRoomPlayers); }
    Reader& operator()(RoomOptions& m) { return record(next(), m), *this; }
    Reader& operator()(PlayerInfo& m) { return record(next(), m), *this; }

    template <class T>
    void record(const msgpack::object& o, T& m) {
        std::uint32_t n = fieldCount<T>();
        // Passing n as both bounds asks for exactly n items, which is why no finish() follows. The
        // cursor starts at 0 because a nested record has no type number in front; a top-level
        // message starts at 1.
        Reader sub(wire::readArray(o, n, n), 0, maxBin_);
        fields(sub, m);
    }
    // Catches items left over after the field list has run, the counterpart of the check for
    // missing ones in next().
    void finish() const {
        if (i_ != a_.size) fail("extra fields");
    }

  private:
    const msgpack::object& next() {
        // Every field read passes through here, so this one test keeps the cursor inside the
        // array.
        if (i_ >= a_.size) fail("missing fields");
        return a_.ptr[i_++];
    }
    template <class T>
    Reader& readList(std::vector<T>& list, std::size_t max) {
        // The limit is applied to the announced length before memory is reserved for it.
        const auto& a = wire::readArray(next(), 0, max);
        list.clear();
        list.reserve(a.size);
        for (std::uint32_t k = 0; k < a.size; ++k) {
            // Each element is created in place and then filled. A failure midway can leave the
            // list partly filled, but it belongs to a message that decodeIndex has not yet
            // returned.
            list.emplace_back();
            record(a.ptr[k], list.back());
        }
        return *this;
    }

    const msgpack::object_array& a_;
    std::uint32_t i_;
    std::size_t maxBin_;
};

// ---------------------------------------------------------------- [SECTION] message tables

template <class Variant>
constexpr std::uint8_t kFirstType = std::is_same_v<Variant, ClientMessage> ? 1 : 64;

template <class Variant>
Bytes encodeAny(const Variant& m) {
    Bytes out;
    out.reserve(64);
    wire::ByteSink sink{out};
    wire::Packer p(sink);
    std::visit(
        [&](const auto& msg) {
            using T = std::decay_t<decltype(msg)>;
            // The extra item is the type number: Ping, with two fields, becomes an array of 3.
            p.pack_array(1 + fieldCount<T>());
            // The type number is the first number of the direction plus the position in the
            // variant, so the server alternative at index 3 is sent as 67. Reordering a variant
            // changes the protocol and breaks the match with MsgType; new alternatives belong at
            // the end. Client messages start at 1 and must stay below 64, where server messages
            // begin.
            p.pack_uint8(static_cast<std::uint8_t>(kFirstType<Variant> + m.index()));
            Writer w(p);
            // The field lists take references, for reading too; a Writer only reads them, so the
            // message is not copied (a relayed stream batch would copy every entry's bytes).
            fields(w, const_cast<T&>(msg));
        },
        m);
    return out;
}

// The type is known only at run time, but each message needs its own code. The table holds one
// function per alternative, in variant order, and index picks one. There is no range check here:
// the caller must pass an index below the size of the variant.
template <class Variant, std::size_t... I>
Variant decodeIndex(std::size_t index, const msgpack::object_array& a, std::size_t maxBin,
                    std::index_sequence<I...>) {
    using Fn = Variant (*)(const msgpack::object_array&, std::size_t);
    static constexpr std::array<Fn, sizeof...(I)> table = {
        +[](const msgpack::object_array& arr, std::size_t mb) {
            using T = std::variant_alternative_t<I, Variant>;
            T msg{};
            // Checked ahead of the fields so that the report can name the message: a Ping carrying
            // three fields gives "Ping: 3 fields, expected 2".
            if (arr.size != 1 + fieldCount<T>())
                fail(std::string(typeName(static_cast<MsgType>(kFirstType<Variant> + I))) + ": " +
                     std::to_string(arr.size - 1) + " fields, expected " + std::to_string(fieldCount<T>()));
            // Item 0 is the type number, already used to choose this function, so reading starts
            // at item 1.
            Reader r(arr, 1, mb);
            fields(r, msg);
            r.finish();
            return Variant(std::in_place_index<I>, std::move(msg));
        }...};
    return table[index](a, maxBin);
}

template <class Variant>
std::optional<Variant> decodeAny(ByteView bytes, std::size_t maxBytes, std::string* why) {
    // Oversized input is turned away before any unpacking work is done on it.
    if (bytes.size() > maxBytes) {
        if (why) *why = "message of " + std::to_string(bytes.size()) + " bytes is above the limit";
        return std::nullopt;
    }
    std::optional<Variant> out;
    bool ok = wire::unpackStrict(bytes, maxBytes, why, [&](const msgpack::object& o) {
        // The lower bound of 1 is what makes reading a.ptr[0] valid on the next line.
        const auto& a = wire::readArray(o, 1, 1024);
        std::uint8_t type = wire::readU8(a.ptr[0]);
        constexpr std::size_t count = std::variant_size_v<Variant>;
        // Both ends are tested before the subtraction below, which keeps the index inside the
        // table. It also separates the directions: type 5 is refused when a server message is
        // expected, because those start at 64.
        if (type < kFirstType<Variant> || type >= kFirstType<Variant> + count)
            fail("unknown message type " + std::to_string(type));
        out =
            decodeIndex<Variant>(type - kFirstType<Variant>, a, maxBytes, std::make_index_sequence<count>{});
    });
    // The result of unpackStrict decides, and out is handed back only when that reports success.
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

Bytes encode(const ClientMessage& m) {
    return encodeAny(m);
}

Bytes encode(const ServerMessage& m) {
    return encodeAny(m);
}

std::optional<ClientMessage> decodeClientMessage(ByteView bytes, std::string* why) {
    // The server applies its own, usually lower, cap before calling this.
    return decodeAny<ClientMessage>(bytes, kMaxServerMessageBytes, why);
}

std::optional<ServerMessage> decodeServerMessage(ByteView bytes, std::string* why) {
    return decodeAny<ServerMessage>(bytes, kMaxServerMessageBytes, why);
}

// Adds the nickname's plain byte length, without a string header, to the packed size of the
// properties. The properties are copied and encoded on each call, so the cost grows with their
// size.
std::size_t playerStateBytes(const std::string& nickname, const Properties& properties) {
    return nickname.size() + encodeProperties(PropertyChange{properties, {}}).size();
}

// Replaces control characters one for one, so the length stays the same. The cast to unsigned
// matters where char is signed: bytes of 0x80 and up, as in UTF-8 text, would be negative there
// and would all turn into question marks.
std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Finds the type without unpacking or validating the rest, so a result does not mean that the
// message will decode. The number may even match no MsgType.
std::optional<MsgType> peekType(ByteView bytes) {
    // fixarray / array16 / array32 header, then a positive fixint or uint8 type.
    std::size_t i = 0;
    if (bytes.empty()) return std::nullopt;
    std::uint8_t h = bytes[0];
    // The low four bits of a fixarray header hold the length, so 0x93 is an array of three with
    // its type at byte 1. The longer headers are followed by a length of two or four bytes, which
    // puts the type at byte 3 or 5.
    if ((h & 0xF0) == 0x90)
        i = 1;
    else if (h == 0xDC)
        i = 3;
    else if (h == 0xDD)
        i = 5;
    else
        return std::nullopt;
    if (bytes.size() <= i) return std::nullopt;
    if (bytes[i] < 0x80) return static_cast<MsgType>(bytes[i]);
    // 0xCC announces a uint8, whose value is in the following byte, so one more byte must be
    // present.
    if (bytes[i] == 0xCC && bytes.size() > i + 1) return static_cast<MsgType>(bytes[i + 1]);
    return std::nullopt;
}

const char* typeName(MsgType t) {
    switch (t) {
        case MsgType::Hello:
            return "Hello";
        case MsgType::JoinLobby:
            return "JoinLobby";
        case MsgType::JoinRandom:
            return "JoinRandom";
        case MsgType::CreateRoom:
            return "CreateRoom";
        case MsgType::LeaveRoom:
            return "LeaveRoom";
        case MsgType::SetRoomFlags:
            return "SetRoomFlags";
        case MsgType::SetNickname:
            return "SetNickname";
        case MsgType::SetProperties:
            return "SetProperties";
        case MsgType::Rpc:
            return "Rpc";
        case MsgType::Instantiate:
            return "Instantiate";
        case MsgType::Destroy:
            return "Destroy";
        case MsgType::StreamBatch:
            return "StreamBatch";
        case MsgType::Ping:
            return "Ping";
        case MsgType::Rejoin:
            return "Rejoin";
        case MsgType::JoinRoom:
            return "JoinRoom";
        case MsgType::Welcome:
            return "Welcome";
        case MsgType::LobbyJoined:
            return "LobbyJoined";
        case MsgType::JoinRandomFailed:
            return "JoinRandomFailed";
        case MsgType::CreateRoomFailed:
            return "CreateRoomFailed";
        case MsgType::RoomJoined:
            return "RoomJoined";
        case MsgType::RoomLeft:
            return "RoomLeft";
        case MsgType::PlayerEntered:
            return "PlayerEntered";
        case MsgType::PlayerLeft:
            return "PlayerLeft";
        case MsgType::MasterSwitched:
            return "MasterSwitched";
        case MsgType::NicknameChanged:
            return "NicknameChanged";
        case MsgType::PropertiesChanged:
            return "PropertiesChanged";
        case MsgType::RoomFlagsChanged:
            return "RoomFlagsChanged";
        case MsgType::RpcRelay:
            return "RpcRelay";
        case MsgType::InstantiateRelay:
            return "InstantiateRelay";
        case MsgType::DestroyRelay:
            return "DestroyRelay";
        case MsgType::StreamRelay:
            return "StreamRelay";
        case MsgType::Pong:
            return "Pong";
        case MsgType::Error:
            return "Error";
        case MsgType::RejoinTicket:
            return "RejoinTicket";
        case MsgType::PlayerAway:
            return "PlayerAway";
        case MsgType::Rejoined:
            return "Rejoined";
        case MsgType::RejoinDone:
            return "RejoinDone";
        case MsgType::RejoinFailed:
            return "RejoinFailed";
        case MsgType::Redirect:
            return "Redirect";
    }
    // Reached for numbers without a case, which peekType can produce from arbitrary bytes. With no
    // default in the switch, compilers that check enum coverage can point out a new MsgType that
    // lacks a name.
    return "unknown";
}

}  // namespace rv::net::proto
