#include "link/crypto/Text6.h"

namespace xlink {

QByteArray EncodeText6(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QByteArray();
    const qsizetype groups = (n + 2) / 3;
    QByteArray out(1 + 4 * groups, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    *o++ = static_cast<unsigned char>(0x40 + (groups * 3 - n));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    auto group = [&o](unsigned b0, unsigned b1, unsigned b2) {
        o[0] = static_cast<unsigned char>(0x40 | (b0 & 0x3F));
        o[1] = static_cast<unsigned char>(0x40 | (b1 & 0x3F));
        o[2] = static_cast<unsigned char>(0x40 | (b2 & 0x3F));
        o[3] = static_cast<unsigned char>(0x40 | (b0 >> 6) | ((b1 >> 6) << 2) | ((b2 >> 6) << 4));
        o += 4;
    };
    const qsizetype whole = n / 3;
    for (qsizetype g = 0; g < whole; ++g, p += 3)
        group(p[0], p[1], p[2]);
    // The last group, short of one or two bytes, as if they were zero.
    if (const qsizetype rest = n - whole * 3; rest > 0)
        group(p[0], rest > 1 ? p[1] : 0u, 0u);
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
