// The wire protocol between the client package (src/platform/net) and the room service
// (server/): every message either side sends, the channels, limits and error codes.
//
// [SECTION] framing
// One ENet packet carries one message: a MessagePack array whose first element is the message
// type and whose further elements are the fields below, in declaration order. Reliable messages
// travel on channel 0 (ordered), state streams on channel 1 (unreliable, sequenced), pings on
// channel 2 (unreliable). Remote-call
// arguments, stream values and instantiation data are opaque byte strings to the server: it
// relays them without decoding them. The server stamps every relayed message with the true
// sender's actor number.
//
// [SECTION] view ids
// A view id below 2^32 is a scene view, placed with the same id in every client's scene and
// owned by the room's master client. Above that, the high 32 bits are the creating actor's
// number: a client allocates ids in its own range, and the server refuses any other.
//
// [SECTION] numbered calls
// A client numbers the remote calls it sends from one place in a room 1, 2, 3... and keeps each
// until the server has taken it: Pong.rpcTaken and Rejoined.rpcTaken name the highest number
// taken from that place. After a lost connection the client sends the calls it still keeps
// again, and the server drops any it has already taken. In the other direction the client counts
// the RpcRelays it has received in the place (Ping.rpcReceived, Rejoin.rpcReceived); the server
// holds every relay sent to the place until that count covers it, and after a rejoin sends again
// those the client never received. A call numbered 0 is neither kept nor checked.
//
// [SECTION] decoding
// decodeClientMessage / decodeServerMessage accept exactly one well-formed message: wrong types,
// missing or extra fields, oversized strings and lists, trailing bytes and unknown types are
// rejected with a reason, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/net/values.h"

namespace rv::net::proto {

// 2: every datagram carries ENet's CRC-32 checksum, seeded with the connection's random id.
// 3: remote calls are numbered; pings, pongs and the rejoin messages carry what each side has
// taken in, so that nothing is lost or doubled across a lost connection (see [SECTION] numbered
// calls).
inline constexpr std::uint32_t kProtocolVersion = 3;
inline constexpr std::uint16_t kDefaultPort = 47400;

inline constexpr std::uint8_t kReliableChannel = 0;
inline constexpr std::uint8_t kStreamChannel = 1;
// Pings and their answers, unreliable and on their own: a lost datagram on the ordered channel
// never holds them, so the round trip they measure is the link's own.
inline constexpr std::uint8_t kPingChannel = 2;
inline constexpr std::size_t kChannelCount = 3;

// What a server accepts from one client unless configured otherwise.
inline constexpr std::size_t kDefaultMaxMessageBytes = 8 * 1024;
// What a client accepts from the server (a room's join report may be long).
inline constexpr std::size_t kMaxServerMessageBytes = 256 * 1024;
inline constexpr std::size_t kMaxNameBytes = 64;       // versions, nicknames, templates, calls, lobbies
inline constexpr std::size_t kMaxStreamEntries = 256;  // views in one stream message
inline constexpr std::size_t kMaxRoomPlayers = 1024;   // players listed in one join report
inline constexpr std::uint32_t kMaxViewsPerObject = 64;

// [SECTION] budgets
// What one room may hold, shared by the server (its defaults and the ceilings of its settings) and
// the client (what it accepts). A room's join report lists every player with its nickname and
// properties, so the room's player state is capped well below what a client accepts in one
// message: kMaxRoomStateBytes plus the report's own framing always fits in kMaxServerMessageBytes.
inline constexpr std::size_t kJoinReportOverheadBytes = 16 * 1024;  // framing, names, per-player fields
inline constexpr std::size_t kMaxRoomStateBytes = kMaxServerMessageBytes - kJoinReportOverheadBytes;
inline constexpr std::size_t kDefaultRoomStateBytes = 32 * 1024;   // nicknames and properties of a room
inline constexpr std::size_t kDefaultPlayerStateBytes = 4 * 1024;  // one player's properties
inline constexpr std::size_t kDefaultRoomObjectBytes = 64 * 1024;  // a room's stored networked objects
// The bytes of one player's state as the budgets count them: its nickname and its encoded
// properties.
std::size_t playerStateBytes(const std::string& nickname, const Properties& properties);

inline constexpr std::uint64_t kSceneViewLimit = std::uint64_t{1} << 32;
inline std::int32_t viewActor(std::uint64_t viewId) {
    return static_cast<std::int32_t>(viewId >> 32);
}
inline std::uint64_t firstViewIdOf(std::int32_t actor) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(actor)) << 32;
}

