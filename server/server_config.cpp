#include "server_config.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace rv::server {

namespace {

bool toUnsigned(const std::string& v, unsigned long long max, unsigned long long& out) {
    if (v.empty() || v[0] == '-' || v[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(v.c_str(), &end, 10);
    return errno == 0 && *end == 0 && out <= max;
}

bool toPositive(const std::string& v, double& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(v.c_str(), &end);
    return errno == 0 && *end == 0 && out >= 0 && out < 1e12;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

bool applySetting(ServerConfig& c, const std::string& key, const std::string& value, std::string* why) {
    unsigned long long u = 0;
    double d = 0;
    auto bad = [&](const char* wanted) {
        if (why) *why = key + " takes " + wanted + ", not \"" + value + "\"";
        return false;
    };
    if (isOperationsSetting(key)) return applyOperationsSetting(c.operations, key, value, why);
    if (key == "address") {
        if (value.empty()) return bad("an address");
        c.address = value;
    } else if (key == "port") {
        if (!toUnsigned(value, 65535, u)) return bad("a port number 0..65535");
        c.port = static_cast<std::uint16_t>(u);
    } else if (key == "peers") {
        if (!toUnsigned(value, 4095, u) || u == 0) return bad("a peer count 1..4095");
        c.peerLimit = u;
    } else if (key == "timeout_ms") {
        if (!toUnsigned(value, 600000, u) || u < 100) return bad("milliseconds 100..600000");
        c.timeoutMs = static_cast<std::uint32_t>(u);
    } else if (key == "status_interval") {
        if (!toPositive(value, d)) return bad("seconds (0 for none)");
        c.statusInterval = d;
    } else if (key == "tick_ms") {
        if (!toPositive(value, d) || d > 100) return bad("milliseconds 0..100");
        c.tickMs = d;
    } else if (key == "max_message_bytes") {
        if (!toUnsigned(value, net::proto::kMaxServerMessageBytes, u) || u < 256)
            return bad("bytes 256..262144");
        c.limits.maxMessageBytes = u;
    } else if (key == "messages_per_second") {
        if (!toPositive(value, d) || d <= 0) return bad("a positive rate");
        c.limits.messagesPerSecond = d;
    } else if (key == "message_burst") {
        if (!toPositive(value, d) || d < 1) return bad("a burst of at least 1");
        c.limits.messageBurst = d;
    } else if (key == "max_malformed") {
        if (!toUnsigned(value, 1000000, u) || u == 0) return bad("a count of at least 1");
        c.limits.maxMalformed = static_cast<int>(u);
    } else if (key == "max_room_objects") {
        if (!toUnsigned(value, 1000000, u) || u == 0) return bad("a count of at least 1");
        c.limits.maxObjectsPerRoom = static_cast<int>(u);
    } else {
        if (why) *why = "unknown setting \"" + key + "\"";
        return false;
    }
    return true;
}

bool loadConfigFile(ServerConfig& c, const std::string& path, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        if (why) *why = "cannot read " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::size_t eq = t.find('=');
        std::string reason;
        if (eq == std::string::npos) {
            reason = "expected key = value";
        } else if (applySetting(c, trim(t.substr(0, eq)), trim(t.substr(eq + 1)), &reason)) {
            continue;
        }
        if (why) *why = path + ":" + std::to_string(n) + ": " + reason;
        return false;
    }
    return true;
}

bool parseArgs(ServerConfig& c, const std::vector<std::string>& args, std::string* why, bool* helpAsked) {
    // The file first, wherever --config stands, so flags override it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--config") continue;
        if (i + 1 >= args.size()) {
            if (why) *why = "--config needs a file";
            return false;
        }
        if (!loadConfigFile(c, args[i + 1], why)) return false;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            if (helpAsked) *helpAsked = true;
            return true;
        }
        if (a.rfind("--", 0) != 0 || i + 1 >= args.size()) {
            if (why)
                *why = a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument \"" + a + "\"";
            return false;
        }
        std::string value = args[++i];
        if (a == "--config") continue;
        std::string key = a.substr(2);
        for (char& ch : key)
            if (ch == '-') ch = '_';
        if (!applySetting(c, key, value, why)) return false;
    }
    return true;
}

std::string usage() {
    return "usage: rollvane-server [--config FILE] [--address A] [--port P] [--peers N]\n"
           "                       [--timeout-ms MS] [--status-interval S] [--max-message-bytes B]\n"
           "                       [--messages-per-second R] [--message-burst B] [--max-malformed N]\n"
           "                       [--max-room-objects N] [--tick-ms MS]\n"
           "  The file holds the same settings as `key = value` lines (address, port, peers,\n"
           "  timeout_ms, status_interval, tick_ms, max_message_bytes, messages_per_second, message_burst,\n"
           "  max_malformed, max_room_objects); flags override it. Port 0 takes any free port.\n"
           "  SIGUSR1 prints a status line; SIGINT stops the server, SIGTERM drains it first.\n";
}

}  // namespace rv::server
