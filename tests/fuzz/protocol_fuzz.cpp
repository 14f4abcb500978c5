// libFuzzer target for the wire protocol: every decoder on arbitrary bytes (a decoded message
// must encode and decode back to itself), and a room service fed arbitrary messages from three
// clients. Seeds of well-formed messages are written to $RV_FUZZ_SEEDS at start when it is set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/net/protocol.h"
#include "room_service.h"

using namespace rv;
using namespace rv::net;
using namespace rv::net::proto;

namespace {

// Throws the service's answers away. A drop is not reported back as a disconnect either; clients
// leave only when the fuzz target says so.
struct NullTransport : server::Transport {
    void send(server::ClientId, const Bytes&, std::uint8_t) override {}
    void drop(server::ClientId, DisconnectCode) override {}
};

// The mode byte goes first because LLVMFuzzerTestOneInput takes it off the front: even for the
// decoders, odd for a session. The directory must exist, as a file that cannot be opened is passed
// over silently.
void writeSeed(const std::string& dir, int n, std::uint8_t mode, const Bytes& b) {
    std::ofstream out(dir + "/seed-" + std::to_string(n), std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Aborts instead of using assert, so the check also works in builds with NDEBUG, and libFuzzer
// records the input as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("RV_FUZZ_SEEDS");
    if (!dir) return 0;
    Bytes args = encodeValues({std::int32_t{7}, 1.5f, true, std::string("x"), Vec3{1, 2, 3}, Quat{}});
    // The session below picks messages from this list by index (5 the call, 6 the instantiation, 7
    // the destruction, 8 the stream), so new entries belong at the end.
    std::vector<ClientMessage> client = {
        Hello{kProtocolVersion, "v1"},
        JoinRandom{"nick", {{"Avatar_ID", std::int32_t{3}}}},
        CreateRoom{RoomOptions{2, true, true, ""}, "n", {}},
        SetRoomFlags{false, true},
        SetProperties{PropertyChange{{{"k", 1.0f}}, {"gone"}}},
        Rpc{5, "CallResetRPC", RpcTargetCode::Others, args},
        Instantiate{firstViewIdOf(1) + 1, 1, "Pin", Vec3{1, 2, 3}, Quat{}, 0, args},
        Destroy{firstViewIdOf(1) + 1},
        StreamBatch{3, {StreamEntry{firstViewIdOf(1) + 1, encodeValues({Vec3{}, Quat{}})}}},
    };
    std::vector<ServerMessage> server = {
        Welcome{},
        RoomJoined{
            true, "room-1", RoomOptions{}, 1, 1, {PlayerInfo{1, "a", {{"Avatar_ID", std::int32_t{2}}}}}},
        PlayerEntered{PlayerInfo{2, "b", {}}},
        RpcRelay{2, 5, "ShowPlayerName", args},
        InstantiateRelay{2, firstViewIdOf(2) + 1, 1, "Pin", Vec3{}, Quat{}, 0, args},
        StreamRelay{2, 9, {StreamEntry{firstViewIdOf(2) + 1, args}}},
        Error{ErrorCode::NotOwner, "no"},
    };
    int n = 0;
    for (auto& m : client)
        writeSeed(dir, n++, 0, encode(m));
    for (auto& m : server)
        writeSeed(dir, n++, 0, encode(m));
    writeSeed(dir, n++, 0, args);
    // A session: Hello and a creation from client 0, then a join and a call from client 1.
    Bytes session;
    // Writes one record as the session loop reads it. The length goes low byte first, so 300
    // becomes 0x2C, 0x01; a message must stay under 65536 bytes to fit.
    auto add = [&](std::uint8_t who, const Bytes& b) {
        session.push_back(who);
        session.push_back(static_cast<std::uint8_t>(b.size() & 0xFF));
        session.push_back(static_cast<std::uint8_t>(b.size() >> 8));
        session.insert(session.end(), b.begin(), b.end());
    };
    add(0, encode(ClientMessage(Hello{kProtocolVersion, "v1"})));
    add(0, encode(ClientMessage(CreateRoom{})));
    add(1, encode(ClientMessage(Hello{kProtocolVersion, "v1"})));
    add(1, encode(ClientMessage(JoinRandom{})));
    add(0, encode(client[6]));
    add(1, encode(client[5]));
    add(1, encode(client[7]));
    add(0, encode(client[8]));
    writeSeed(dir, n++, 1, session);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    ByteView body(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        // Both sides are optionals, so an encoding that no longer decodes compares unequal and
        // fails the check as well.
        if (auto m = decodeClientMessage(body)) check(decodeClientMessage(encode(*m)) == m);
        if (auto m = decodeServerMessage(body)) check(decodeServerMessage(encode(*m)) == m);
        if (auto v = decodeValues(body)) check(decodeValues(encodeValues(*v)) == v);
        // For properties it is enough that the encoding decodes again; the contents are not
        // compared.
        if (auto p = decodeProperties(body)) check(decodeProperties(encodeProperties(*p)).has_value());
        (void)peekType(body);
        return 0;
    }
    // A session: records of [client 0..2][length, 2 bytes little-endian][message].
    NullTransport transport;
    server::ServiceLimits limits;
    // Most arbitrary messages are malformed. The limit is raised so that they do not use up a
    // client's allowance early in a session.
    limits.maxMalformed = 1000;
    server::RoomService service(transport, limits);
    for (server::ClientId c = 1; c <= 3; ++c)
        service.connected(c, 0);
    std::size_t i = 0;
    double t = 0;
    // A record needs its three header bytes; a shorter rest is ignored.
    while (i + 3 <= body.size()) {
        server::ClientId who = 1 + body[i] % 3;
        // The same byte chooses the client and the event: 0xF1 is 241, and 241 % 3 = 1, so client
        // 2 vanishes and connects again.
        bool vanish = body[i] >= 0xF0;
        std::size_t len = body[i + 1] | (static_cast<std::size_t>(body[i + 2]) << 8);
        i += 3;
        // A length beyond the input is cut to what is left, so 0xFFFF with ten bytes to go gives a
        // message of ten bytes.
        len = std::min(len, body.size() - i);
        if (vanish) {
            service.disconnected(who);
            service.connected(who, t);
        } else {
            service.received(who, body.subspan(i, len), kReliableChannel, t);
        }
        i += len;
        // Time is made up, one millisecond per record, so the same input always runs the same way.
        t += 0.001;
    }
    for (server::ClientId c = 1; c <= 3; ++c)
        service.disconnected(c);
    // Once everybody has left, no room may remain, whatever the messages did.
    check(service.stats().rooms == 0);
    return 0;
}
