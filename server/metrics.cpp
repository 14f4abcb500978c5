/*
 * Formats a snapshot of counters as Prometheus text and serves it over HTTP from non-blocking
 * sockets. Each poll() accepts what waits, lets read() collect request bytes until the blank line,
 * then sends the answer over as many rounds as the socket needs and closes. A connection's state
 * lies in its buffers: an empty `out` means the request is still being read, a filled one that it
 * is being sent. Nothing here locks, so an endpoint or a histogram must be used by one thread at a
 * time.
 */
#include "metrics.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rv::server {

namespace {

constexpr std::size_t kMaxConnections = 16;
constexpr std::size_t kMaxRequestBytes = 8 * 1024;
// Counted from the accept and never extended, so it covers reading the request and sending the
// answer together.
constexpr auto kRequestTime = std::chrono::seconds(2);

// Writes one unlabelled metric: its HELP line, its TYPE line and its sample. The texts go in
// unescaped, so `help` must hold no newline. Seventeen significant digits let a double be read
// back exactly; a 64-bit counter cast to double is exact up to 2^53.
void metric(std::string& out, const char* name, const char* type, const char* help, double value) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
    out += name;
    out += ' ';
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g\n", value);
    out += buf;
}

// Builds a whole answer, headers and body. The result is never empty, which poll() relies on to
// tell an answered connection from one still being read.
std::string response(const char* status, const std::string& body,
                     const char* type = "text/plain; charset=utf-8") {
    return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

void TickHistogram::add(double seconds) {
    std::size_t i = 0;
    while (i < kBounds.size() && seconds > kBounds[i])
        ++i;
    ++counts_[i];
    sum_ += seconds;
    ++count_;
}

// Sums on a copy, so the stored counts stay per bucket: 2, 1, 0, 3 come out as 2, 3, 3, 6.
std::array<std::uint64_t, TickHistogram::kBounds.size() + 1> TickHistogram::cumulative() const {
    auto out = counts_;
    for (std::size_t i = 1; i < out.size(); ++i)
        out[i] += out[i - 1];
    return out;
}

std::string prometheusText(const ShardMetrics& m) {
    const ServiceStats& s = m.stats;
    std::string out;
    metric(out, "rv_clients", "gauge", "Clients connected to this shard.", static_cast<double>(s.clients));
    metric(out, "rv_peers", "gauge", "Connections in use, opening and closing ones included.",
           static_cast<double>(m.peers));
    metric(out, "rv_rooms", "gauge", "Rooms this shard holds.", static_cast<double>(s.rooms));
    metric(out, "rv_players_in_rooms", "gauge", "Clients in a room.", static_cast<double>(s.playersInRooms));
    metric(out, "rv_messages_in_total", "counter", "Messages taken in from clients.",
           static_cast<double>(s.received));
    metric(out, "rv_messages_out_total", "counter", "Messages relayed to players, one per receiver.",
           static_cast<double>(s.relayed));
    metric(out, "rv_stream_entries_relayed_total", "counter", "Stream entries relayed, one per receiver.",
           static_cast<double>(s.streamEntriesRelayed));
    // The header is written once by hand because metric() makes a header for each sample, while
    // this family has one sample per reason.
    out +=
        "# HELP rv_drops_total Messages and operations not carried out, by reason.\n"
        "# TYPE rv_drops_total counter\n";
    std::vector<std::pair<std::string, std::uint64_t>> drops{{"refused", s.refused},
                                                             {"malformed", s.malformed},
                                                             {"rate_limited", s.rateLimited},
                                                             {"room_relay_budget", s.relayBudgetDropped}};
    // The reasons become label values without escaping, so they must hold no quote, backslash or
    // newline, and none may repeat one listed above, or the same series would appear twice.
    drops.insert(drops.end(), m.transportDrops.begin(), m.transportDrops.end());
    for (auto& [reason, n] : drops)
        out += "rv_drops_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
    metric(out, "rv_clients_dropped_total", "counter", "Clients disconnected for malformed traffic.",
           static_cast<double>(s.dropped));
    metric(out, "rv_queue_bytes", "gauge", "Bytes queued to peers or in flight unacknowledged.",
           static_cast<double>(m.queuedBytes));
    metric(out, "rv_draining", "gauge", "1 while the shard takes no new rooms before it stops.",
           m.draining ? 1 : 0);
    // Without a histogram the whole family is left out rather than reported as zeros.
    if (m.ticks) {
        out +=
            "# HELP rv_tick_seconds Time of one round of the serve loop.\n# TYPE rv_tick_seconds histogram\n";
        auto c = m.ticks->cumulative();
        char buf[96];
        for (std::size_t i = 0; i < TickHistogram::kBounds.size(); ++i) {
            std::snprintf(buf, sizeof buf, "rv_tick_seconds_bucket{le=\"%g\"} %llu\n",
                          TickHistogram::kBounds[i], static_cast<unsigned long long>(c[i]));
            out += buf;
        }
        // Equals rv_tick_seconds_count below, since add() raises one bucket and the total
        // together; the format requires the two to agree.
        out += "rv_tick_seconds_bucket{le=\"+Inf\"} " + std::to_string(c.back()) + "\n";
        std::snprintf(buf, sizeof buf, "rv_tick_seconds_sum %.9g\n", m.ticks->sum());
        out += buf;
        out += "rv_tick_seconds_count " + std::to_string(m.ticks->count()) + "\n";
    }
    return out;
}

// Any failure leaves `listener_` at -1 with the reason in `error_`; ok() is then false and poll()
// does nothing.
MetricsEndpoint::MetricsEndpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        error_ = "metrics address \"" + address + "\" is not an IPv4 address";
        return;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        // The message is built before close(), which could overwrite errno.
        error_ = "cannot listen for metrics on " + address + ":" + std::to_string(port) + " (" +
                 std::strerror(errno) + ")";
        if (fd >= 0) close(fd);
        return;
    }
    // With port 0 the system picks the port, so the bound one is read back from the socket.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listener_ = fd;
}

