/*
 * Computes a CRC-32 over a list of buffers as if they were one run of bytes, using tables built
 * during static initialisation. Other static initialisers must therefore not call it.
 */
#include "datagram_checksum.h"

#include <arpa/inet.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace rv::server {

namespace {

// tables[0] is the classic byte table; tables[k] advances a byte k more steps through zeros.
struct Tables {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    Tables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        // t[k][i] is the effect of byte i followed by k zero bytes, so t[0] has to be complete
        // first.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
const Tables kTables;

}  // namespace

enet_uint32 datagramChecksum(const ENetBuffer* buffers, size_t bufferCount) {
    const auto& t = kTables.t;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t b = 0; b < bufferCount; ++b) {
        const auto* d = static_cast<const std::uint8_t*>(buffers[b].data);
        std::size_t n = buffers[b].dataLength;
        // Folding crc into lo needs the first byte in the low bits; other byte orders use the byte
        // loop alone.
        if constexpr (std::endian::native == std::endian::little) {
            while (n >= 8) {
                std::uint32_t lo, hi;
                std::memcpy(&lo, d, 4);
                std::memcpy(&hi, d + 4, 4);
                lo ^= crc;
                // The first byte has seven after it, hence t[7]; the last has none, hence t[0].
                crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
                      t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
                d += 8;
                n -= 8;
            }
        }
        while (n-- > 0)
            crc = (crc >> 8) ^ t[0][(crc ^ *d++) & 0xFF];
    }
    return htonl(~crc);
}

}  // namespace rv::server
