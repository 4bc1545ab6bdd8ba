/*
 * Computes uppercase hex MD5 digests through OpenSSL's EVP interface and builds a 12-character
 * code from three byte strings. Each part is trimmed, an empty one takes its fixed filler, and the
 * three are joined and hashed. The QString overload converts each part to code page 1251 first.
 */
#include "link/common/MD5.h"

#include "platform/codepage.h"

#include <openssl/evp.h>

namespace xlink {

const char *const kCode12Filler[3] = {"1Lamp1-doc1", "2Lamp2-doc2", "3Lamp3-doc3"};

QString MD5HexOfBuffer(const void *Buffer, std::size_t Len)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    // in pieces of at most 16384 bytes, as the digest has always been fed
    const auto *p = static_cast<const unsigned char *>(Buffer);
    std::size_t left = Len;
    while (ok && left > 0) {
        const std::size_t piece = left < 16384 ? left : 16384;
        ok = EVP_DigestUpdate(ctx, p, piece) == 1;
        p += piece;
        left -= piece;
    }
    // Any failure, or a digest other than 16 bytes, ends the process through qFatal instead of
    // returning a value.
    ok = ok && EVP_DigestFinal_ex(ctx, md, &mdLen) == 1 && mdLen == 16;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        qFatal("MD5 is not available from the crypto library");
    // The 16 digest bytes become 32 uppercase hex characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), 16).toHex().toUpper());
}

QString MD5HexOfString(const QByteArray &S)
{
    return MD5HexOfBuffer(S.constData(), std::size_t(S.size()));
}

QByteArray TrimBytes(const QByteArray &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // Space and every control byte (0x20 and below) are cut from both ends.
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.mid(b, e - b);
}

QString MakeCode12(const QByteArray &A, const QByteArray &B, const QByteArray &C)
{
    const QByteArray in[3] = {A, B, C};
    QByteArray s;
    for (int i = 0; i < 3; ++i) {
        const QByteArray t = TrimBytes(in[i]);
        s += t.isEmpty() ? QByteArray(kCode12Filler[i]) : t;
    }
    // Characters 2 to 13 of the 32-character hex digest are kept; the first is skipped.
    return MD5HexOfString(s).mid(1, 12);
}

QString MakeCode12(const QString &A, const QString &B, const QString &C)
{
    return MakeCode12(platform::toCp1251(A), platform::toCp1251(B), platform::toCp1251(C));
}

} // namespace xlink