enum class MsgType : std::uint8_t {
    // client to server
    Hello = 1,
    JoinLobby,
    JoinRandom,
    CreateRoom,
    LeaveRoom,
    SetRoomFlags,
    SetNickname,
    SetProperties,
    Rpc,
    Instantiate,
    Destroy,
    StreamBatch,
    Ping,
    Rejoin,
    JoinRoom,
    // server to client
    Welcome = 64,
    LobbyJoined,
    JoinRandomFailed,
    CreateRoomFailed,
    RoomJoined,
    RoomLeft,
    PlayerEntered,
    PlayerLeft,
    MasterSwitched,
    NicknameChanged,
    PropertiesChanged,
    RoomFlagsChanged,
    RpcRelay,
    InstantiateRelay,
    DestroyRelay,
    StreamRelay,
    Pong,
    Error,
    RejoinTicket,
    PlayerAway,
    Rejoined,
    RejoinDone,
    RejoinFailed,
    Redirect,
};

enum class ErrorCode : std::uint16_t {
    None = 0,
    Malformed = 1,       // the message could not be decoded
    TooLarge = 2,        // above the server's message-size cap
    RateLimited = 3,     // above the per-client message rate; the message was dropped
    NotReady = 4,        // no Hello yet, or Hello twice
    NotInRoom = 5,       // a room operation outside a room
    AlreadyInRoom = 6,   // join or create while in a room
    NoMatch = 7,         // random join found no visible, open room with space
    NotOwner = 8,        // removal or stream write of a view the sender does not own
    BadViewId = 9,       // creation with an id outside the sender's range, or taken
    ObjectLimit = 10,    // the room holds as many networked objects as it may
    PropertyLimit = 11,  // too many properties on one player
    ProtocolMismatch = 12,
    UnknownView = 13,  // removal of a view the room does not hold
    ByteBudget = 15,   // the player or the room would hold more bytes than it may
    NoPlace = 16,      // a rejoin whose place has expired, or that names no place
};

// The `data` of an ENet disconnect sent by the server (or by a client leaving on purpose).
enum class DisconnectCode : std::uint32_t {
    None = 0,
    ClientRequest = 1,
    ProtocolMismatch = 2,
    Malformed = 3,  // kept sending malformed messages
    ServerShutdown = 4,
    Backlog = 5,  // more bytes queued to the client than it takes in
    Silent = 6,   // sent nothing for the silence timeout
    Flood = 7,    // kept sending far above the message rate
    // Past the server's capacity, before the connection opened. The upper 16 bits of the data may
    // name another port of the same server with room (serverFullCode).
    ServerFull = 8,
};
constexpr std::uint32_t serverFullCode(std::uint16_t portWithRoom) {
    return static_cast<std::uint32_t>(DisconnectCode::ServerFull) | (std::uint32_t{portWithRoom} << 16);
}
// The code of a disconnect's data, without what a "server full" refusal adds above it.
constexpr DisconnectCode disconnectCodeOf(std::uint32_t data) {
    return static_cast<DisconnectCode>(
        (data & 0xFFFF) == static_cast<std::uint32_t>(DisconnectCode::ServerFull) ? data & 0xFFFF : data);
}
// The port with room a "server full" refusal names; 0 for none or another code.
constexpr std::uint16_t portWithRoomOf(std::uint32_t data) {
    return disconnectCodeOf(data) == DisconnectCode::ServerFull ? static_cast<std::uint16_t>(data >> 16) : 0;
}

enum class RpcTargetCode : std::uint8_t { Others = 0, MasterClient = 1 };

struct RoomOptions {
    std::int32_t maxPlayers = 0;  // 0: no limit
    bool visible = true;
    bool open = true;
    std::string lobby;  // "" is the default lobby
    bool operator==(const RoomOptions&) const = default;
};

struct PlayerInfo {
    std::int32_t actor = 0;
    std::string nickname;
    Properties properties;
    bool operator==(const PlayerInfo&) const = default;
};

struct StreamEntry {
    std::uint64_t viewId = 0;
    Bytes values;  // encodeValues(...)
    bool operator==(const StreamEntry&) const = default;
};

