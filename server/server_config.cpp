/*
 * Turns text settings into a checked ServerConfig, from a file of key = value lines, from command
 * line flags, or both. Both sources end in applySetting, which parses the value, checks its range
 * and only then stores it, so the two accept the same keys and limits. parseArgs loads the file
 * before it applies the flags, which makes flags win whatever their order. Failures come back as
 * false with a reason in the optional `why`, and settings applied before the failure stay in the
 * config.
 */
#include "server_config.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace rv::server {

namespace {

// Takes a whole decimal number from 0 to max. A leading sign is refused here because strtoull
// accepts a minus and returns the negated value as unsigned. `out` may be written even when the
// result is false, so callers read it only after success.
bool toUnsigned(const std::string& v, unsigned long long max, unsigned long long& out) {
    if (v.empty() || v[0] == '-' || v[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise fail a good value.
    errno = 0;
    out = std::strtoull(v.c_str(), &end, 10);
    // The end check refuses trailing text: "80x" stops at the x, and "abc" stops where it began.
    return errno == 0 && *end == 0 && out <= max;
}

// Despite the name, zero passes; a caller that needs more than zero checks that itself. The two
// comparisons also refuse what strtod reads from "nan" and "inf", since nan fails every comparison
// and infinity is not below 1e12.
bool toPositive(const std::string& v, double& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(v.c_str(), &end);
    return errno == 0 && *end == 0 && out >= 0 && out < 1e12;
}

// Stripping \r as well lets a file with Windows line ends load, as getline leaves that character
// on the line. A string of blanks alone gives an empty one.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

// Keys are spelled with underscores; parseArgs converts flag names before it calls this. In the
// branches below, u and d are compared with a lower bound only after parsing succeeded, so the
// order of the || operands matters.
bool applySetting(ServerConfig& c, const std::string& key, const std::string& value, std::string* why) {
    unsigned long long u = 0;
    double d = 0;
    // Returns false so that a branch can report and leave in one statement. For port and "x" the
    // reason reads: port takes a port number 0..65535, not "x".
    auto bad = [&](const std::string& wanted) {
        if (why) *why = key + " takes " + wanted + ", not \"" + value + "\"";
        return false;
    };
    // Operations settings are tried first, so a key claimed there never reaches the chain below,
    // and its result is final.
    if (isOperationsSetting(key)) return applyOperationsSetting(c.operations, key, value, why);
    if (key == "address") {
        if (value.empty()) return bad("an address");
        c.address = value;
    } else if (key == "port") {
        // Zero is valid and means any free port. The upper bound makes the narrowing cast
        // lossless.
        if (!toUnsigned(value, 65535, u)) return bad("a port number 0..65535");
        c.port = static_cast<std::uint16_t>(u);
    } else if (key == "peers") {
        if (!toUnsigned(value, kMaxPeerLimit, u) || u == 0)
            return bad("a peer count 1.." + std::to_string(kMaxPeerLimit));
        c.peerLimit = u;
    } else if (key == "peers_per_port") {
        if (!toUnsigned(value, 4095, u) || u == 0) return bad("a peer count 1..4095");
        c.peersPerPort = u;
    } else if (key == "timeout_ms") {
        if (!toUnsigned(value, 600000, u) || u < 100) return bad("milliseconds 100..600000");
        c.timeoutMs = static_cast<std::uint32_t>(u);
    } else if (key == "handshake_timeout_ms") {
        if (!toUnsigned(value, 60000, u) || u < 50) return bad("milliseconds 50..60000");
        c.handshakeTimeoutMs = static_cast<std::uint32_t>(u);
    } else if (key == "peers_per_address") {
        if (!toUnsigned(value, 4095, u) || u == 0) return bad("a peer count 1..4095");
        c.peersPerAddress = u;
    } else if (key == "connects_per_second") {
        if (!toPositive(value, d) || d <= 0) return bad("a positive rate");
        c.connectsPerSecond = d;
    } else if (key == "address_connects_per_second") {
        if (!toPositive(value, d) || d <= 0) return bad("a positive rate");
        c.addressConnectsPerSecond = d;
    } else if (key == "max_queued_bytes") {
        // The floor lets one largest message fit in a peer's queue. The text spells the bounds as
        // literals, so changing kMaxServerMessageBytes means changing it too.
        if (!toUnsigned(value, 1u << 30, u) || u < net::proto::kMaxServerMessageBytes)
            return bad("bytes 262144..1073741824 (at least one largest message)");
        c.maxQueuedBytes = u;
    } else if (key == "log_lines_per_second") {
        if (!toPositive(value, d) || d < 1) return bad("a rate of at least 1");
        c.logLinesPerSecond = d;
    } else if (key == "player_state_bytes") {
        if (!toUnsigned(value, net::proto::kMaxRoomStateBytes, u) || u < 256)
            return bad("bytes 256.." + std::to_string(net::proto::kMaxRoomStateBytes));
        c.limits.playerStateBytes = u;
    } else if (key == "room_state_bytes") {
        if (!toUnsigned(value, net::proto::kMaxRoomStateBytes, u) || u < 256)
            return bad("bytes 256.." + std::to_string(net::proto::kMaxRoomStateBytes) +
                       " (what a client accepts in one join report)");
        c.limits.roomStateBytes = u;
    } else if (key == "room_object_bytes") {
        if (!toUnsigned(value, 1u << 30, u) || u < 256) return bad("bytes 256..1073741824");
        c.limits.roomObjectBytes = u;
    } else if (key == "room_players") {
        // At least two, so that a room created without a limit can still take a partner for its
        // creator.
        if (!toUnsigned(value, net::proto::kMaxRoomPlayers, u) || u < 2) return bad("a player count 2..1024");
        c.limits.unlimitedRoomPlayers = static_cast<int>(u);
    } else if (key == "room_relays_per_second") {
        if (!toPositive(value, d) || d <= 0) return bad("a positive rate");
        c.limits.roomRelaysPerSecond = d;
        // The burst has no key of its own and follows the rate as two seconds' worth: 2000 per
        // second gives 4000.
        c.limits.roomRelayBurst = 2 * d;
    } else if (key == "random_join_window") {
        if (!toPositive(value, d) || d <= 0) return bad("seconds above 0");
        c.limits.randomJoinWindow = d;
    } else if (key == "pair_hold_seconds") {
        // Zero is accepted here, unlike for random_join_window.
        if (!toPositive(value, d) || d > 600) return bad("seconds 0..600");
        c.limits.pairHoldSeconds = d;
    } else if (key == "player_ttl_seconds") {
        if (!toPositive(value, d) || d > 86400)
            return bad("seconds 0..86400 (0 frees a lost player's place at once)");
        c.limits.playerTtlSeconds = d;
    } else if (key == "away_after_seconds") {
        if (!toPositive(value, d) || d < 0.1 || d > 600) return bad("seconds 0.1..600");
        c.limits.awayAfterSeconds = d;
    } else if (key == "status_interval") {
        if (!toPositive(value, d)) return bad("seconds (0 for none)");
        c.statusInterval = d;
    } else if (key == "round_budget_ms") {
        if (!toPositive(value, d) || d < 0.01 || d > 100) return bad("milliseconds 0.01..100");
        c.roundBudgetMs = d;
    } else if (key == "tick_ms") {
        if (!toPositive(value, d) || d > 100) return bad("milliseconds 0..100");
        c.tickMs = d;
    } else if (key == "max_message_bytes") {
        if (!toUnsigned(value, net::proto::kMaxServerMessageBytes, u) || u < 256)
            return bad("bytes 256..262144");
        c.limits.maxMessageBytes = u;
    } else if (key == "messages_per_second") {
        if (!toPositive(value, d) || d <= 0) return bad("a positive rate");
        // Leaves messageBurst alone, unlike the byte rate below; message_burst is set separately.
        c.limits.messagesPerSecond = d;
    } else if (key == "message_burst") {
        if (!toPositive(value, d) || d < 1) return bad("a burst of at least 1");
        c.limits.messageBurst = d;
    } else if (key == "bytes_per_second") {
        if (!toPositive(value, d) || d < 1024) return bad("a rate of at least 1024");
        c.limits.bytesPerSecond = d;
        // Eight seconds' worth, but never less than one largest message. A rate of 65536 gives
        // 524288; at 1024 the product is only 8192, so the floor is used instead.
        c.limits.byteBurst = std::max(8 * d, static_cast<double>(net::proto::kMaxServerMessageBytes));
    } else if (key == "max_malformed") {
        if (!toUnsigned(value, 1000000, u) || u == 0) return bad("a count of at least 1");
        c.limits.maxMalformed = static_cast<int>(u);
    } else if (key == "max_room_objects") {
        if (!toUnsigned(value, 1000000, u) || u == 0) return bad("a count of at least 1");
        c.limits.maxObjectsPerRoom = static_cast<int>(u);
    } else {
        // An unknown key is an error rather than ignored, so a misspelled setting stops the load.
        if (why) *why = "unknown setting \"" + key + "\"";
        return false;
    }
    return true;
}

// Stops at the first bad line, with the lines above it already applied. A key given twice keeps
// its last value.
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
        // A # starts a comment only at the beginning of a line; after a value it is part of the
        // value.
        if (t.empty() || t[0] == '#') continue;
        // Splits at the first equals sign, so a value may contain more of them: "a = b=c" gives
        // key a and value "b=c".
        std::size_t eq = t.find('=');
        std::string reason;
        if (eq == std::string::npos) {
            reason = "expected key = value";
        } else if (applySetting(c, trim(t.substr(0, eq)), trim(t.substr(eq + 1)), &reason)) {
            continue;
        }
        // The reason is collected locally so that the path and line number, counted from 1 with
        // blank and comment lines included, can go in front.
        if (why) *why = path + ":" + std::to_string(n) + ": " + reason;
        return false;
    }
    return true;
}

// Makes two passes over the arguments, files first and then flags. With several --config flags,
// the files load in order and later ones override earlier ones.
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
            // Returns true with the remaining arguments unread, so only helpAsked tells the caller
            // that help was wanted rather than a start.
            if (helpAsked) *helpAsked = true;
            return true;
        }
        // rfind with position 0 tests for the prefix. Each flag handled past this point takes a
        // value, so one standing last is an error.
        if (a.rfind("--", 0) != 0 || i + 1 >= args.size()) {
            if (why)
                *why = a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument \"" + a + "\"";
            return false;
        }
        // Steps past the value, so it is not read as a flag in the next round, even if it starts
        // with dashes.
        std::string value = args[++i];
        // Already loaded in the first pass; loading it again here would overwrite the flags that
        // stand before it.
        if (a == "--config") continue;
        std::string key = a.substr(2);
        // Turns a flag name into a file key, so "--peers-per-port" becomes peers_per_port. The
        // value is left as given.
        for (char& ch : key)
            if (ch == '-') ch = '_';
        if (!applySetting(c, key, value, why)) return false;
    }
    return true;
}

