/*
 * Computes a reflected CRC-32 one byte at a time, using a table built at compile time.
 */
#include "halvex/crc32.h"

#include <array>
#include <span>

namespace halvex {
namespace {

constexpr uint32_t k_unReflectedPolynomial = 0xEDB88320;

consteval std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table = {};
    for (uint32_t unByte = 0; unByte < table.size(); ++unByte) {
        uint32_t unRemainder = unByte;
        for (int nBit = 0; nBit < 8; ++nBit) {
            // Eight steps reduce one byte: 0x80 shifts down to 1 in seven, and the eighth leaves
            // 0xEDB88320 as its entry.
            unRemainder = (unRemainder >> 1) ^ (unRemainder & 1 ? k_unReflectedPolynomial : 0);
        }
        table[unByte] = unRemainder;
    }
    return table;
}

}  // namespace

uint32_t crc32(uint32_t unRunning, const void* pBytes, size_t nLength) {
    static constexpr std::array crcTable = MakeCrcTable();

    // Undoes the previous call's final inversion, so data may come in pieces; a first call passes
    // 0 and starts from 0xFFFFFFFF.
    uint32_t unRegister = ~unRunning;
    for (const uint8_t unByte : std::span(static_cast<const uint8_t*>(pBytes), nLength)) {
        unRegister = (unRegister >> 8) ^ crcTable[(unRegister ^ unByte) & 0xFF];
    }
    return ~unRegister;
}

}  // namespace halvex
