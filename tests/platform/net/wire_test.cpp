// The wire protocol on its own: every message survives a round trip, and malformed input of
// every kind is refused with a reason.
#include <gtest/gtest.h>

#include "platform/net/protocol.h"

namespace rv::net {
namespace {

using namespace proto;

// Takes ints so that hex literals and characters such as 'v' can share one list. Each is cut to
// its low 8 bits, so a value above 0xFF would wrap silently.
Bytes raw(std::initializer_list<int> bytes) {
    Bytes b;
    for (int x : bytes)
        b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Both lists below are written by hand, so a new message type is not covered until a sample of it
// is added. Messages are compared with ==, so a field left out of that comparison could be lost on
// the wire unnoticed.
TEST(Wire, EveryMessageRoundTrips) {
    Bytes args = encodeValues(
        {true, std::int32_t{-5}, 2.0f, std::string("name"), Vec3{1, 2, 3}, Quat{0.5f, 0.5f, 0.5f, 0.5f}});
    Properties props{{"Avatar_ID", std::int32_t{2}}, {"ready", true}};
    // Some samples sit at the edges: 0xFFFFFFFF fills an unsigned 32-bit number, the Rejoin number
    // has its top bit set and would not fit a signed 64-bit one, and one stream entry carries no
    // data.
    std::vector<ClientMessage> client = {
        Hello{kProtocolVersion, "Rollvane_Debug_v1"},
        JoinLobby{"main"},
        JoinRandom{"Nick", props},
        CreateRoom{RoomOptions{4, false, true, "main"}, "Nick", props},
        LeaveRoom{},
        SetRoomFlags{false, true},
        SetNickname{"Other"},
        SetProperties{PropertyChange{props, {"gone"}}},
        Rpc{7, "ShowPlayerName", RpcTargetCode::MasterClient, args},
        Instantiate{firstViewIdOf(3) + 9, 2, "Pin", Vec3{-3.98f, 0.513f, -0.34f}, Quat{1, 0, 0, 0}, 4, args},
        Destroy{firstViewIdOf(3) + 9},
        StreamBatch{0xFFFFFFFFu, {StreamEntry{1, args}, StreamEntry{firstViewIdOf(2) + 1, {}}}},
        Ping{123456789012345ull},
        Rejoin{"room-4", 2, 0xFEDCBA9876543210ull},
        JoinRoom{"room-9", "main", "Nick", props, true},
    };
    for (auto& m : client) {
        std::string why;
        auto back = decodeClientMessage(encode(m), &why);
        // This has to be an ASSERT: the next line dereferences the result, which is undefined when
        // decoding failed. The price is that the first failure ends the test and leaves later
        // messages unchecked.
        ASSERT_TRUE(back) << typeName(*peekType(encode(m))) << ": " << why;
        EXPECT_EQ(*back, m) << typeName(*peekType(encode(m)));
    }
    std::vector<ServerMessage> server = {
        Welcome{kProtocolVersion, 4096},
        LobbyJoined{"main"},
        JoinRandomFailed{ErrorCode::NoMatch, "none"},
        CreateRoomFailed{ErrorCode::AlreadyInRoom, "in one"},
        RoomJoined{true, "room-1", RoomOptions{}, 2, 1, {PlayerInfo{1, "A", props}, PlayerInfo{2, "B", {}}}},
        RoomLeft{},
        PlayerEntered{PlayerInfo{2, "B", props}},
        PlayerLeft{2},
        MasterSwitched{3},
        NicknameChanged{2, "C"},
        PropertiesChanged{2, PropertyChange{props, {"x"}}},
        RoomFlagsChanged{false, false},
        RpcRelay{2, 7, "LoadScene", encodeValues({})},
        InstantiateRelay{2, firstViewIdOf(2) + 1, 1, "Ball", Vec3{}, Quat{}, 0, args},
        DestroyRelay{2, firstViewIdOf(2) + 1},
        StreamRelay{2, 17, {StreamEntry{firstViewIdOf(2) + 1, args}}},
        Pong{99},
        Error{ErrorCode::NotOwner, "not yours"},
        RejoinTicket{0x0123456789ABCDEFull, 60000},
        PlayerAway{2, true},
        Rejoined{"room-4", RoomOptions{}, 2, 1, {PlayerInfo{1, "A", props}, PlayerInfo{2, "B", {}}}},
        RejoinDone{},
        RejoinFailed{ErrorCode::NoPlace, "expired"},
        Redirect{"10.0.0.2", 47401, "room-9"},
    };
    for (auto& m : server) {
        std::string why;
        auto back = decodeServerMessage(encode(m), &why);
        ASSERT_TRUE(back) << typeName(*peekType(encode(m))) << ": " << why;
        EXPECT_EQ(*back, m) << typeName(*peekType(encode(m)));
    }
}

TEST(Wire, AJoinReportAtTheRoomBudgetFitsWhatAClientAccepts) {
    // The worst a server within its ceilings can send: the most players a report may list, each
    // with the longest nickname, and the rest of the room's budget in one player's properties.
    RoomJoined r{true,
                 std::string(kMaxNameBytes, 'r'),
                 RoomOptions{0, true, true, std::string(kMaxNameBytes, 'l')},
                 1,
                 1,
                 {}};
    std::size_t state = 0;
    for (std::int32_t a = 1; a <= static_cast<std::int32_t>(kMaxRoomPlayers); ++a) {
        // The offset makes the ids long as well: MessagePack stores 1 in one byte but 1000001 in
        // five.
        r.players.push_back(PlayerInfo{a + 1000000, std::string(kMaxNameBytes, 'n'), {}});
        state += playerStateBytes(r.players.back().nickname, {});
    }
    // Filled only after the loop, since state must already hold the cost of every nickname. What
    // remains is split over four strings, each 16 bytes short to leave space for its key and
    // length: with 40000 bytes left, each would be 9984 long.
    Properties fat;
    for (int k = 0; k < 4; ++k)
        fat["k" + std::to_string(k)] = std::string((kMaxRoomStateBytes - state) / 4 - 16, 'x');
    r.players[0].properties = fat;
    // The nickname is passed empty because the loop has already counted it.
    state += playerStateBytes("", fat);
    // These two checks guard the setup: the room is within its budget yet less than 1024 bytes
    // from it, so the size check below cannot pass merely because the report was small.
    ASSERT_LE(state, kMaxRoomStateBytes);
    ASSERT_GT(state, kMaxRoomStateBytes - 1024);
    Bytes b = encode(ServerMessage(r));
    EXPECT_LE(b.size(), kMaxServerMessageBytes);
    std::string why;
    EXPECT_TRUE(decodeServerMessage(b, &why)) << why;
}

TEST(Wire, ValuesKeepTheirKind) {
    // An integral float stays a float (MessagePack writers like to shorten it to an integer).
    NetArgs in{2.0f, 0.0f, -1.0f, std::int32_t{2}, false, std::string(), Vec3{}, Quat{}};
    auto out = decodeValues(encodeValues(in));
    ASSERT_TRUE(out);
    // Equality also compares which kind each value holds, so 2.0f coming back as the integer 2
    // would fail.
    EXPECT_EQ(*out, in);
    // A pin's pose: a 3-vector and a quaternion, 28 bytes of values and a few of framing.
    Bytes pose = encodeValues({Vec3{1, 2, 3}, Quat{1, 0, 0, 0}});
    // 28 is seven floats of 4 bytes. Six more are enough for a one-byte list header, three bytes
    // before a 12-byte extension and two before a 16-byte one.
    EXPECT_LE(pose.size(), 28u + 6u);
    // const char* becomes a string, not a bool.
    EXPECT_TRUE(std::holds_alternative<std::string>(toNetValue("text")));
}

TEST(Wire, MalformedInputIsRefusedWithAReason) {
    Bytes hello = encode(ClientMessage(Hello{kProtocolVersion, "v1"}));
    Bytes truncated(hello.begin(), hello.end() - 1);
    Bytes trailing = hello;
    // 0xC0 is a complete MessagePack nil, so the bytes are well formed and only their place after
    // the message is wrong.
    trailing.push_back(0xC0);
    std::string longName(kMaxNameBytes + 1, 'x');
    struct Case {
        const char* what;
        Bytes bytes;
        // Matched as a part of the reported reason, so the rest of the wording may change freely.
        const char* reason;
    };
    // In the handmade cases the low digit of 0x9n is the element count: 0x94 opens an array of
    // four, one more than Hello has. The forged lengths claim 2147483647 elements or bytes with
    // nothing behind them.
    std::vector<Case> cases = {
        {"empty", {}, "truncated"},
        {"truncated", truncated, "truncated"},
        {"trailing bytes", trailing, "trailing"},
        {"not an array", raw({0x01}), "expected array"},
        {"empty array", raw({0x90}), "array of 0"},
        {"unknown type", raw({0x91, 0x3F}), "unknown message type"},
        {"server type sent by a client", raw({0x91, 0x40}), "unknown message type"},
        {"missing fields", raw({0x91, 0x01}), "fields, expected"},
        {"extra fields", raw({0x94, 0x01, 0x01, 0xA1, 'v', 0x00}), "fields, expected"},
        {"wrong field type", raw({0x93, 0x01, 0xA1, 'x', 0xA1, 'v'}), "expected unsigned integer"},
        {"reserved byte", raw({0x92, 0x01, 0xC1}), "not MessagePack"},
        {"name too long", encode(ClientMessage(Hello{kProtocolVersion, longName})), "longer than"},
        {"forged array length", raw({0x93, 0x0C, 0x01, 0xDD, 0x7F, 0xFF, 0xFF, 0xFF}), ""},
        {"forged bin length", raw({0x95, 0x09, 0x01, 0xA1, 'x', 0x00, 0xC6, 0x7F, 0xFF, 0xFF, 0xFF}), ""},
        {"nesting too deep", raw({0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x90}),
         "not MessagePack"},
    };
    for (auto& c : cases) {
        std::string why;
        EXPECT_FALSE(decodeClientMessage(c.bytes, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

TEST(Wire, MalformedValuesAreRefusedWhole) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Most of these are valid MessagePack that the value rules reject. 0xCE with four 0xFF bytes
    // is 4294967295, which fits an unsigned 32-bit number but not std::int32_t.
    std::vector<Case> cases = {
        {"not a list", raw({0x01})},
        {"nil value", raw({0x91, 0xC0})},
        {"map value", raw({0x91, 0x80})},
        {"integer above 32 bits", raw({0x91, 0xCE, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"NaN float", raw({0x91, 0xCA, 0x7F, 0xC0, 0x00, 0x00})},
        {"infinite double", raw({0x91, 0xCB, 0x7F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"vector of 8 bytes", raw({0x91, 0xD7, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"unknown extension", raw({0x91, 0xD4, 0x09, 0x00})},
        {"list too long",
         [] {
             // The header announces 0x41, or 65, elements and exactly 65 follow. The two must
             // agree, or the list would be refused as cut short or overlong instead of for its
             // count.
             Bytes b = raw({0xDC, 0x00, 0x41});
             b.insert(b.end(), 65, 0x01);
             return b;
         }()},
    };
    for (auto& c : cases)
        EXPECT_FALSE(decodeValues(c.bytes)) << c.what;
    // A map of two pairs, k to 1 and k to 2: it is refused rather than letting one value win.
    EXPECT_FALSE(decodeProperties(raw({0x82, 0xA1, 'k', 0x01, 0xA1, 'k', 0x02}))) << "a key given twice";
}

}  // namespace
}  // namespace rv::net
