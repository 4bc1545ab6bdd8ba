/*
 * Builds the names and contents of a report's output files: PDF and CSV names from the template's
 * base name and timestamps, dBase tables from a data source and a field layout, and CSV text from
 * a prepared document. WriteReportDbf writes dates and logicals as character fields through
 * DbfWriter, rereads the finished table, retypes those field descriptors to D and L, and writes
 * the result to the target in one piece. CsvBytes turns text items that share a band and a top
 * edge into one tab-separated line in code page 1251.
 */
#include "documents/report_outputs.h"

#include "documents/DStr_Utils.h"
#include "documents/target_scratch.h"
#include "platform/codepage.h"
#include "platform/whole_file.h"
#include "platform/files/dbf_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace documents {

namespace {

QString baseName(const QString &templateFile)
{
    // Drops the folder, then takes ".fr3" out of the name with ReplaceStr: "C:/t/bal.fr3" gives
    // "bal".
    return ReplaceStr(QFileInfo(templateFile).fileName(), QStringLiteral(".fr3"), QString());
}

QString ddmmyy(std::optional<QDate> d)
{
    // Six digits, day, month and two-digit year; empty for an absent or invalid date.
    return d && d->isValid() ? d->toString(QStringLiteral("ddMMyy")) : QString();
}

} // namespace

platform::Status MakeReportFolder(const QString &folder)
{
    // An empty folder name or an existing folder is a success with nothing done; mkpath also makes
    // missing parents.
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return {};
    if (!QDir().mkpath(folder))
        return platform::Error{1, QStringLiteral("Cannot create ") + folder};
    return {};
}

QString PdfExportName(const QString &reportsPath, const QString &templateFile, const QDateTime &now)
{
    // reportsPath is joined as given, so it must end with a separator. Without a valid time the
    // name is "bal.pdf"; with one, "bal_ddMMyyyy_HHmmss.pdf".
    if (!now.isValid())
        return reportsPath + baseName(templateFile) + QStringLiteral(".pdf");
    return reportsPath + baseName(templateFile) + QLatin1Char('_') +
           now.toString(QStringLiteral("ddMMyyyy_HHmmss")) + QStringLiteral(".pdf");
}

QString CsvFileName(const QString &templateFile, std::optional<QDate> tradeDate, const QDateTime &now)
{
    // Without a trade date the suffix starts with '-': "bal_-ddMMyyyy-HHmm.csv". No folder is
    // added.
    const QString suffix = ddmmyy(tradeDate) + QLatin1Char('-') + now.toString(QStringLiteral("ddMMyyyy")) +
                           QLatin1Char('-') + now.toString(QStringLiteral("HHmm"));
    return baseName(templateFile) + QLatin1Char('_') + suffix + QStringLiteral(".csv");
}

QString DbfFileName(const QString &prefix, std::optional<QDate> tradeDate)
{
    // The prefix followed by the six date digits, or the prefix alone without a date.
    return prefix + ddmmyy(tradeDate) + QStringLiteral(".dbf");
}

namespace {

// dBase stores a date as its eight digits "yyyymmdd" and a logical as one
// letter, exactly as character fields of those widths would: the table is
// written with such fields and their descriptors then get the letters D and L.
platform::Status markDateAndLogicalFields(QByteArray &table, const QVector<DbfLayoutField> &layout)
{
    // Descriptors start right after the 32-byte header and the type byte sits 11 bytes in, so
    // field 2's type is at 32 + 64 + 11 = 107; the size check also counts the byte after the
    // descriptors.
    constexpr int kHeader = 32, kDescriptor = 32, kTypeAt = 11;
    if (table.size() < kHeader + kDescriptor * layout.size() + 1)
        return platform::Error{1, QStringLiteral("Неверный заголовок таблицы")};
    for (int i = 0; i < layout.size(); ++i) {
        const QChar t = layout[i].Type.toUpper();
        if (t != QLatin1Char('D') && t != QLatin1Char('L'))
            continue;
        char &type = table[kHeader + kDescriptor * i + kTypeAt];
        // A field that is not 'C' means the table is laid out otherwise, so nothing is patched.
        if (type != 'C')
            return platform::Error{1, QStringLiteral("Неверный заголовок таблицы")};
        type = char(t.toLatin1());
    }
    return {};
}

} // namespace

