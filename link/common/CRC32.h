#pragma once

// CRC-32 of the reflected polynomial 0xEDB88320, carried over a buffer
// without inverting the start value or the result: the standard CRC-32 is
// ~UpdateCRC32(0xFFFFFFFF, ...); the packet logs start with 0 and keep the
// raw value.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace xlink {

std::uint32_t UpdateCRC32(std::uint32_t CRC, const void *Buffer, std::ptrdiff_t Len);
inline std::uint32_t UpdateCRC32(std::uint32_t CRC, const QByteArray &bytes)
{
    return UpdateCRC32(CRC, bytes.constData(), bytes.size());
}

// The 256 entries of the table.
const std::uint32_t *CRC32Table();

} // namespace xlink
