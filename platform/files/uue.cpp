/*
 * Converts bytes to uuencoded lines and back. The encoder cuts the data into 45-byte slices and
 * writes each as a length character plus four characters per three bytes. The decoder reads the
 * length character, rebuilds the bytes from each group of four, and stops at a line that begins
 * with a blank or "`". Its output is collected locally and reaches dest only after every line has
 * passed.
 */
#include "platform/files/uue.h"

namespace reportfiles {

namespace {

char uuChar(int value)
{
    // A 6-bit value of 0 is written as "`" rather than a blank; 1 to 63 map to the characters 33
    // to 95.
    return value == 0 ? '`' : char(value + 32);
}

QString emptyLineText(int line)
{
    return QStringLiteral("Ошибка при декодировании файла отчета. Строка %1 пустая!").arg(line);
}

QString shortLineText(int line)
{
    return QStringLiteral(
               "Ошибка при декодировании файла отчета. Строка %1 оказалась короче, чем было заявленно в описании!")
        .arg(line);
}

QString badCharText(int line)
{
    return QStringLiteral("Ошибка при декодировании файла отчета. В строке %1 встретился запрещенный символ!").arg(line);
}

} // namespace

QStringList UUEncodeBytes(const QByteArray &data)
{
    QStringList lines;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size();
    for (qsizetype at = 0; at < n; at += kUueLineBytes) {
        // 100 bytes give lines of 45, 45 and 10 bytes.
        const int count = int(std::min<qsizetype>(kUueLineBytes, n - at));
        QByteArray line;
        line.reserve(61);
        line += uuChar(count);
        for (int i = 0; i < count; i += 3) {
            const unsigned b0 = p[at + i];
            // A short last group is padded with zero bytes. 10 bytes make 4 groups, so the line
            // has 1 + 16 characters.
            const unsigned b1 = i + 1 < count ? p[at + i + 1] : 0;
            const unsigned b2 = i + 2 < count ? p[at + i + 2] : 0;
            // The four characters take the bits 7-2 of b0, then bits 1-0 of b0 with 7-4 of b1,
            // then 3-0 of b1 with 7-6 of b2, then 5-0 of b2.
            line += uuChar(int(b0 >> 2));
            line += uuChar(int(((b0 << 4) | (b1 >> 4)) & 63));
            line += uuChar(int(((b1 << 2) | (b2 >> 6)) & 63));
            line += uuChar(int(b2 & 63));
        }
        lines << QString::fromLatin1(line);
    }
    // The closing line has a zero count, which is what stops the decoder.
    lines << QStringLiteral("`");
    return lines;
}

QStringList UUEncodeStream(QIODevice &stream)
{
    return UUEncodeBytes(stream.readAll());
}

platform::Status UUDecodeLines(const QStringList &lines, QByteArray &dest)
{
    QByteArray out;
    for (int i = 0;; ++i) {
        const int number = i + 1;
        // past the list the next line reads as a single blank: the end
        const QString line = i < lines.size() ? lines[i] : QStringLiteral(" ");
        if (line.isEmpty())
            return platform::Error{number, emptyLineText(number)};
        // A blank or "`" as the first character is a count of 0 and ends the data.
        if (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('`'))
            break;
        qsizetype pos = 0;
        int value = 0;
        const auto next = [&]() -> platform::Status {
            if (pos >= line.size())
                return platform::Error{number, shortLineText(number)};
            const char16_t c = line[pos++].unicode();
            // Only the characters 32 to 96 are allowed, and 96 ("`") reads as 0, the same as a
            // blank.
            if (c < 32 || c > 96)
                return platform::Error{number, badCharText(number)};
            value = c == 96 ? 0 : c - 32;
            return {};
        };
        if (auto st = next(); !st)
            return st;
        const int count = value;
        int c[4] = {};
        unsigned char triple[3] = {};
        // A new group of four characters is read every third byte. A count of 10 reads groups at k
        // = 0, 3, 6 and 9 and keeps 10 bytes, dropping the padding of the last group.
        for (int k = 0; k < count; ++k) {
            if (k % 3 == 0) {
                for (int &v : c) {
                    if (auto st = next(); !st)
                        return st;
                    v = value;
                }
                // The casts keep the low 8 bits. The shifted high bits of each 6-bit value fall
                // away there.
                triple[0] = static_cast<unsigned char>((c[0] << 2) + (c[1] >> 4));
                triple[1] = static_cast<unsigned char>((c[1] << 4) + (c[2] >> 2));
                triple[2] = static_cast<unsigned char>((c[2] << 6) + c[3]);
            }
            out += char(triple[k % 3]);
        }
    }
    // The bytes are appended to dest in one step, so a failure on any line leaves dest as it was.
    dest += out;
    return {};
}

} // namespace reportfiles
