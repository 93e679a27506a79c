#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex {

// The standard CRC-32 (ISO-HDLC, as in IEEE 802.3). Start with 0, and pass a result back in to
// continue over more bytes. With a length of 0 the bytes are not touched. Reentrant.
uint32_t crc32(uint32_t unRunning, const void* pBytes, size_t nLength);

}  // namespace halvex
