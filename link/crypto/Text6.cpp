#include "link/crypto/Text6.h"

namespace xlink {

QByteArray EncodeText6(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QByteArray();
    const qsizetype groups = (n + 2) / 3;
    QByteArray out;
    out.reserve(1 + 4 * groups);
    out.append(char(0x40 + (groups * 3 - n)));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype g = 0; g < groups; ++g) {
        const qsizetype i = g * 3;
        const unsigned b0 = p[i];
        const unsigned b1 = i + 1 < n ? p[i + 1] : 0;
        const unsigned b2 = i + 2 < n ? p[i + 2] : 0;
        out.append(char(0x40 | (b0 & 0x3F)));
        out.append(char(0x40 | (b1 & 0x3F)));
        out.append(char(0x40 | (b2 & 0x3F)));
        out.append(char(0x40 | (b0 >> 6) | ((b1 >> 6) << 2) | ((b2 >> 6) << 4)));
    }
    return out;
}

std::optional<QByteArray> DecodeText6(const QByteArray &text)
{
    const qsizetype t = text.size();
    if (t < 5 || (t - 1) % 4 != 0)
        return std::nullopt;
    const unsigned lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x40 || lead > 0x42)
        return std::nullopt;
    const qsizetype size = (t / 4) * 3 - (lead & 0x3F);
    QByteArray out;
    out.reserve(size);
    const auto *p = reinterpret_cast<const unsigned char *>(text.constData());
    for (qsizetype i = 1; i + 3 < t && out.size() < size; i += 4) {
        const unsigned c0 = p[i], c1 = p[i + 1], c2 = p[i + 2], c3 = p[i + 3];
        out.append(char((c0 & 0x3F) | ((c3 & 0x03) << 6)));
        if (out.size() < size)
            out.append(char((c1 & 0x3F) | ((c3 & 0x0C) << 4)));
        if (out.size() < size)
            out.append(char((c2 & 0x3F) | ((c3 & 0x30) << 2)));
    }
    return out;
}

} // namespace xlink
