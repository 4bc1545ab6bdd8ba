/*
 * Small stateless helpers for reports: a long date text, a count of parts, code-page copies, a
 * file's checksum and size, folder creation, number masks and space trimming. Each function works
 * only on its arguments and the file system. CreateDirLevels uses WordCountByChar to tell a
 * one-part path from a deeper one. MakeFolderOf turns a std::filesystem error code into a readable
 * reason.
 */
#include "platform/files/RepUtils.h"

#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <filesystem>
#include <system_error>

namespace reportfiles {

namespace {

const char *const kMonthNames[12] = {"января ", "февраля ", "марта ", "апреля ", "мая ", "июня ",
                                     "июля ", "августа ", "сентября ", "октября ", "ноября ", "декабря "};

} // namespace

QString DateToLongText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    // A valid date has a month from 1 to 12, so month() - 1 indexes the table from 0 to 11. Each
    // table entry already ends in the space that comes before the year.
    return QString::number(date.day()) + QLatin1Char(' ') + QString::fromUtf8(kMonthNames[date.month() - 1]) +
           QString::number(date.year()) + QStringLiteral(" г.");
}

std::int32_t WordCountByChar(const QString &S, QChar C)
{
    if (S.isEmpty())
        return 0;
    // For "a;b;" with ';' this gives 1 + 2 = 3 parts, and the last part is empty.
    return std::int32_t(1 + S.count(C));
}

QByteArray AnsiToOemStr(const QByteArray &S)
{
    return platform::ansiToOem(S);
}

QByteArray AnsiToOemStr(const QString &S)
{
    return platform::toCp866(S);
}

std::uint32_t GetFileCRC32(const QString &FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return kCrcFailed;
    const qint64 size = f.size();
    // An empty file returns kCrcFailed here and is never mapped.
    if (size <= 0)
        return kCrcFailed;
    uchar *view = f.map(0, size);
    if (!view)
        return kCrcFailed;
    // zlib's CRC-32 is the register inverted at both ends: inverting its
    // result gives the register started at 0xFFFFFFFF without the final step
    const std::uint32_t crc = ~std::uint32_t(crc32_z(0, view, std::size_t(size)));
    // The mapping is released only after the checksum has read every byte through it.
    f.unmap(view);
    return crc;
}

std::int32_t GetFileSizeByName(const QString &FileName)
{
    if (FileName.isEmpty())
        return -1;
    // A relative name is resolved against the current folder before the check.
    const QFileInfo info(QFileInfo(FileName).absoluteFilePath());
    if (!info.exists())
        return -1;
    // A folder reports size 0, not -1.
    if (info.isDir())
        return 0;
    // Only the low 32 bits of the size are kept. A file of 0x100000010 bytes gives 16.
    return std::int32_t(std::uint32_t(quint64(info.size()) & 0xFFFFFFFFu));
}

bool CreateDirLevels(const QString &P)
{
    // "a" gives 1 and "" gives 0, so both return true without touching the disk. "a/b" gives 2.
    const std::int32_t n = WordCountByChar(P, QLatin1Char('/'));
    if (n < 2)
        return true;
    // "/a/b" splits into "", "a" and "b". The empty first part keeps the leading "/" when the
    // parts are joined again.
    const QStringList parts = P.split(QLatin1Char('/'));
    // the first part is the root of an absolute path ("" before the first "/")
    QString current = parts.first();
    for (int i = 1; i < parts.size(); ++i) {
        current += QLatin1Char('/') + parts[i];
        if (parts[i].isEmpty())
            continue; // "a//b" or a trailing "/": the same folder again
        if (QFileInfo(current).isDir())
            continue;
        // A relative level is made against the current folder. The levels made before a failure
        // stay on disk.
        if (!QDir().mkdir(current))
            return false;
    }
    return true;
}

platform::Status MakeFolderOf(const QString &filePath)
{
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    // No "/" (-1) or a single leading "/" (0) leaves nothing to make, and the call succeeds.
    if (slash <= 0)
        return {};
    const QString folder = filePath.left(slash);
    if (QFileInfo(folder).isDir())
        return {};
    std::error_code ec;
    // This makes every missing level and reports trouble through ec rather than by throwing.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
    // ec can be clear while the path is still not a folder. The reason chain below treats that
    // case as a file with the same name.
    if (!ec && QFileInfo(folder).isDir())
        return {};
    QString why;
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        why = QStringLiteral("нет прав на запись");
    else if (ec == std::errc::read_only_file_system)
        why = QStringLiteral("диск только для чтения");
    else if (ec == std::errc::not_a_directory || ec == std::errc::file_exists || !ec)
        why = QStringLiteral("на этом пути есть файл с тем же именем");
    else if (ec == std::errc::no_space_on_device)
        why = QStringLiteral("нет места на диске");
    else
        why = QString::fromLocal8Bit(ec.message().c_str());
    return platform::Error{1, QStringLiteral("Не удалось создать папку %1: %2").arg(folder, why)};
}

QString DecimalsMask(int decimals)
{
    // 2 gives "#,##0.00". Both 0 and 6 fall through to six zeros.
    if (decimals >= 1 && decimals <= 5)
        return QStringLiteral("#,##0.") + QString(decimals, QLatin1Char('0'));
    return QStringLiteral("#,##0.000000");
}

QString TrimLeftSpaces(const QString &S)
{
    qsizetype i = 0;
    // Only U+0020 is skipped; tabs and other blanks stay.
    while (i < S.size() && S[i] == QLatin1Char(' '))
        ++i;
    return S.mid(i);
}

QString TrimRightSpaces(const QString &S)
{
    qsizetype n = S.size();
    while (n > 0 && S[n - 1] == QLatin1Char(' '))
        --n;
    return S.left(n);
}

} // namespace reportfiles
