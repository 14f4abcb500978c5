/*
 * Overrides four ENet socket functions and routes each call by descriptor: a socket with a Batch
 * in gBatches has its datagrams queued in or handed out of memory, and any other goes on to the
 * functions found by next(). Sends gather in queue() until flush() passes them to the kernel;
 * receives drain what refill() fetched. The mutex covers only installing and removing a batch. The
 * contents of a batch have no lock, so one thread at a time may work with a given socket.
 */
#include "datagram_batch.h"

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace rv::server {

namespace {

using SendFn = int (*)(ENetSocket, const ENetAddress*, const ENetBuffer*, size_t);
using ReceiveFn = int (*)(ENetSocket, ENetAddress*, ENetBuffer*, size_t);
using WaitFn = int (*)(ENetSocket, enet_uint32*, enet_uint32);
using DestroyFn = void (*)(ENetSocket);

// ENet's own socket functions, the next definitions after this executable's.
struct Next {
    SendFn send = nullptr;
    ReceiveFn receive = nullptr;
    WaitFn wait = nullptr;
    DestroyFn destroy = nullptr;
    bool interposed = false;  // ENet's calls reach the definitions below
};

const Next& next() {
    // A function-local static, so the lookups run once even if several threads arrive together.
    static const Next n = [] {
        Next r;
        r.send = reinterpret_cast<SendFn>(dlsym(RTLD_NEXT, "enet_socket_send"));
        r.receive = reinterpret_cast<ReceiveFn>(dlsym(RTLD_NEXT, "enet_socket_receive"));
        r.wait = reinterpret_cast<WaitFn>(dlsym(RTLD_NEXT, "enet_socket_wait"));
        r.destroy = reinterpret_cast<DestroyFn>(dlsym(RTLD_NEXT, "enet_socket_destroy"));
        // The library binds its own calls through the global scope, as dlsym(RTLD_DEFAULT) does:
        // when that finds the functions of this file, so does ENet.
        r.interposed =
            r.send && r.receive && r.wait && r.destroy &&
            dlsym(RTLD_DEFAULT, "enet_socket_send") == reinterpret_cast<void*>(&enet_socket_send) &&
            dlsym(RTLD_DEFAULT, "enet_socket_receive") == reinterpret_cast<void*>(&enet_socket_receive) &&
            dlsym(RTLD_DEFAULT, "enet_socket_wait") == reinterpret_cast<void*>(&enet_socket_wait) &&
            dlsym(RTLD_DEFAULT, "enet_socket_destroy") == reinterpret_cast<void*>(&enet_socket_destroy);
        return r;
    }();
    return n;
}

constexpr std::size_t kSendSlots = 256;
// Whichever limit is reached first forces a flush: at 1400 bytes each, 187 datagrams fill the
// buffer long before the 256 slots run out.
constexpr std::size_t kSendBytes = 256 * 1024;
constexpr std::size_t kReceiveSlots = 32;
constexpr std::size_t kDatagramBytes = ENET_PROTOCOL_MAXIMUM_MTU;

// The message headers point into this object's own arrays and buffers, so a Batch must stay at one
// address while in use. It is allocated by batchDatagrams() and deleted by unflag().
struct Batch {
    ENetSocket socket = ENET_SOCKET_NULL;
    // Outgoing: datagrams packed one after another in `out`.
    std::array<mmsghdr, kSendSlots> sendMsgs{};
    std::array<iovec, kSendSlots> sendIov{};
    std::array<sockaddr_in, kSendSlots> sendTo{};
    std::size_t sendCount = 0, sendUsed = 0;
    std::unique_ptr<std::uint8_t[]> out{new std::uint8_t[kSendBytes]};
    // Incoming: the batch of the last recvmmsg, handed out from `nextIn`.
    std::array<mmsghdr, kReceiveSlots> recvMsgs{};
    std::array<iovec, kReceiveSlots> recvIov{};
    std::array<sockaddr_in, kReceiveSlots> recvFrom{};
    // nextIn never passes received; when they are equal, nothing is held.
    std::size_t received = 0, nextIn = 0;
    std::unique_ptr<std::uint8_t[]> in{new std::uint8_t[kReceiveSlots * kDatagramBytes]};
    BatchStats stats;
};

// Flagged sockets by descriptor; a shard's thread uses only its own sockets' batches.
constexpr int kMaxSockets = 1 << 16;
std::array<std::atomic<Batch*>, kMaxSockets> gBatches{};
std::mutex gFlagging;  // flagging and dropping a flag

// The acquire load pairs with the release store in batchDatagrams(), so whoever sees the pointer
// also sees a fully built Batch. Descriptors outside the table count as not flagged.
Batch* batchOf(ENetSocket s) {
    return s >= 0 && s < kMaxSockets ? gBatches[static_cast<std::size_t>(s)].load(std::memory_order_acquire)
                                     : nullptr;
}

void flush(Batch& b) {
    std::size_t at = 0;
    // sendmmsg may stop early. With 10 queued, a return of 4 moves to index 4; if that one then
    // fails, the next call starts at 5. Each pass advances by at least one, so the loop ends.
    while (at < b.sendCount) {
        ++b.stats.sendCalls;
        int r = sendmmsg(b.socket, &b.sendMsgs[at], static_cast<unsigned>(b.sendCount - at), MSG_NOSIGNAL);
        // A datagram the kernel refuses is lost, as ENet's own send would lose it; the rest go on.
        at += r > 0 ? static_cast<std::size_t>(r) : 1;
        if (r > 0) b.stats.datagramsSent += static_cast<std::size_t>(r);
    }
    b.sendCount = b.sendUsed = 0;
}

// Joins the pieces into one contiguous copy, because the caller may reuse its buffers as soon as
// this returns. The returned length means queued, not yet sent.
int queue(Batch& b, const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
    std::size_t length = 0;
    for (size_t i = 0; i < count; ++i)
        length += buffers[i].dataLength;
    // Larger than the whole buffer, so it would not fit even after a flush.
    if (length > kSendBytes) return next().send(b.socket, address, buffers, count);
    // Must come before the write position is taken, since flush() resets sendUsed. With 261000
    // bytes used, another 1400 would pass 262144 and so triggers it.
    if (b.sendCount == kSendSlots || b.sendUsed + length > kSendBytes) flush(b);
    std::uint8_t* to = b.out.get() + b.sendUsed;
    for (size_t i = 0, at = 0; i < count; at += buffers[i].dataLength, ++i)
        std::memcpy(to + at, buffers[i].data, buffers[i].dataLength);
    const std::size_t k = b.sendCount++;
    b.sendUsed += length;
    b.sendIov[k] = {to, length};
    mmsghdr& m = b.sendMsgs[k];
    // Clears what the slot's previous datagram left, so a send without an address doesn't inherit
    // an old destination.
    m = {};
    m.msg_hdr.msg_iov = &b.sendIov[k];
    m.msg_hdr.msg_iovlen = 1;
    if (address) {
        sockaddr_in& sin = b.sendTo[k];
        sin = {};
        sin.sin_family = AF_INET;
        // ENet keeps the port in host order but the host address in network order, so only the
        // port is converted.
        sin.sin_port = ENET_HOST_TO_NET_16(address->port);
        sin.sin_addr.s_addr = address->host;
        m.msg_hdr.msg_name = &sin;
        m.msg_hdr.msg_namelen = sizeof sin;
    }
    return static_cast<int>(length);
}

// recvmmsg into the batch; false when nothing came (or an error, which the next receive reports).
bool refill(Batch& b) {
    // The kernel overwrites the name length, flags and message length, so each header is set up
    // afresh. Call this only when the batch is drained: it overwrites the datagrams held.
    for (std::size_t i = 0; i < kReceiveSlots; ++i) {
        b.recvIov[i] = {b.in.get() + i * kDatagramBytes, kDatagramBytes};
        mmsghdr& m = b.recvMsgs[i];
        m = {};
        m.msg_hdr.msg_iov = &b.recvIov[i];
        m.msg_hdr.msg_iovlen = 1;
        m.msg_hdr.msg_name = &b.recvFrom[i];
        m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    ++b.stats.receiveCalls;
    int r = recvmmsg(b.socket, b.recvMsgs.data(), kReceiveSlots, MSG_DONTWAIT, nullptr);
    b.nextIn = 0;
    // A failure leaves the batch empty, so the next receive asks the kernel again.
    b.received = r > 0 ? static_cast<std::size_t>(r) : 0;
    b.stats.datagramsReceived += b.received;
    return r > 0;
}

int receive(Batch& b, ENetAddress* address, ENetBuffer* buffers, size_t count) {
    if (b.nextIn == b.received && !refill(b)) {
        // As ENet's own receive: nothing there is 0, any other failure -1 (and the error stays
        // in errno for the caller).
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    const mmsghdr& m = b.recvMsgs[b.nextIn];
    const std::uint8_t* from = static_cast<const std::uint8_t*>(b.recvIov[b.nextIn].iov_base);
    const sockaddr_in& sin = b.recvFrom[b.nextIn];
    // Advanced before the size check, so a rejected datagram is consumed and the next call moves
    // on to the following one.
    ++b.nextIn;
    std::size_t length = m.msg_len, room = 0;
    for (size_t i = 0; i < count; ++i)
        room += buffers[i].dataLength;
    if ((m.msg_hdr.msg_flags & MSG_TRUNC) || length > room) return -1;  // larger than ENet takes
    // Fills the caller's buffers in turn: 1000 bytes into buffers of 600 and 800 become 600 and
    // 400.
    for (size_t i = 0, at = 0; i < count && at < length; ++i) {
        std::size_t n = std::min(buffers[i].dataLength, length - at);
        std::memcpy(buffers[i].data, from + at, n);
        at += n;
    }
    if (address) {
        address->host = sin.sin_addr.s_addr;
        address->port = ENET_NET_TO_HOST_16(sin.sin_port);
    }
    return static_cast<int>(length);
}

void unflag(ENetSocket s) {
    if (s < 0 || s >= kMaxSockets) return;
    std::lock_guard lock(gFlagging);
    // Taken out of the table first, so new lookups miss it, then flushed and freed. No other
    // thread may still be using the batch at this point.
    Batch* b = gBatches[static_cast<std::size_t>(s)].exchange(nullptr, std::memory_order_acq_rel);
    if (!b) return;
    flush(*b);
    delete b;
}

}  // namespace

bool batchingAvailable() {
    return next().interposed;
}

bool batchDatagrams(ENetSocket socket) {
    if (!batchingAvailable() || socket < 0 || socket >= kMaxSockets) return false;
    std::lock_guard lock(gFlagging);
    auto& slot = gBatches[static_cast<std::size_t>(socket)];
    // Flagging a socket twice keeps its existing batch and whatever is queued there.
    if (!slot.load()) {
        auto* b = new Batch;
        b->socket = socket;
        slot.store(b, std::memory_order_release);
    }
    return true;
}

void flushDatagrams(ENetSocket socket) {
    if (Batch* b = batchOf(socket)) flush(*b);
}

bool datagramsWaiting(ENetSocket socket) {
    Batch* b = batchOf(socket);
    if (!b) return true;
    // The order matters: refill() runs only when nothing is held. An error also yields false.
    return b->nextIn < b->received || refill(*b);
}

// The counters are plain integers, so read them from the thread that serves the socket.
BatchStats batchStats(ENetSocket socket) {
    Batch* b = batchOf(socket);
    return b ? b->stats : BatchStats{};
}

}  // namespace rv::server

using namespace rv::server;

extern "C" {

int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                     size_t bufferCount) {
    if (Batch* b = batchOf(socket)) return queue(*b, address, buffers, bufferCount);
    return next().send(socket, address, buffers, bufferCount);
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
    if (Batch* b = batchOf(socket)) return receive(*b, address, buffers, bufferCount);
    return next().receive(socket, address, buffers, bufferCount);
}

int enet_socket_wait(ENetSocket socket, enet_uint32* condition, enet_uint32 timeout) {
    if (Batch* b = batchOf(socket)) {
        // Queued datagrams go out before the thread may sleep; otherwise they would sit here for
        // the length of the wait.
        flush(*b);
        // The kernel no longer knows about datagrams already fetched, so waiting on the descriptor
        // could sleep while they are ready.
        if ((*condition & ENET_SOCKET_WAIT_RECEIVE) && b->nextIn < b->received) {
            *condition = ENET_SOCKET_WAIT_RECEIVE;
            return 0;
        }
    }
    return next().wait(socket, condition, timeout);
}

void enet_socket_destroy(ENetSocket socket) {
    // Before the descriptor closes, so queued datagrams can still leave and a later socket given
    // the same number starts unflagged.
    unflag(socket);
    next().destroy(socket);
}

}  // extern "C"
