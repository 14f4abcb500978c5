// The networking package's own connection settings: which server to use, the timeouts, and
// whether a client enters a lobby after connecting. They live in the user's config directory
// ($XDG_CONFIG_HOME/rollvane/network.conf, else ~/.config/rollvane/network.conf) as
// `key = value` lines; without a file the defaults (this machine, the default port) apply.
//
//   server_address = 127.0.0.1
//   server_port = 47400
//   connect_timeout_ms = 5000
//   timeout_ms = 10000
//   join_lobby = false
//   lobby =
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/protocol.h"

namespace rv::net {

struct NetworkSettings {
    std::string serverAddress = "127.0.0.1";
    std::uint16_t serverPort = proto::kDefaultPort;
    std::uint32_t connectTimeoutMs = 5000;  // giving up on a server that does not answer
    std::uint32_t timeoutMs = 10000;        // a connection silent this long is lost
    bool joinLobby = false;                 // enter `lobby` after connecting, instead of being ready at once
    std::string lobby;                      // "" is the default lobby

    static std::string defaultPath();
    // Reads `path`. A missing file gives the defaults silently; a malformed one gives the
    // defaults and one line through `report` saying what is wrong.
    static NetworkSettings load(const std::string& path,
                                const std::function<void(const std::string&)>& report);
    static bool parse(const std::string& text, NetworkSettings& out, std::string* why);
};

}  // namespace rv::net