// ---------------------------------------------------------------- client to server
struct Hello {
    std::uint32_t protocol = kProtocolVersion;
    std::string gameVersion;
    bool operator==(const Hello&) const = default;
};
struct JoinLobby {
    std::string lobby;
    bool operator==(const JoinLobby&) const = default;
};
struct JoinRandom {
    std::string nickname;
    Properties properties;
    bool operator==(const JoinRandom&) const = default;
};
struct CreateRoom {
    RoomOptions options;
    std::string nickname;
    Properties properties;
    bool operator==(const CreateRoom&) const = default;
};
struct LeaveRoom {
    bool operator==(const LeaveRoom&) const = default;
};
struct SetRoomFlags {
    bool visible = true;
    bool open = true;
    bool operator==(const SetRoomFlags&) const = default;
};
struct SetNickname {
    std::string nickname;
    bool operator==(const SetNickname&) const = default;
};
struct SetProperties {
    PropertyChange change;
    bool operator==(const SetProperties&) const = default;
};
struct Rpc {
    std::uint64_t viewId = 0;
    std::string name;
    RpcTargetCode target = RpcTargetCode::Others;
    Bytes args;                  // encodeValues(...)
    std::uint32_t sequence = 0;  // this place's call number; 0: not numbered
    bool operator==(const Rpc&) const = default;
};
struct Instantiate {
    std::uint64_t viewId = 0;  // the first of viewCount consecutive ids
    std::uint32_t viewCount = 1;
    std::string templateName;
    Vec3 position;
    Quat rotation;
    std::uint8_t group = 0;
    Bytes data;  // encodeValues(...)
    bool operator==(const Instantiate&) const = default;
};
struct Destroy {
    std::uint64_t viewId = 0;
    bool operator==(const Destroy&) const = default;
};
struct StreamBatch {
    std::uint32_t sequence = 0;
    std::vector<StreamEntry> entries;
    bool operator==(const StreamBatch&) const = default;
};
struct Ping {
    std::uint64_t clientTimeUs = 0;
    std::uint32_t rpcReceived = 0;  // RpcRelays received in the current place
    bool operator==(const Ping&) const = default;
};
// Back into a room whose place the server keeps after an involuntary disconnect; the token is
// the one of that place's RejoinTicket.
struct Rejoin {
    std::string roomName;
    std::int32_t actor = 0;
    std::uint64_t token = 0;
    std::uint32_t rpcReceived = 0;  // RpcRelays received in the place before the connection was lost
    bool operator==(const Rejoin&) const = default;
};
// Into a named room of this server, after a Redirect from another: taken only as a random join
// into that room would be. With `orCreate`, a room that no longer takes the join is replaced by a
// new room here (the client had asked to create one).
struct JoinRoom {
    std::string roomName;
    std::string lobby;
    std::string nickname;
    Properties properties;
    bool orCreate = false;
    bool operator==(const JoinRoom&) const = default;
};

