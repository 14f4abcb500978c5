// ENet's datagram checksum (the reflected CRC-32 that enet_crc32 computes, the same bits on the
// wire), eight bytes a step instead of one. Every datagram in and out is summed, so on a busy
// shard the byte-a-step sum was a noticeable share of the CPU; the clients keep enet_crc32.
#pragma once

#include <enet/enet.h>

namespace rv::server {

enet_uint32 datagramChecksum(const ENetBuffer* buffers, size_t bufferCount);

}  // namespace rv::server
