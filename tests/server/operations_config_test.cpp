// The shard's operations settings, read with the rest of the server's, and the address it is
// listed under.
#include <gtest/gtest.h>

#include "server_config.h"
#include "shard.h"

namespace rv::server {
namespace {

// Runs command-line flags through parseArgs and reads the results back from the operations part of
// ServerConfig: first the defaults, then a full set, then a second parse over the same object,
// then values that must be refused with a reason. A second table checks how shardAddress turns an
// advertised host, a bound address and a shard's index into the address it is listed under.
TEST(OperationsConfig, MetricsAndDrainSettings) {
    ServerConfig c;
    EXPECT_EQ(c.operations.metricsPort, -1) << "no endpoint unless asked for";
    EXPECT_EQ(c.operations.metricsAddress, "127.0.0.1") << "loopback unless told otherwise";
    std::string why;
    ASSERT_TRUE(parseArgs(c,
                          {"--metrics-port", "9474", "--metrics-address", "10.1.2.3", "--drain-seconds", "30",
                           "--directory", "redis://10.0.0.9:6379", "--advertise", "game1.example:47400",
                           "--lease-seconds", "3", "--shards", "4"},
                          &why, nullptr))
        << why;
    EXPECT_EQ(c.operations.directory, "redis://10.0.0.9:6379");
    EXPECT_EQ(c.operations.advertise, "game1.example:47400");
    EXPECT_EQ(c.operations.leaseSeconds, 3);
    EXPECT_EQ(c.operations.metricsPort, 9474);
    EXPECT_EQ(c.operations.metricsAddress, "10.1.2.3");
    EXPECT_EQ(c.operations.drainSeconds, 30);
    EXPECT_EQ(c.operations.shards, 4);
    ASSERT_TRUE(parseArgs(c, {"--redis", "10.0.0.7:6380", "--advertise", "game2.example"}, &why, nullptr))
        << why;
    EXPECT_EQ(c.operations.directory, "redis://10.0.0.7:6380");
    EXPECT_EQ(c.operations.advertise, "game2.example") << "a host alone: each shard's own port";

    // The reason is only a fragment searched for in the message; it names the setting with
    // underscores where the flag has dashes.
    struct Bad {
        const char *flag, *value, *reason;
    };
    // The rows sit just past a limit (65536 for a port), carry trailing text (80x), or lack a
    // needed part, such as a host before the colon. The nan row matters because NaN compares false
    // with any bound, so a plain test for too small or too large would let it through.
    for (const Bad& b :
         std::initializer_list<Bad>{{"--metrics-port", "65536", "metrics_port takes"},
                                    {"--metrics-port", "-2", "metrics_port takes"},
                                    {"--metrics-port", "80x", "metrics_port takes"},
                                    {"--metrics-address", "localhost", "metrics_address takes"},
                                    {"--drain-seconds", "-1", "drain_seconds takes"},
                                    {"--drain-seconds", "nan", "drain_seconds takes"},
                                    {"--drain-seconds", "1e9", "drain_seconds takes"},
                                    {"--directory", "postgres://db", "directory takes"},
                                    {"--advertise", "game1 example", "advertise takes"},
                                    {"--redis", "10.0.0.7", "redis takes"},
                                    {"--shards", "0", "shards takes"},
                                    {"--shards", "65", "shards takes"},
                                    {"--advertise", ":47400", "advertise takes"},
                                    {"--advertise", "game1.example:0", "advertise takes"},
                                    {"--lease-seconds", "0.1", "lease_seconds takes"}}) {
        // A fresh config for each row, so nothing from an earlier row can affect the result.
        ServerConfig d;
        EXPECT_FALSE(parseArgs(d, {b.flag, b.value}, &why, nullptr)) << b.flag << " " << b.value;
        EXPECT_NE(why.find(b.reason), std::string::npos) << why;
    }
}

// The address each shard is listed under, which other machines' shards send clients to.
TEST(ShardAddress, FromTheAdvertisedHostOrTheBoundAddress) {
    struct Case {
        const char *advertise, *bound;
        std::uint16_t port;
        int index, span;
        const char* listed;
    };
    for (const Case& c :
         std::initializer_list<Case>{{"", "0.0.0.0", 47401, 1, 1, "127.0.0.1:47401"},
                                     {"", "10.0.0.5", 47402, 2, 1, "10.0.0.5:47402"},
                                     {"game1.example", "0.0.0.0", 40123, 3, 1, "game1.example:40123"},
                                     {"game1.example:50000", "0.0.0.0", 1, 2, 1, "game1.example:50002"},
                                     {"game1.example:50000", "0.0.0.0", 1, 2, 3, "game1.example:50006"}})
        EXPECT_EQ(shardAddress(c.advertise, c.bound, c.port, c.index, c.span), c.listed) << c.advertise;
}

}  // namespace
}  // namespace rv::server
