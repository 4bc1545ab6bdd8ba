#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Single-byte Cyrillic code pages: CP866 (OEM: the wire, DBF, DOS exports) and
// Windows-1251 (ANSI: files for Windows programs, the password digest). Text
// inside the program is QString. A character that a page lacks goes through a
// best-fit table ("–" -> "-", "«" -> '"', "№" -> "N"); what has no fit
// becomes '?', never a silent drop.
namespace platform {

enum class CodePage { Cp866,
                      Cp1251 };

QByteArray encode(const QString &text, CodePage page, bool *exact = nullptr);
QString decode(const QByteArray &bytes, CodePage page);
QString decode(const char *bytes, std::size_t len, CodePage page);

inline QByteArray toCp866(const QString &s) { return encode(s, CodePage::Cp866); }
inline QByteArray toCp1251(const QString &s) { return encode(s, CodePage::Cp1251); }
inline QString fromCp866(const QByteArray &b) { return decode(b, CodePage::Cp866); }
inline QString fromCp1251(const QByteArray &b) { return decode(b, CodePage::Cp1251); }

// True when every character of text has an exact byte in the page.
bool canEncode(const QString &text, CodePage page);

// Byte-for-byte conversions between the two pages, in place or as copies.
void oemToAnsiInPlace(char *buf, std::size_t len);
void ansiToOemInPlace(char *buf, std::size_t len);
QByteArray oemToAnsi(const QByteArray &oem);
QByteArray ansiToOem(const QByteArray &ansi);

} // namespace platform