// The defaults in brackets and the 8 second burst are plain text, so they must be kept in step by
// hand with the config's defaults and with applySetting.
std::string usage() {
    return "usage: rollvane-server [--config FILE] [--address A] [--port P] [--peers N]\n"
           "                       [--timeout-ms MS] [--status-interval S] [--max-message-bytes B]\n"
           "                       [--messages-per-second R] [--message-burst B] [--max-malformed N]\n"
           "                       [--max-room-objects N] [--tick-ms MS] [--round-budget-ms MS]\n"
           "  Limits against hostile clients (defaults in brackets):\n"
           "    --handshake-timeout-ms MS [1000]  opening or closing a connection takes at most this\n"
           "    --peers-per-address N [16]        peers from one IP address at a time\n"
           "    --connects-per-second R [1000]    connection requests taken per second in all\n"
           "    --address-connects-per-second R [5]  ... and from one address\n"
           "    --bytes-per-second R [65536]      bytes of messages from one client (bursts of 8 s)\n"
           "    --max-queued-bytes B [262144]     bytes waiting for one peer before it is dropped\n"
           "    --log-lines-per-second R [50]     log lines per second; the rest are counted\n"
           "    --player-state-bytes B [4096]     one player's nickname and properties\n"
           "    --room-state-bytes B [32768]      a room's nicknames and properties (its join report)\n"
           "    --room-object-bytes B [65536]     a room's stored networked objects\n"
           "    --room-players N [4]              players of a room created without a limit\n"
           "    --room-relays-per-second R [2000] remote calls and stream updates a room relays\n"
           "    --random-join-window S [30]       a room still visible this long after its creation\n"
           "                                      takes no random joins\n"
           "    --pair-hold-seconds S [5]         a room just joined by its second player takes no\n"
           "                                      random joins this long (its master hides it)\n"
           "  Coming back after a lost connection:\n"
           "    --player-ttl-seconds S [60]       a player who lost its connection (rather than leaving)\n"
           "                                      keeps its place this long; 0 frees it at once\n"
           "    --away-after-seconds S [2]        silence after which the room is told a player is away\n"
           "  --peers is the shard's capacity (a connection past it is refused: \"server full\"); one\n"
           "  port takes --peers-per-port N [4095], so a larger capacity also listens on the ports\n"
           "  after P.\n"
           "  --round-budget-ms MS [1] ends a busy round (its timers run) and starts the next at once.\n"
           "  --timeout-ms is also the silence after which any peer is reset.\n"
           "  The file holds the same settings as `key = value` lines (the flag names with '_' for '-');\n"
           "  flags override it. Port 0 takes any free port.\n"
           "  SIGUSR1 prints a status line; SIGINT stops the server, SIGTERM drains it first.\n";
}

}  // namespace rv::server
