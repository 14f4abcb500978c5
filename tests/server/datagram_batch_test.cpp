// The server's datagram path under ENet: the checksum it computes must match the clients' bit for
// bit, and a socket flagged for batching must behave to ENet as its own socket calls do.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "datagram_batch.h"
#include "datagram_checksum.h"

namespace rv::server {
namespace {

// Checks the server's datagram code through the calls ENet itself makes. One test cuts a byte
// pattern into buffers and compares two checksums over the same pieces. The others open pairs of
// loopback sockets, flag one for batching and leave the other plain, so the plain end shows what
// really left or arrived. On the flagged socket sends are held until a flush or until the socket
// is destroyed, and receives are handed out singly from a batch; the call counters show that work
// was combined.
TEST(DatagramChecksum, MatchesEnetsOwnOverAnySplitOfTheDatagram) {
    std::vector<std::uint8_t> data(1500);
    std::iota(data.begin(), data.end(), std::uint8_t{7});
    // The count from 7 wraps past 255, and altering each third byte breaks its regular run: index
    // 0 becomes 7 * 31 + 5 = 222, index 3 becomes 10 * 31 + 5 = 315, stored as 59.
    for (std::size_t i = 0; i < data.size(); i += 3)
        data[i] = static_cast<std::uint8_t>(data[i] * 31 + 5);
    // (total length, where the datagram is cut into buffers)
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
        {0, {}},   {1, {}},       {7, {}},        {8, {}},           {9, {}},
        {23, {3}}, {64, {2, 10}}, {1400, {4, 8}}, {1500, {1, 2, 3}},
    };
    // Cuts are offsets from the start, not sizes: 64 with cuts 2 and 10 gives buffers of 2, 8 and
    // 54 bytes.
    for (const auto& [length, cuts] : cases) {
        std::vector<ENetBuffer> buffers;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            buffers.push_back({data.data() + from, cut - from});
            from = cut;
        }
        // The rest after the last cut is added even when there are no cuts, so length 0 is checked
        // as one buffer of zero bytes.
        buffers.push_back({data.data() + from, length - from});
        EXPECT_EQ(datagramChecksum(buffers.data(), buffers.size()),
                  enet_crc32(buffers.data(), buffers.size()))
            << length << " bytes in " << buffers.size() << " buffers";
    }
}

