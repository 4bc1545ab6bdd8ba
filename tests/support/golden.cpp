#include "support/golden.h"

#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

#include <algorithm>

namespace testsupport {

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of a line as the golden file writes it: UTF-8 when it is valid,
// else Windows-1251 (the ".doc" forms) or CP866 (the DOS forms).
QString lineText(const QByteArray &line, bool dos)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(line);
    if (!utf8.hasError())
        return text;
    return dos ? platform::fromCp866(line) : platform::fromCp1251(line);
}

// Windows-1251 keeps its letters at 0xC0 and above; CP866 keeps most of them
// (and its box characters) below: a text with many high bytes below 0xC0 is
// taken as CP866.
bool looksDos(const QByteArray &bytes)
{
    int high = 0, low = 0;
    for (char c : bytes) {
        const auto u = uchar(c);
        if (u >= 0x80)
            ++high;
        if (u >= 0x80 && u < 0xC0)
            ++low;
    }
    return high > 0 && low * 4 > high;
}

// Up to three lines that differ, with their numbers.
QString lineDiff(const QByteArray &got, const QByteArray &want)
{
    const QList<QByteArray> g = got.split('\n'), w = want.split('\n');
    const bool dos = looksDos(want);
    QString out;
    int shown = 0;
    for (qsizetype i = 0; i < std::max(g.size(), w.size()) && shown < 3; ++i) {
        const QByteArray a = i < g.size() ? g[i] : QByteArray("<no line>");
        const QByteArray b = i < w.size() ? w[i] : QByteArray("<no line>");
        if (a == b)
            continue;
        ++shown;
        out += QStringLiteral("  line %1\n    want: %2\n    got:  %3\n")
                   .arg(i + 1)
                   .arg(lineText(b, dos), lineText(a, dos));
    }
    if (g.size() != w.size())
        out += QStringLiteral("  lines: want %1, got %2\n").arg(w.size()).arg(g.size());
    return out;
}

// The bytes around the first that differs, as hex.
QString byteDiff(const QByteArray &got, const QByteArray &want)
{
    qsizetype at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 8);
    return QStringLiteral("  first difference at byte %1 (sizes: want %2, got %3)\n    want: %4\n    got:  %5\n")
        .arg(at)
        .arg(want.size())
        .arg(got.size())
        .arg(QString::fromLatin1(want.mid(from, 24).toHex(' ')), QString::fromLatin1(got.mid(from, 24).toHex(' ')));
}

} // namespace

QString goldenPath(const QString &folder, const QString &name)
{
    return qEnvironmentVariable("TARVO_SOURCE_DIR") + QStringLiteral("/tests/") + folder + QStringLiteral("/golden/") +
           name;
}

QByteArray readGolden(const QString &folder, const QString &name)
{
    return readAll(goldenPath(folder, name));
}

::testing::AssertionResult MatchesGolden(const QByteArray &bytes, const QString &folder, const QString &name)
{
    const QString path = goldenPath(folder, name);
    if (qEnvironmentVariableIsSet("TARVO_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return ::testing::AssertionFailure() << "cannot write the golden file " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    if (!QFileInfo::exists(path))
        return ::testing::AssertionFailure()
               << "missing golden file " << path.toStdString() << " (TARVO_UPDATE_GOLDEN=1 writes it)";
    const QByteArray want = readAll(path);
    if (bytes == want)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs from " << path.toStdString() << "\n"
                                         << lineDiff(bytes, want).toStdString() << byteDiff(bytes, want).toStdString()
                                         << "  (TARVO_UPDATE_GOLDEN=1 rewrites it)";
}

} // namespace testsupport