// ---------------------------------------------------------------- server to client
struct Welcome {
    std::uint32_t protocol = kProtocolVersion;
    std::uint32_t maxMessageBytes = kDefaultMaxMessageBytes;
    bool operator==(const Welcome&) const = default;
};
struct LobbyJoined {
    std::string lobby;
    bool operator==(const LobbyJoined&) const = default;
};
struct JoinRandomFailed {
    ErrorCode code = ErrorCode::NoMatch;
    std::string message;
    bool operator==(const JoinRandomFailed&) const = default;
};
struct CreateRoomFailed {
    ErrorCode code = ErrorCode::None;
    std::string message;
    bool operator==(const CreateRoomFailed&) const = default;
};
struct RoomJoined {
    bool created = false;
    std::string roomName;
    RoomOptions options;
    std::int32_t localActor = 0;
    std::int32_t masterActor = 0;
    std::vector<PlayerInfo> players;  // the local player included, by actor number
    bool operator==(const RoomJoined&) const = default;
};
struct RoomLeft {
    bool operator==(const RoomLeft&) const = default;
};
struct PlayerEntered {
    PlayerInfo player;
    bool operator==(const PlayerEntered&) const = default;
};
struct PlayerLeft {
    std::int32_t actor = 0;
    bool operator==(const PlayerLeft&) const = default;
};
struct MasterSwitched {
    std::int32_t actor = 0;
    bool operator==(const MasterSwitched&) const = default;
};
struct NicknameChanged {
    std::int32_t actor = 0;
    std::string nickname;
    bool operator==(const NicknameChanged&) const = default;
};
struct PropertiesChanged {
    std::int32_t actor = 0;
    PropertyChange change;
    bool operator==(const PropertiesChanged&) const = default;
};
struct RoomFlagsChanged {
    bool visible = true;
    bool open = true;
    bool operator==(const RoomFlagsChanged&) const = default;
};
struct RpcRelay {
    std::int32_t sender = 0;
    std::uint64_t viewId = 0;
    std::string name;
    Bytes args;
    bool operator==(const RpcRelay&) const = default;
};
struct InstantiateRelay {
    std::int32_t owner = 0;
    std::uint64_t viewId = 0;
    std::uint32_t viewCount = 1;
    std::string templateName;
    Vec3 position;
    Quat rotation;
    std::uint8_t group = 0;
    Bytes data;
    bool operator==(const InstantiateRelay&) const = default;
};
struct DestroyRelay {
    std::int32_t sender = 0;
    std::uint64_t viewId = 0;
    bool operator==(const DestroyRelay&) const = default;
};
struct StreamRelay {
    std::int32_t sender = 0;
    std::uint32_t sequence = 0;
    std::vector<StreamEntry> entries;
    bool operator==(const StreamRelay&) const = default;
};
struct Pong {
    std::uint64_t clientTimeUs = 0;
    std::uint32_t rpcTaken = 0;  // the highest call number taken from the client's place
    bool operator==(const Pong&) const = default;
};
struct Error {
    ErrorCode code = ErrorCode::None;
    std::string text;
    bool operator==(const Error&) const = default;
};
// After RoomJoined: what it takes to come back into the room within `ttlMs` of losing the
// connection. The token is this place's secret.
struct RejoinTicket {
    std::uint64_t token = 0;
    std::uint32_t ttlMs = 0;
    bool operator==(const RejoinTicket&) const = default;
};
// Another player has gone silent (its place is kept), or is back.
struct PlayerAway {
    std::int32_t actor = 0;
    bool away = true;
    bool operator==(const PlayerAway&) const = default;
};
// The answer to Rejoin: the room as it is now; the room's live objects follow, then RejoinDone.
struct Rejoined {
    std::string roomName;
    RoomOptions options;
    std::int32_t localActor = 0;
    std::int32_t masterActor = 0;
    std::vector<PlayerInfo> players;
    std::uint32_t rpcTaken = 0;  // the highest call number taken from the place
    bool operator==(const Rejoined&) const = default;
};
struct RejoinDone {
    bool operator==(const RejoinDone&) const = default;
};
struct RejoinFailed {
    ErrorCode code = ErrorCode::NoPlace;
    std::string message;
    bool operator==(const RejoinFailed&) const = default;
};
// The answer to a random join (or a creation after a failed one) that found a room on another
// server: the client connects there and asks for the room with JoinRoom.
struct Redirect {
    std::string address;  // IPv4 address or host name
    std::uint32_t port = 0;
    std::string roomName;
    bool operator==(const Redirect&) const = default;
};

using ClientMessage =
    std::variant<Hello, JoinLobby, JoinRandom, CreateRoom, LeaveRoom, SetRoomFlags, SetNickname,
                 SetProperties, Rpc, Instantiate, Destroy, StreamBatch, Ping, Rejoin, JoinRoom>;
using ServerMessage =
    std::variant<Welcome, LobbyJoined, JoinRandomFailed, CreateRoomFailed, RoomJoined, RoomLeft,
                 PlayerEntered, PlayerLeft, MasterSwitched, NicknameChanged, PropertiesChanged,
                 RoomFlagsChanged, RpcRelay, InstantiateRelay, DestroyRelay, StreamRelay, Pong, Error,
                 RejoinTicket, PlayerAway, Rejoined, RejoinDone, RejoinFailed, Redirect>;

Bytes encode(const ClientMessage& m);
Bytes encode(const ServerMessage& m);

std::optional<ClientMessage> decodeClientMessage(ByteView bytes, std::string* why = nullptr);
std::optional<ServerMessage> decodeServerMessage(ByteView bytes, std::string* why = nullptr);

// `s` with control characters (line breaks included) shown as '?': for log lines that quote
// what a peer sent, so that a name cannot forge further log lines.
std::string printable(std::string_view s);

// The type byte of an encoded message, for logs and counters; nullopt when it has none.
std::optional<MsgType> peekType(ByteView bytes);
const char* typeName(MsgType t);

}  // namespace rv::net::proto
