/*
 * Builds the report module's text tables as lists of lines and turns lines into the bytes of forms
 * A and B. Layout follows each TextColumn's width. joinedRow lays out the title and value lines,
 * frameLine draws the box borders, and titleRows makes the header lines. FramedTable puts the
 * frame pieces together in order. crlfJoin encodes lines to a code page with CR LF.
 * WriteFilesWhole writes every file of a form to a temporary file and renames them only after all
 * the writes succeeded.
 */
#include "platform/files/text_forms.h"

#include "platform/codepage.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>
#include <vector>

namespace reportfiles {

QString PadLeft(const QString &value, int width)
{
    // PadLeft("7", 3) gives "  7", while "1234" comes back whole.
    return value.size() >= width ? value : QString(width - value.size(), QLatin1Char(' ')) + value;
}

namespace {

int titleLines(const QList<TextColumn> &columns)
{
    // The column with the most title lines sets the header's height. Shorter columns get empty
    // lines through value().
    qsizetype n = 0;
    for (const TextColumn &c : columns)
        n = std::max(n, c.titles.size());
    return int(n);
}

int tableWidth(const QList<TextColumn> &columns)
{
    // There is one bar after each column plus the opening bar. Widths 5 and 3 give 1 + 6 + 4 = 11.
    int w = 1;
    for (const TextColumn &c : columns)
        w += c.width + 1;
    return w;
}

// A frame line: left corner, runs of the line character joined by the tee, right corner.
QString frameLine(const QList<TextColumn> &columns, QChar left, QChar tee, QChar right)
{
    QString s(left);
    for (int i = 0; i < columns.size(); ++i) {
        s += QString(columns[i].width, QChar(0x2500));
        // The tee joins columns, and the right corner closes after the last one.
        s += i + 1 < columns.size() ? tee : right;
    }
    return s;
}

QString joinedRow(const QList<TextColumn> &columns, const QStringList &values, QChar bar, bool centreTitles)
{
    QString s(bar);
    for (int i = 0; i < columns.size(); ++i) {
        const QString v = values.value(i);
        if (centreTitles) {
            // For width 6 and "ab", pad is 4, split 2 and 2. For width 5 the odd space goes to the
            // right (1 and 2). A negative pad is clipped to 0, so a long title stays whole.
            const int pad = std::max<qsizetype>(0, columns[i].width - v.size());
            s += QString(pad / 2, QLatin1Char(' ')) + v + QString(pad - pad / 2, QLatin1Char(' '));
        } else {
            s += PadLeft(v, columns[i].width);
        }
        s += bar;
    }
    return s;
}

QStringList titleRows(const QList<TextColumn> &columns, QChar bar)
{
    QStringList out;
    const int n = titleLines(columns);
    for (int line = 0; line < n; ++line) {
        QStringList parts;
        for (const TextColumn &c : columns)
            parts << c.titles.value(line);
        // Title lines are centred; value rows made through PipeRow and FrameRow are right-aligned.
        out << joinedRow(columns, parts, bar, true);
    }
    return out;
}

QByteArray crlfJoin(const QStringList &lines, platform::CodePage page)
{
    QByteArray out;
    for (const QString &l : lines) {
        // Each line is encoded on its own and followed by CR LF, the last line included. No lines
        // give no bytes.
        out += platform::encode(l, page);
        out += "\r\n";
    }
    return out;
}

} // namespace

QString PipeRule(const QList<TextColumn> &columns)
{
    return QString(tableWidth(columns), QLatin1Char('_'));
}

QStringList PipeHeader(const QList<TextColumn> &columns)
{
    return titleRows(columns, QLatin1Char('|'));
}

QString PipeRow(const QList<TextColumn> &columns, const QStringList &values)
{
    return joinedRow(columns, values, QLatin1Char('|'), false);
}

QString FrameTop(const QList<TextColumn> &columns)
{
    return frameLine(columns, QChar(0x250C), QChar(0x252C), QChar(0x2510));
}

QString FrameSeparator(const QList<TextColumn> &columns)
{
    return frameLine(columns, QChar(0x251C), QChar(0x253C), QChar(0x2524));
}

QString FrameBottom(const QList<TextColumn> &columns)
{
    return frameLine(columns, QChar(0x2514), QChar(0x2534), QChar(0x2518));
}

QString FrameRow(const QList<TextColumn> &columns, const QStringList &values)
{
    return joinedRow(columns, values, QChar(0x2502), false);
}

QStringList FramedTable(const QList<TextColumn> &columns, const QList<QStringList> &rows)
{
    QStringList out;
    out << FrameTop(columns);
    // The header lines use the vertical box bar, so they line up with the frame rows.
    out << titleRows(columns, QChar(0x2502));
    out << FrameSeparator(columns);
    for (const QStringList &r : rows)
        out << FrameRow(columns, r);
    out << FrameBottom(columns);
    return out;
}

QByteArray FormADocBytes(const QStringList &lines)
{
    return crlfJoin(lines, platform::CodePage::Cp1251);
}

QByteArray FormATxtBytes(const QByteArray &docBytes)
{
    // The ".txt" is derived from the ".doc" bytes, not from the lines, so both files carry the
    // same text.
    return platform::ansiToOem(docBytes);
}

QByteArray FormBBytes(const QStringList &lines)
{
    return crlfJoin(lines, platform::CodePage::Cp866);
}

platform::Status WriteFilesWhole(const QList<std::pair<QString, QByteArray>> &files)
{
    // what would stop a rename is looked for before any file is replaced
    for (const auto &[path, bytes] : files)
        if (QFileInfo(path).isDir())
            return platform::Error{1, QStringLiteral("Ошибка записи файла %1: это папка").arg(path)};
    // The temporaries stay alive until every rename is done. An early return destroys them, and
    // auto-removal deletes the temporary files written so far.
    std::vector<std::unique_ptr<QTemporaryFile>> temps;
    for (const auto &[path, bytes] : files) {
        const QFileInfo info(path);
        // QTemporaryFile replaces "XXXXXX" with a unique suffix. The hidden name sits in the
        // target's own folder.
        auto tmp = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                                    QStringLiteral(".XXXXXX"));
        if (!tmp->open() || tmp->write(bytes) != bytes.size() || !tmp->flush() || !platform::giveTargetMode(*tmp, path))
            return platform::Error{1, QStringLiteral("Ошибка записи файла %1: %2").arg(path, tmp->errorString())};
        // Each file is closed before the rename, with its bytes already flushed.
        tmp->close();
        temps.push_back(std::move(tmp));
    }
    for (std::size_t i = 0; i < temps.size(); ++i) {
        // temps was filled in the same order as files, so index i pairs each temporary with its
        // target.
        const QString target = QFileInfo(files[qsizetype(i)].first).absoluteFilePath();
        if (std::rename(QFile::encodeName(temps[i]->fileName()).constData(), QFile::encodeName(target).constData()) !=
            0)
            return platform::Error{1, QStringLiteral("Ошибка записи файла %1").arg(target)};
        // After the rename, auto-removal is switched off so the destructor does not try to delete
        // the old temporary name.
        temps[i]->setAutoRemove(false);
    }
    return {};
}

platform::Status WriteFormA(const QString &N, const QStringList &lines)
{
    const QByteArray doc = FormADocBytes(lines);
    // The ".doc" bytes are built once and used for both files.
    return WriteFilesWhole({{N + QStringLiteral(".doc"), doc}, {N + QStringLiteral(".txt"), FormATxtBytes(doc)}});
}

platform::Status WriteFormB(const QString &N, const QStringList &lines)
{
    return WriteFilesWhole({{N + QStringLiteral(".txt"), FormBBytes(lines)}});
}

} // namespace reportfiles