platform::Status WriteReportDbf(const QString &path, const QVector<DbfLayoutField> &layout,
                                const reportengine::DataSource &data, const QDate &headerDate)
{
    QStringList entries;
    for (const DbfLayoutField &f : layout) {
        // Every column is checked before any file is made, so a bad layout leaves nothing behind.
        if (f.Column < 0 || f.Column >= data.ColumnCount())
            return platform::Error{1, QStringLiteral("Нет колонки %1 для поля %2").arg(f.Column).arg(f.Name)};
        const QChar t = f.Type.toUpper();
        // Entries are "name;type;size;decimals"; a date becomes an 8-character field and a logical
        // a 1-character one, retyped after writing.
        if (t == QLatin1Char('D'))
            entries << QStringLiteral("%1;C;8;0").arg(f.Name);
        else if (t == QLatin1Char('L'))
            entries << QStringLiteral("%1;C;1;0").arg(f.Name);
        else
            entries << QStringLiteral("%1;%2;%3;%4").arg(f.Name, QString(t)).arg(f.Size).arg(f.Decimals);
    }
    // the table is made in a scratch folder beside the target, marked, and
    // put in place whole
    TargetScratch scratch(path);
    if (auto st = scratch.Make(); !st)
        return platform::Error{1, QStringLiteral("Не удалось создать таблицу %1: %2").arg(path, st.error().text)};
    const QString temp = scratch.FilePath(QStringLiteral("table.dbf"));
    {
        reportfiles::DbfWriter w;
        if (auto st = w.Create(temp, entries, reportfiles::DbfVersion::DBase4, headerDate); !st)
            return st;
        for (int r = 0; r < data.RowCount(); ++r) {
            QVector<QVariant> values;
            values.reserve(layout.size());
            for (const DbfLayoutField &f : layout) {
                QVariant v = data.Value(r, f.Column);
                const QChar t = f.Type.toUpper();
                if (t == QLatin1Char('D'))
                    v = v.toDate().isValid() ? v.toDate().toString(QStringLiteral("yyyyMMdd")) : QString();
                else if (t == QLatin1Char('L'))
                    v = v.isNull() ? QStringLiteral("?") : v.toBool() ? QStringLiteral("T")
                                                                      : QStringLiteral("F");
                values << v;
            }
            if (auto st = w.Append(values); !st)
                return st;
        }
        // The writer goes out of scope after Finish, before the file is reopened.
        if (auto st = w.Finish(); !st)
            return st;
    }
    // The finished table is read back whole, patched in memory and written to the target in one
    // go.
    QFile made(temp);
    if (!made.open(QIODevice::ReadOnly))
        return platform::Error{1, QStringLiteral("Ошибка записи файла %1: %2").arg(path, made.errorString())};
    QByteArray table = made.readAll();
    made.close();
    if (auto st = markDateAndLogicalFields(table, layout); !st)
        return st;
    return platform::writeFileWhole(path, table);
}

QByteArray CsvBytes(const reportengine::Document &doc)
{
    QByteArray out;
    for (const reportengine::Page &page : doc.Pages) {
        QStringList line;
        double top = -1;
        QString band;
        // Emits the gathered cells as one tab-joined line in code page 1251 ended by CR LF; an
        // empty line emits nothing.
        const auto flush = [&] {
            if (!line.isEmpty())
                out += platform::toCp1251(line.join(QLatin1Char('\t'))) + "\r\n";
            line.clear();
        };
        for (const reportengine::PlacedItem &it : page.Items) {
            // Non-text items are skipped without ending the current line.
            if (it.Kind != reportengine::ItemKind::Text)
                continue;
            // A new line starts when the band changes or the top edge moves by more than 0.01;
            // cells keep the order of page.Items.
            if (it.BandName != band || qAbs(it.Rect.top() - top) > 0.01)
                flush();
            band = it.BandName;
            top = it.Rect.top();
            line << it.Text;
        }
        // Flushed at each page's end, so a line never spans two pages.
        flush();
    }
    return out;
}

} // namespace documents
