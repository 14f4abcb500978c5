/*
 * Checks the text values of the operations settings and stores them in an OperationsConfig. One
 * function tells whether a key belongs here, another parses its value and either stores it or
 * explains the refusal, and the last gives the matching help text. The three share no state but
 * must name the same settings.
 */
#include "operations.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>

namespace rv::server {

// Keep this list in step with the branches of applyOperationsSetting(), which refuses a key it has
// no branch for.
bool isOperationsSetting(const std::string& key) {
    return key == "metrics_address" || key == "metrics_port" || key == "drain_seconds" ||
           key == "directory" || key == "redis" || key == "advertise" || key == "lease_seconds" ||
           key == "shards";
}

// Each branch checks the value in full before it stores anything, so a false return leaves `c` as
// it was. `why` may be null.
bool applyOperationsSetting(OperationsConfig& c, const std::string& key, const std::string& value,
                            std::string* why) {
    auto bad = [&](const char* wanted) {
        if (why) *why = key + " takes " + wanted + ", not \"" + value + "\"";
        return false;
    };
    char* end = nullptr;
    // strtol and strtod set errno on overflow but never clear it, so an old error would otherwise
    // refuse a good value.
    errno = 0;
    if (key == "metrics_address") {
        in_addr a{};
        if (inet_pton(AF_INET, value.c_str(), &a) != 1) return bad("an IPv4 address");
        c.metricsAddress = value;
    } else if (key == "metrics_port") {
        long v = std::strtol(value.c_str(), &end, 10);
        // An empty value needs its own test, since strtol stops at its terminator just as after a
        // good number; `*end` catches a tail, as in "80x".
        if (value.empty() || *end || errno || v < -1 || v > 65535)
            return bad("a port number 0..65535 (-1: none)");
        c.metricsPort = static_cast<int>(v);
    } else if (key == "drain_seconds") {
        double v = std::strtod(value.c_str(), &end);
        // Written as !(v >= 0) so that "nan", which strtod accepts, is refused: every comparison
        // with it is false.
        if (value.empty() || *end || errno || !(v >= 0) || v > 86400) return bad("seconds 0..86400");
        c.drainSeconds = v;
    } else if (key == "directory") {
        if (!value.empty() && value != "memory" && value.rfind("redis://", 0) != 0)
            return bad("memory or redis://host:port");
        // "memory" is stored as the empty string, which main() takes as no Redis. Only the prefix
        // of a Redis address is checked here.
        c.directory = value == "memory" ? "" : value;
    } else if (key == "redis") {
        auto colon = value.rfind(':');
        // The last colon splits off the port. `end` stays null when there is none, so the test
        // below must look at `colon` before `*end`. Overflow needs no errno check: strtol then
        // returns a value outside 1..65535.
        long port = colon == std::string::npos ? 0 : std::strtol(value.c_str() + colon + 1, &end, 10);
        if (colon == std::string::npos || colon == 0 || *end || port < 1 || port > 65535)
            return bad("host:port");
        // Writes the same field as "directory", so whichever of the two is applied last wins.
        c.directory = "redis://" + value;
    } else if (key == "advertise") {
        auto colon = value.rfind(':');
        // The port is optional: without a colon, 1 stands in just to pass the range test and is
        // not stored. "host" and "host:47400" pass, ":47400" and "host:" do not.
        long port = colon == std::string::npos ? 1 : std::strtol(value.c_str() + colon + 1, &end, 10);
        bool badText = value.find_first_of(" /\t\r\n") != std::string::npos;
        if (value.empty() || colon == 0 || badText || (colon != std::string::npos && *end) || port < 1 ||
            port > 65535 || value.size() > 64)
            return bad("host or host:port");
        c.advertise = value;
    } else if (key == "shards") {
        long v = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || v < 1 || v > 64) return bad("a number of shards 1..64");
        c.shards = static_cast<int>(v);
    } else if (key == "lease_seconds") {
        double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end || errno || !(v >= 0.3) || v > 600) return bad("seconds 0.3..600");
        c.leaseSeconds = v;
    } else {
        if (why) *why = "unknown setting \"" + key + "\"";
        return false;
    }
    return true;
}

// The defaults in this text are typed in by hand and must be changed along with the real ones.
std::string operationsUsage() {
    return "  [--metrics-port P] [--metrics-address A] serve Prometheus counters at http://A:P/metrics\n"
           "  (A defaults to 127.0.0.1; P 0 takes any free port; no endpoint unless a port is given).\n"
           "  SIGTERM drains: no new rooms, running matches go on for up to --drain-seconds S (900),\n"
           "  then the server stops; a second SIGTERM, or SIGINT, stops it at once.\n"
           "  [--shards N] run N shards, each its own host on port P + i (1); a client that connects to\n"
           "  any of them is matched into a room on any of them and moved there.\n"
           "  [--redis HOST:PORT] (or --directory redis://HOST:PORT) [--advertise HOST[:PORT]]\n"
           "  [--lease-seconds S] list the shards' rooms in a Redis that other machines' shards share,\n"
           "  under the address clients reach them at (default: the bound address; with a port, the\n"
           "  first shard's), with a lease of S seconds (5); no Redis is needed without.\n";
}

}  // namespace rv::server
