/*
 * Turns a text of key = value lines into a settings object, all or nothing. load reads the whole
 * file and hands it to parse, which cuts it into lines, trims each side of the equals sign and
 * checks the value before storing it. The first bad line ends the parse, so good lines before it
 * count for nothing and load falls back to a default object.
 */
#include "platform/net/settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rv::net {

namespace {

// The carriage return is in the set because getline removes only the line feed, so a file with
// CRLF endings would otherwise keep one on each value.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool toNumber(const std::string& v, unsigned long min, unsigned long max, unsigned long& out) {
    // strtoul skips leading spaces and accepts a sign, turning "-1" into a huge number; requiring
    // a digit first rules both out.
    if (v.empty() || v[0] < '0' || v[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoul(v.c_str(), &end, 10);
    // errno catches overflow, and the end check refuses trailing text such as "80x". out is
    // written even on failure, so use it only after true.
    return errno == 0 && *end == 0 && out >= min && out <= max;
}

}  // namespace

std::string NetworkSettings::defaultPath() {
    std::string base;
    // A relative or empty value is passed over in favour of HOME.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::string(h) + "/.config";
    } else {
        base = ".";
    }
    return base + "/rollvane/network.conf";
}

bool NetworkSettings::parse(const std::string& text, NetworkSettings& out, std::string* why) {
    // Filled in place of out, which stays untouched on failure. A repeated key overwrites the
    // earlier value.
    NetworkSettings s;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto bad = [&](const std::string& reason) {
            if (why) *why = "line " + std::to_string(n) + ": " + reason;
            return false;
        };
        // Only the first equals sign splits, so "lobby = a=b" gives "a=b".
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) return bad("expected key = value");
        std::string key = trim(t.substr(0, eq));
        std::string value = trim(t.substr(eq + 1));
        unsigned long u = 0;
        if (key == "server_address") {
            if (value.empty() || value.size() > 253)
                return bad("server_address needs a host name or address");
            s.serverAddress = value;
        } else if (key == "server_port") {
            if (!toNumber(value, 1, 65535, u)) return bad("server_port takes 1..65535");
            s.serverPort = static_cast<std::uint16_t>(u);
        } else if (key == "connect_timeout_ms") {
            if (!toNumber(value, 100, 600000, u)) return bad("connect_timeout_ms takes 100..600000");
            s.connectTimeoutMs = static_cast<std::uint32_t>(u);
        } else if (key == "timeout_ms") {
            if (!toNumber(value, 100, 600000, u)) return bad("timeout_ms takes 100..600000");
            s.timeoutMs = static_cast<std::uint32_t>(u);
        } else if (key == "join_lobby") {
            if (value != "true" && value != "false") return bad("join_lobby takes true or false");
            s.joinLobby = value == "true";
        } else if (key == "lobby") {
            if (value.size() > proto::kMaxNameBytes) return bad("lobby name too long");
            s.lobby = value;
        } else {
            return bad("unknown setting \"" + key + "\"");
        }
    }
    out = s;
    return true;
}

NetworkSettings NetworkSettings::load(const std::string& path,
                                      const std::function<void(const std::string&)>& report) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    NetworkSettings s;
    std::string why;
    if (!parse(ss.str(), s, &why)) {
        if (report) report("Network settings " + path + " are malformed (" + why + "); using the defaults");
        return {};
    }
    return s;
}

}  // namespace rv::net
