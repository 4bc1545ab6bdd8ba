/*
 * Reads and writes unsigned 16-, 32- and 64-bit integers and doubles at a byte pointer, in big- or
 * little-endian order, by putting the bytes together with shifts, so the host's own byte order
 * never matters. Doubles pass through their 64-bit pattern with memcpy. The caller must supply 2,
 * 4 or 8 readable or writable bytes at p.
 */
#pragma once

#include <cstdint>
#include <cstring>

// Fixed-width reads and writes at an offset of a byte buffer. The trading wire
// is big-endian; stored files are little-endian. Doubles on the trading wire are
// their eight bytes in reverse order, i.e. big-endian IEEE 754.
namespace platform {

// For example, bytes 0x12 0x34 give 0x1234.
inline uint16_t getBE16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t getBE32(const uint8_t *p)
{
    // Each byte is widened to uint32_t before shifting, so shifting by 24 cannot reach the sign
    // bit of an int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
// The first four bytes form the high half.
inline uint64_t getBE64(const uint8_t *p) { return uint64_t(getBE32(p)) << 32 | getBE32(p + 4); }
inline void putBE16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void putBE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void putBE64(uint8_t *p, uint64_t v)
{
    putBE32(p, uint32_t(v >> 32));
    putBE32(p + 4, uint32_t(v));
}

// For example, bytes 0x34 0x12 give 0x1234.
inline uint16_t getLE16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t getLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t getLE64(const uint8_t *p) { return uint64_t(getLE32(p)) | uint64_t(getLE32(p + 4)) << 32; }
inline void putLE16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void putLE64(uint8_t *p, uint64_t v)
{
    putLE32(p, uint32_t(v));
    putLE32(p + 4, uint32_t(v >> 32));
}

inline double getBEDouble(const uint8_t *p)
{
    uint64_t u = getBE64(p);
    double d;
    // memcpy copies the bit pattern without breaking the aliasing rules.
    std::memcpy(&d, &u, 8);
    return d;
}
inline void putBEDouble(uint8_t *p, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    putBE64(p, u);
}
inline double getLEDouble(const uint8_t *p)
{
    uint64_t u = getLE64(p);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
inline void putLEDouble(uint8_t *p, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    putLE64(p, u);
}

} // namespace platform
