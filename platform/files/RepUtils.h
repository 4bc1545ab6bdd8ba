#pragma once

// Small stateless helpers of the report programs and the updater: the long
// Russian date of report titles, the count of parts of a delimited text, the
// DOS code-page copy of a text, the CRC-32 and the size of a file, and the
// creation of every missing level of a folder path. None of them raises.

#include "platform/result.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>

namespace reportfiles {

// "5 марта 2009 г.": the day, the month's genitive name, the year and " г.".
QString DateToLongText(const QDate &date);

// 0 for an empty S, else 1 + the number of C in S (adjacent separators
// enclose an empty part, a separator at the end adds an empty last part).
std::int32_t WordCountByChar(const QString &S, QChar C);

// S (Windows-1251 bytes) converted byte by byte to the DOS code page (CP866);
// S itself is not changed.
QByteArray AnsiToOemStr(const QByteArray &S);
// The same for a text held in the program: its CP866 bytes.
QByteArray AnsiToOemStr(const QString &S);

// The file's error value of GetFileCRC32 (and the register's start value).
inline constexpr std::uint32_t kCrcFailed = 0xFFFFFFFFu;

// The CRC-32 register over the file's bytes, started at 0xFFFFFFFF and
// returned without the final inversion ("abc" gives 0xCADBBE3D); kCrcFailed
// when the file cannot be opened or mapped (an empty file included). The file
// is read through a read-only memory mapping.
std::uint32_t GetFileCRC32(const QString &FileName);

// The size of the file in bytes (low 32 bits), -1 when nothing has the name.
std::int32_t GetFileSizeByName(const QString &FileName);

// Creates every missing level of the folder path P from the first part
// outward ("/a/b": "/a", then "/a/b"; a relative path starts at its first
// part). True when every level exists afterwards; false at the first level
// that cannot be made (the levels made before it remain). A path of one part
// is taken as existing.
bool CreateDirLevels(const QString &P);

// Makes the folder of the file path (the part up to the last "/") with every
// missing level. The error names the folder and says why it cannot be made.
platform::Status MakeFolderOf(const QString &filePath);

// The number mask for a count of decimals: 1 to 5 give "#,##0.0" to
// "#,##0.00000"; any other count gives "#,##0.000000".
QString DecimalsMask(int decimals);

// S without its leading (TrimLeftSpaces) or trailing (TrimRightSpaces)
// spaces; unlike QString::trimmed, only the space character is taken off.
QString TrimLeftSpaces(const QString &S);
QString TrimRightSpaces(const QString &S);

} // namespace reportfiles
