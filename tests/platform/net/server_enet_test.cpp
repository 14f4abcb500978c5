// The room service on ENet, seen from a raw peer: oversized and malformed messages are answered
// with errors, and a peer that keeps sending them is dropped with a reason.
#include <gtest/gtest.h>

#include "net_world.h"

namespace rv::test {
namespace {

namespace proto = net::proto;

TEST(ServerOnEnet, PeerThatKeepsSendingMalformedMessagesIsDropped) {
    NetWorld w;
    auto& raw = w.addRaw();
    raw.sendBytes(net::Bytes(20000, 0x90));  // above the 8 KiB cap
    ASSERT_TRUE(w.pumpUntil([&] { return !raw.all<proto::Error>().empty(); }));
    EXPECT_NE(raw.all<proto::Error>()[0].text.find("above the limit of 8192"), std::string::npos);
    EXPECT_FALSE(raw.disconnected);

    for (int i = 0; i < 9; ++i)
        raw.sendBytes({0xC1});
    ASSERT_TRUE(w.pumpUntil([&] { return raw.disconnected; }));
    EXPECT_EQ(raw.disconnectCode, static_cast<std::uint32_t>(proto::DisconnectCode::Malformed));
    EXPECT_TRUE(w.serverLogged("drop: client 1 after 10 malformed messages"));
    EXPECT_TRUE(w.pumpUntil([&] { return w.server().service().stats().clients == 0; }));

    // Others are served as before.
    auto& a = w.add("a");
    EXPECT_TRUE(w.enter(a, "v1", true));
}

}  // namespace
}  // namespace rv::test
