#pragma once

// MD5 (RFC 1321) as upper-case hex, and the 12-character code made from
// three strings. All texts are Windows-1251 bytes; the QString forms convert
// to Windows-1251 first.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace xlink {

// 32 upper-case hex characters of the MD5 of Len bytes.
QString MD5HexOfBuffer(const void *Buffer, std::size_t Len);
QString MD5HexOfString(const QByteArray &S);

// The fillers that stand for an empty first, second and third input.
extern const char *const kCode12Filler[3];

// The 12-character code: each input trimmed (bytes up to 0x20 dropped at both
// ends), an empty one replaced by its filler, MD5 over the three joined, and
// hex characters 2 to 13 of it.
QString MakeCode12(const QByteArray &A, const QByteArray &B, const QByteArray &C);
QString MakeCode12(const QString &A, const QString &B, const QString &C);

// Drops leading and trailing bytes up to 0x20.
QByteArray TrimBytes(const QByteArray &s);

} // namespace xlink
