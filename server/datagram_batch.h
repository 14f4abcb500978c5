// Batched datagrams for the server's ENet sockets: one sendmmsg(2) for a round's outgoing
// datagrams and one recvmmsg(2) for up to a batch of incoming ones, instead of a system call for
// each datagram.
//
// How: Debian's libenet calls its socket layer (enet_socket_send, enet_socket_receive,
// enet_socket_wait, enet_socket_destroy) through its procedure linkage table, so the definitions
// of those public functions in datagram_batch.cpp, linked into the server, are the ones ENet's own
// protocol code calls (ELF symbol interposition; the library itself is unchanged). For a socket
// flagged with batchDatagrams():
// - a send copies the datagram into the socket's batch and reports it sent; the batch leaves with
//   one sendmmsg when the server ends its round (flushDatagrams), before any wait, and when it is
//   full. A datagram the kernel refuses at the flush (a full send buffer) is lost, as one refused
//   at once would be; ENet resends what is reliable;
// - a receive hands out the next datagram of a batch taken with one recvmmsg, with the same
//   results as one recvmsg: its length, 0 when nothing is there, -1 for an error or a datagram
//   larger than the buffer;
// - a wait returns at once while datagrams of a batch are still held, and sends the batch first;
// - a socket being destroyed sends what is queued and drops its flag.
// Every other socket (a client's, in a process that runs both) goes straight to ENet's own
// functions. batchingAvailable() says whether the interposition took; without it the flag is
// never set and ENet sends and receives as it always does.
#pragma once

#include <enet/enet.h>

#include <cstddef>

namespace rv::server {

// True when ENet's socket calls reach the definitions here (checked once).
bool batchingAvailable();
// Flags `socket` for batching; false (and nothing changes) when batching is not available.
bool batchDatagrams(ENetSocket socket);
// Sends what is queued for `socket`; nothing for a socket not flagged.
void flushDatagrams(ENetSocket socket);
// True when `socket` has a datagram waiting: one held in its batch, or, after one recvmmsg that
// fills the batch, one the kernel had. Sockets not flagged say true (the caller must look).
bool datagramsWaiting(ENetSocket socket);

struct BatchStats {
    std::size_t sendCalls = 0, datagramsSent = 0, receiveCalls = 0, datagramsReceived = 0;
};
// What the batches of `socket` have done so far; zeros for a socket not flagged.
BatchStats batchStats(ENetSocket socket);

}  // namespace rv::server
