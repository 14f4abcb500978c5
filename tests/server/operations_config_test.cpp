// The shard's operations settings, read with the rest of the server's.
#include <gtest/gtest.h>

#include "server_config.h"

namespace rv::server {
namespace {

TEST(OperationsConfig, MetricsAndDrainSettings) {
    ServerConfig c;
    EXPECT_EQ(c.operations.metricsPort, -1) << "no endpoint unless asked for";
    EXPECT_EQ(c.operations.metricsAddress, "127.0.0.1") << "loopback unless told otherwise";
    std::string why;
    ASSERT_TRUE(
        parseArgs(c, {"--metrics-port", "9474", "--metrics-address", "10.1.2.3", "--drain-seconds", "30"},
                  &why, nullptr))
        << why;
    EXPECT_EQ(c.operations.metricsPort, 9474);
    EXPECT_EQ(c.operations.metricsAddress, "10.1.2.3");
    EXPECT_EQ(c.operations.drainSeconds, 30);

    for (auto [key, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"--metrics-port", "65536"},
                                                                    {"--metrics-port", "-2"},
                                                                    {"--metrics-port", "80x"},
                                                                    {"--metrics-address", "localhost"},
                                                                    {"--drain-seconds", "-1"},
                                                                    {"--drain-seconds", "nan"},
                                                                    {"--drain-seconds", "1e9"}}) {
        ServerConfig d;
        EXPECT_FALSE(parseArgs(d, {key, value}, &why, nullptr)) << key << " " << value;
        EXPECT_NE(why.find(std::string(key + 2).replace(std::string(key + 2).find('-'), 1, "_") + " takes"),
                  std::string::npos)
            << why;
    }
}

}  // namespace
}  // namespace rv::server