// A non-blocking loopback endpoint that owns its handle and closes it on destruction.
struct Socket {
    ENetSocket s = ENET_SOCKET_NULL;
    ENetAddress address{};
    Socket() {
        s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        enet_socket_bind(s, &address);
        // Port 0 let the system choose a free one; reading the address back gives the real port,
        // which send() needs as its destination.
        enet_socket_get_address(s, &address);
        enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    }
    ~Socket() {
        // A test may destroy the socket itself, and then sets the handle to null so that it is not
        // closed twice.
        if (s != ENET_SOCKET_NULL) enet_socket_destroy(s);
    }
    int send(const Socket& to, const std::vector<std::uint8_t>& bytes) const {
        ENetBuffer b{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        return enet_socket_send(s, &to.address, &b, 1);
    }
    // What one receive into ENet's buffer size gives: the length, 0 or -1, and the datagram.
    int receive(std::vector<std::uint8_t>* bytes = nullptr, ENetAddress* from = nullptr) const {
        std::vector<std::uint8_t> buf(ENET_PROTOCOL_MAXIMUM_MTU);
        ENetBuffer b{buf.data(), buf.size()};
        ENetAddress a{};
        int n = enet_socket_receive(s, &a, &b, 1);
        if (bytes && n > 0) bytes->assign(buf.begin(), buf.begin() + n);
        // Written whatever the outcome, so the returned length must be checked before the sender
        // is used.
        if (from) *from = a;
        return n;
    }
    // Waits briefly for the loopback to deliver, as a caller's wait would.
    bool readable(enet_uint32 ms = 200) const {
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        // The wait also returns 0 when it times out, so the condition bit decides.
        return enet_socket_wait(s, &condition, ms) == 0 && (condition & ENET_SOCKET_WAIT_RECEIVE);
    }
};

std::vector<std::uint8_t> datagram(std::size_t size, std::uint8_t tag) {
    std::vector<std::uint8_t> d(size, tag);
    d[0] = tag;
    return d;
}

TEST(DatagramBatch, TheInterpositionTakesInTheServersProcess) {
    ASSERT_TRUE(batchingAvailable()) << "ENet's socket calls do not reach the server's batching";
}

TEST(DatagramBatch, SendsLeaveTogetherAtTheFlushAndInOrder) {
    Socket server, client;
    ASSERT_TRUE(batchDatagrams(server.s));
    // Length and fill both depend on i (100 bytes of 0, 101 of 1, 102 of 2), so a swapped or
    // merged datagram would show.
    for (std::uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(server.send(client, datagram(100 + i, i)), 100 + i) << "reported sent in full";
    // This wait is expected to run out, hence 20 ms in place of the usual 200.
    EXPECT_FALSE(client.readable(20)) << "nothing leaves before the round's flush";
    flushDatagrams(server.s);
    ASSERT_TRUE(client.readable());
    for (std::uint8_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> got;
        ENetAddress from{};
        ASSERT_EQ(client.receive(&got, &from), 100 + i);
        EXPECT_EQ(got, datagram(100 + i, i));
        EXPECT_EQ(from.port, server.address.port);
    }
    EXPECT_EQ(client.receive(), 0);
    EXPECT_EQ(batchStats(server.s).sendCalls, 1u);
    EXPECT_EQ(batchStats(client.s).sendCalls, 0u) << "an unflagged socket sends as ENet does";

    // A destroyed socket sends what it still holds.
    server.send(client, datagram(50, 9));
    enet_socket_destroy(server.s);
    server.s = ENET_SOCKET_NULL;
    ASSERT_TRUE(client.readable());
    EXPECT_EQ(client.receive(), 50);
}

TEST(DatagramBatch, ReceivesHandOutOneDatagramACallAsEnetsOwnDo) {
    Socket server, client;
    ASSERT_TRUE(batchDatagrams(server.s));
    EXPECT_EQ(server.receive(), 0) << "nothing there";
    // More than one batch, with one too large for ENet's buffer among them.
    constexpr int kCount = 45;
    for (int i = 0; i < kCount; ++i)
        client.send(server, datagram(i == 20 ? ENET_PROTOCOL_MAXIMUM_MTU + 100 : 10 + i,
                                     static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(server.readable());
    for (int i = 0; i < kCount; ++i) {
        if (i == 20) {
            // The refused datagram is used up as well: the next receive must give number 21, 31
            // bytes long.
            EXPECT_EQ(server.receive(), -1) << "a datagram larger than the buffer is refused, as ENet's";
            continue;
        }
        if (i == 5) {
            // Datagrams held in the batch count as waiting, however empty the kernel's queue.
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            EXPECT_EQ(enet_socket_wait(server.s, &condition, 1000), 0);
            EXPECT_EQ(condition, static_cast<enet_uint32>(ENET_SOCKET_WAIT_RECEIVE));
            EXPECT_TRUE(datagramsWaiting(server.s));
        }
        std::vector<std::uint8_t> got;
        ENetAddress from{};
        ASSERT_EQ(server.receive(&got, &from), 10 + i) << "datagram " << i;
        EXPECT_EQ(got, datagram(static_cast<std::size_t>(10 + i), static_cast<std::uint8_t>(i)));
        EXPECT_EQ(from.host, client.address.host);
        EXPECT_EQ(from.port, client.address.port);
    }
    EXPECT_EQ(server.receive(), 0);
    EXPECT_FALSE(datagramsWaiting(server.s));
    // 45 / 4 is 11 in integers, so at most 10 counted calls may serve all 45 datagrams and the
    // receives that found nothing.
    EXPECT_LT(batchStats(server.s).receiveCalls, static_cast<std::size_t>(kCount) / 4);
}

}  // namespace
}  // namespace rv::server
