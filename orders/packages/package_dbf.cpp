/*
 * Writes and reads the DBF tables of the draft packages. WriteDraftDbf declares the eleven fields,
 * with the PRICE, CLIENT and VID widths taken from the layout, then writes each record in order:
 * texts as CP866 bytes cut to the field width, numbers as doubles. ReadDraftDbf finds every field
 * by name rather than by position, so a table of either layout reads back, and it skips deleted
 * records. The writer works inside the callback that platform::WriteDbfFile runs and reports
 * success through the callback's result; the reader's handle belongs to the table object it
 * opened.
 */
#include "orders/packages/package_dbf.h"

#include "platform/codepage.h"
#include "platform/dbf_file.h"

namespace orders {

namespace {

platform::Error dbfError(const QString &text) { return platform::Error{1, text}; }

// The cut applies to the encoded bytes, so width counts bytes after conversion. A best-fit
// substitute such as "..." for an ellipsis takes three of them. For example, "ABC" with width 2
// gives "AB".
QByteArray oem(const QString &s, int width) { return platform::toCp866(s).left(width); }

} // namespace

platform::Status WriteDraftDbf(const QString &path, const DraftDbfLayout &l, const std::vector<DraftDbfRecord> &records)
{
    return platform::WriteDbfFile(path, [&](DBFHandle h) {
        // This order fixes the field numbers 0 to 10 that the writes below use, so change the two
        // together.
        if (!platform::AddDbfFields(h, {{"ISIN", FTString, 12, 0},
                                        {"BS", FTString, 1, 0},
                                        {"PRICE", FTDouble, l.PriceWidth, l.PriceDecimals},
                                        {"VOL", FTDouble, 10, 0},
                                        {"SUM", FTDouble, 18, 2},
                                        {"DEPONENT", FTString, 12, 0},
                                        {"CLIENT", FTString, l.ClientWidth, 0},
                                        {"COMMENT", FTString, 20, 0},
                                        {"VID", FTString, l.VidWidth, 0},
                                        {"ACCOUNT", FTString, 20, 0},
                                        {"MD", FTString, 1, 0}}))
            return false;
        int n = 0;
        for (const DraftDbfRecord &r : records) {
            // MD always comes from the layout's mark, not from the record's Md, so every record of
            // one file carries the same mark; the second byte ends the string.
            const char md[2] = {l.Md, 0};
            // The chain stops at the first failed write and the callback returns false, leaving
            // records 0 to n-1 written.
            if (!(DBFWriteStringAttribute(h, n, 0, oem(r.Isin, 12).constData()) &&
                  DBFWriteStringAttribute(h, n, 1, oem(r.Bs, 1).constData()) &&
                  DBFWriteDoubleAttribute(h, n, 2, r.Price) && DBFWriteDoubleAttribute(h, n, 3, r.Vol) &&
                  DBFWriteDoubleAttribute(h, n, 4, r.Sum) &&
                  DBFWriteStringAttribute(h, n, 5, oem(r.Deponent, 12).constData()) &&
                  DBFWriteStringAttribute(h, n, 6, oem(r.Client, l.ClientWidth).constData()) &&
                  DBFWriteStringAttribute(h, n, 7, oem(r.Comment, 20).constData()) &&
                  DBFWriteStringAttribute(h, n, 8, oem(r.Vid, l.VidWidth).constData()) &&
                  DBFWriteStringAttribute(h, n, 9, oem(r.Account, 20).constData()) &&
                  DBFWriteStringAttribute(h, n, 10, md)))
                return false;
            ++n;
        }
        return true;
    });
}

platform::Result<std::vector<DraftDbfRecord>> ReadDraftDbf(const QString &path)
{
    auto table = platform::OpenDbfFile(path);
    if (!table)
        return table.error();
    DBFHandle h = table.value().get();
    // The position of each name here is the slot that at[] and the text and number lambdas use,
    // matching the writer's field order.
    const char *names[] = {"ISIN", "BS", "PRICE", "VOL", "SUM", "DEPONENT", "CLIENT", "COMMENT", "VID", "ACCOUNT", "MD"};
    int at[11];
    for (int i = 0; i < 11; ++i) {
        at[i] = DBFGetFieldIndex(h, names[i]);
        // A negative index means the table lacks that field, and the whole read fails naming it.
        if (at[i] < 0)
            return dbfError(QStringLiteral("Нет поля %1").arg(QString::fromLatin1(names[i])));
    }
    std::vector<DraftDbfRecord> out;
    const auto text = [&](int r, int f) { return platform::DbfText(h, r, at[f]); };
    const auto number = [&](int r, int f) { return platform::DbfNumber(h, r, at[f]); };
    for (int r = 0; r < DBFGetRecordCount(h); ++r) {
        // Deleted records are left out, so out can be shorter than the record count.
        if (DBFIsRecordDeleted(h, r))
            continue;
        DraftDbfRecord d;
        d.Isin = text(r, 0);
        d.Bs = text(r, 1);
        d.Price = number(r, 2);
        d.Vol = number(r, 3);
        d.Sum = number(r, 4);
        d.Deponent = text(r, 5);
        d.Client = text(r, 6);
        d.Comment = text(r, 7);
        d.Vid = text(r, 8);
        d.Account = text(r, 9);
        d.Md = text(r, 10);
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace orders
