#include "link/common/CRC32.h"

#include <array>

namespace xlink {

namespace {

constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();
static_assert(kTable[1] == 0x77073096u && kTable[2] == 0xEE0E612Cu && kTable[255] == 0x2D02EF8Du);

} // namespace

std::uint32_t UpdateCRC32(std::uint32_t CRC, const void *Buffer, std::ptrdiff_t Len)
{
    const auto *p = static_cast<const unsigned char *>(Buffer);
    for (std::ptrdiff_t i = 0; i < Len; ++i)
        CRC = (CRC >> 8) ^ kTable[(CRC ^ p[i]) & 0xFF];
    return CRC;
}

const std::uint32_t *CRC32Table()
{
    return kTable.data();
}

} // namespace xlink