MetricsEndpoint::~MetricsEndpoint() {
    for (auto& c : connections_)
        close(c.fd);
    if (listener_ >= 0) close(listener_);
}

void MetricsEndpoint::poll(const std::function<std::string()>& body) {
    if (listener_ < 0) return;
    auto now = std::chrono::steady_clock::now();
    for (;;) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listener does not block, so this is the usual way out: no connection is waiting.
        if (fd < 0) break;
        if (connections_.size() >= kMaxConnections) {
            close(fd);  // a scraper or two at a time is plenty; the rest try again
            continue;
        }
        connections_.push_back({fd, {}, {}, 0, now + kRequestTime});
    }
    for (auto& c : connections_) {
        // Read only while there is no answer, so a connection gets one answer and later bytes are
        // ignored.
        if (c.out.empty()) read(c, body);
        while (!c.out.empty() && c.sent < c.out.size()) {
            ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            // A full socket buffer ends up here too: `sent` keeps the place and the next round
            // goes on from it. A broken connection stays until its deadline; MSG_NOSIGNAL keeps it
            // from raising SIGPIPE.
            if (n <= 0) break;
            c.sent += static_cast<std::size_t>(n);
        }
    }
    // Erasing waits until the loop above is over, as it would invalidate the references in use
    // there. A negative fd means read() has already closed the socket, so it must not be closed
    // again.
    std::erase_if(connections_, [&](Connection& c) {
        bool done = (!c.out.empty() && c.sent >= c.out.size()) || now > c.deadline || c.fd < 0;
        if (done && c.fd >= 0) close(c.fd);
        return done;
    });
}

// Takes in all that has arrived and, once the headers are complete, fills `c.out`. It leaves
// `c.out` empty while more is to come, and closes the socket itself if the client left too early.
void MetricsEndpoint::read(Connection& c, const std::function<std::string()>& body) {
    char buf[2048];
    bool ended = false;
    for (;;) {
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n == 0) {
            // The client may have closed only its sending side, so a complete request is still
            // answered below.
            ended = true;
            break;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            ended = true;
            break;
        }
        c.in.append(buf, static_cast<std::size_t>(n));
        if (c.in.size() > kMaxRequestBytes) {
            c.out = response("431 Request Header Fields Too Large", "request too large\n");
            return;
        }
    }
    std::size_t end = c.in.find("\r\n\r\n");
    // Bare newlines are accepted as well, for clients typed by hand.
    if (end == std::string::npos) end = c.in.find("\n\n");
    if (end == std::string::npos) {
        if (ended) {  // gone before a whole request
            close(c.fd);
            c.fd = -1;
        }
        return;  // not all there yet
    }
    std::string line = c.in.substr(0, c.in.find_first_of("\r\n"));
    // With no first space the second search starts at npos and finds nothing, so one check covers
    // both. In "GET /metrics HTTP/1.0" the spaces are at 3 and 12, which makes the path the 8
    // characters from 4.
    std::size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos || line.compare(sp2 + 1, 5, "HTTP/") != 0) {
        c.out = response("400 Bad Request", "bad request\n");
        return;
    }
    std::string method = line.substr(0, sp1), path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Drops a query: "/metrics?x=1" is served as "/metrics".
    path = path.substr(0, path.find('?'));
    if (method != "GET")
        c.out = response("405 Method Not Allowed", "only GET\n");
    else if (path != "/metrics")
        c.out = response("404 Not Found", "the counters are at /metrics\n");
    else
        c.out = response("200 OK", body(), "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace rv::server
