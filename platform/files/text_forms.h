#pragma once

// The report module's text files, as pure functions from lines to bytes plus
// one helper that puts them on disk whole.
//
// Form A, "paired text files": N.doc in Windows-1251 with CR LF line ends, and
// N.txt, the same bytes converted byte by byte to the DOS code page.
// Form B, "framed DOS text": N.txt in CP866 with single-line box characters.
//
// Values in a column of width w are right-aligned (padded on the left with
// blanks); a longer value is written whole and shifts the rest of the line.

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace reportfiles {

// value right-aligned in width, never cut.
QString PadLeft(const QString &value, int width);

// One column of a table: its title lines and its width.
struct TextColumn {
    QStringList titles;
    int width = 0;
};

// Form A's table: the rule line (a run of "_" as wide as the table), then the
// title lines between "|", then one line per row "|v1|v2|...|".
QString PipeRule(const QList<TextColumn> &columns);
QStringList PipeHeader(const QList<TextColumn> &columns);
QString PipeRow(const QList<TextColumn> &columns, const QStringList &values);

// Form B's table in box characters (held as Unicode, stored as CP866): the top
// frame, the title lines, a separator, the rows and the bottom frame.
QString FrameTop(const QList<TextColumn> &columns);
QString FrameSeparator(const QList<TextColumn> &columns);
QString FrameBottom(const QList<TextColumn> &columns);
QString FrameRow(const QList<TextColumn> &columns, const QStringList &values);
QStringList FramedTable(const QList<TextColumn> &columns, const QList<QStringList> &rows);

// Lines as Windows-1251 with CR LF after each line (form A's ".doc").
QByteArray FormADocBytes(const QStringList &lines);
// The ".txt" of form A: the ".doc" bytes converted byte by byte to CP866.
QByteArray FormATxtBytes(const QByteArray &docBytes);
// Lines as CP866 with CR LF after each line (form B).
QByteArray FormBBytes(const QStringList &lines);

// Puts several files on disk together: each is written to a temporary file
// beside it, and only when all were written are they renamed into place. On
// a failure none of the named files is touched.
platform::Status WriteFilesWhole(const QList<std::pair<QString, QByteArray>> &files);

// Form A for the chosen name N (kept exactly as chosen): N + ".doc" and N + ".txt".
platform::Status WriteFormA(const QString &N, const QStringList &lines);
// Form B for the chosen name N: N + ".txt".
platform::Status WriteFormB(const QString &N, const QStringList &lines);

} // namespace reportfiles
