#pragma once

// The password digest: the 12-character code that the exchange keeps for a
// user instead of the password. Whoever has it can log in: never log it,
// show it or write it to a file.

#include <QByteArray>
#include <QString>

namespace xlink {

// The built-in salt, C8 C5 05 E0 CD CB D3 C6.
QByteArray PasswordDigestSalt();

// MakeCode12(Password trimmed, UserName trimmed, salt) over Windows-1251 bytes.
QString MakePasswordDigest(const QString &Password, const QString &UserName);
QString MakePasswordDigest(const QByteArray &Password, const QByteArray &UserName);

// Whether a password or user name can be hashed as the exchange hashes it:
// every character must exist in Windows-1251. The login dialog refuses text
// that fails this test (a best-fit character would give another digest).
bool DigestTextAcceptable(const QString &text);

} // namespace xlink
