/*
 * Holds the window-free rules of the collateral screens. These cover key and amount parsing for
 * section transfers, the guarantee-collateral recompute and the checks built on it, and the text
 * of the for_trader statements for depositors. They also cover the choice of a transfer order's
 * money account and the traders' limits dBase file. GoValidate builds on GoRecompute, and
 * ReadTraderLimitDbf reads back the field names that WriteTraderLimitDbf writes.
 */
#include "market/collateral/collateral_logic.h"

#include "platform/codepage.h"
#include "platform/dbf_file.h"
#include "workstation/GlobalData.h"

#include <cmath>

namespace market {

using namespace workstation;

// For example '5' stays '5', ',' and 'ю' both become '.', and 'x' gives a null QChar that the
// caller can test with isNull.
QChar SectionAmountKey(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c;
    static const QString points = QStringLiteral(",.<>бюБЮ");
    return points.contains(c) ? QLatin1Char('.') : QChar();
}

QString StripGroupSeparators(QString text)
{
    // U+00A0 is the no-break space; both separators are removed anywhere in the text, so "1 234,5"
    // becomes "1234,5".
    text.remove(QChar(0x00A0));
    text.remove(QLatin1Char(' '));
    return text;
}

bool ParseSectionAmount(const QString &text, double &value)
{
    bool ok = false;
    value = QString(text).trimmed().toDouble(&ok); // toDouble reads '.' whatever the locale
    return ok && std::isfinite(value);
}

bool TransferAmount(const QString &text, int32_t &value)
{
    // At most ten digits keeps toLongLong within qint64, and the explicit bound then rejects
    // anything above INT32_MAX: "2147483648" fails while "2147483647" passes. An empty text, a
    // sign or a point fails too, while "0" passes.
    if (text.isEmpty() || text.size() > 10)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const qint64 v = text.toLongLong();
    if (v > 2147483647)
        return false;
    value = int32_t(v);
    return true;
}

// ---- guarantee collateral ---------------------------------------------------------------

GoChange GoRecompute(const GoFigures &f, double amount)
{
    GoChange g;
    // Roubles to block are the required roubles less the currency amount at the unit rate, never
    // below zero; e.g. Col[2]=100000, Col[6]=90 and amount 1000 give 100000-90000=10000.
    g.Roubles = std::max(0.0, f.Col[2] - f.Col[6] * amount);
    // Changes are measured against what is blocked now, and each collateral shrinks by its change.
    // With Col[0]=4000 the rouble change is 6000, and Col[4]=5000 then leaves -1000, which
    // GoValidate rejects.
    g.RoubleChange = g.Roubles - f.Col[0];
    g.CurrencyChange = amount - f.Col[1];
    g.RoubleCollateral = f.Col[4] - g.RoubleChange;
    g.CurrencyCollateral = f.Col[5] - g.CurrencyChange;
    // The amount must equal itself truncated to a multiple of GoLot: 3000 passes, while 2500 fails
    // because trunc(2.5)*1000 is 2000.
    g.WholeLots = amount == std::trunc(amount / GoLot) * GoLot;
    return g;
}

GoCheck GoValidate(const GoFigures &f, double amount)
{
    const GoChange g = GoRecompute(f, amount);
    // The order of checks decides which message is shown when several fail: lots first, then
    // collateral, then the bound.
    if (!g.WholeLots)
        return GoCheck::NotLots;
    if (g.RoubleCollateral < 0 || g.CurrencyCollateral < 0)
        return GoCheck::NoCollateral;
    // Col[1] plus the change equals the amount itself, so this compares the entered currency
    // amount with Col[3].
    if (f.Col[1] + g.CurrencyChange > f.Col[3])
        return GoCheck::AboveBound;
    return GoCheck::Ok;
}

QString GoCheckText(GoCheck check)
{
    switch (check) {
    case GoCheck::NotLots: return QStringLiteral("Необхидимо ввести значение кратное лоту");
    case GoCheck::NoCollateral: return QStringLiteral("Недостаточно обеспечения");
    case GoCheck::AboveBound:
        return QStringLiteral("Введенная сумма гарантийного обеспечения не может быть больше расчетной");
    case GoCheck::Ok: break;
    }
    return {};
}

QString GoStateText(int32_t state)
{
    // Any state other than -1 and 0 gives an empty text, which lets the dialog open; a default
    // GoFigures has state 1.
    if (state == -1)
        return QStringLiteral("Невозможна корректировка гарантийного обеспечения, т.к. закрыты торги по бумаге");
    if (state == 0)
        return QStringLiteral("Невозможна корректировка гарантийного обеспечения, т.к. есть активные заявки");
    return {};
}

// ---- depositors -------------------------------------------------------------------------

QString DepoToggleStatement(int32_t depositor, int32_t statusCode)
{
    // Active maps to 'n' and inactive to 'j', the reverse of the current state; any other code
    // keeps the blank. The second for_trader argument is 1 here, 2 for assign and 3 for release.
    char status = ' ';
    if (statusCode == dsActive)
        status = 'n';
    else if (statusCode == dsInactive)
        status = 'j';
    return QStringLiteral("execute procedure for_trader(%1,1,\"%2\",0)").arg(depositor).arg(QLatin1Char(status));
}

QString DepoAssignStatement(int32_t depositor, char status, int32_t trader)
{
    // Any status other than 'n' is sent as 'j'.
    const char s = status == 'n' ? 'n' : 'j';
    return QStringLiteral("execute procedure for_trader(%1,2,\"%2\",%3)").arg(depositor).arg(QLatin1Char(s)).arg(trader);
}

QString DepoReleaseStatement(int32_t depositor, char status)
{
    const char s = status == 'n' ? 'n' : 'j';
    // Release passes SQL null in the trader position.
    return QStringLiteral("execute procedure for_trader(%1,3,\"%2\",null)").arg(depositor).arg(QLatin1Char(s));
}

// ---- transfer order ---------------------------------------------------------------------

QString TransferAccount(int32_t sector)
{
    QString depo, trade;
    DefaultAccounts(sector, depo, trade);
    // The sector's default trade account wins when it is not blank, trimmed and cut to 12
    // characters.
    if (!trade.trimmed().isEmpty())
        return trade.trimmed().left(12);
    const int32_t market = MarketOfSector(sector);
    // A sector whose market is negative or outside the session's account slots gets an empty
    // account, the same result as when no account qualifies.
    if (market < 0 || market >= SectorSlots)
        return {};
    // usable: an account in use ("J", "A") or the market's currency account (blank)
    for (const TMoneyAccountRec &a : WsSession.MoneyAccounts[size_t(market)]) {
        const QString s = a.Status.trimmed();
        // The first account in table order wins if it has a non-blank number and a blank, "J" or
        // "A" status.
        if (!a.Number.trimmed().isEmpty() && (s.isEmpty() || s == QLatin1String("J") || s == QLatin1String("A")))
            return a.Number.trimmed().left(12);
    }
    return {};
}

// ---- traders' limits file -------------------------------------------------------------

namespace {

platform::Error fileError(const QString &text) { return platform::Error{1, text}; }

} // namespace

platform::Status WriteTraderLimitDbf(const QString &path, const std::vector<TraderLimitRow> &rows)
{
    // Every key is checked before the file is opened, so one key outside 0..9999 writes nothing,
    // not even the rows before it.
    for (const TraderLimitRow &r : rows)
        if (r.Id > TraderLimitIdMax || r.Id < 0)
            return fileError(QStringLiteral("Ключ трейдера %1 не помещается в поле id (N 4). Файл не записан.")
                                 .arg(r.Id));
    return platform::WriteDbfFile(path, [&](DBFHandle h) {
        // The field indices 0 to 4 used by the writes below follow the order of these fields.
        bool ok = platform::AddDbfFields(h, {{"ID", FTInteger, 4, 0},
                                             {"NAM", FTString, 30, 0},
                                             {"VAL", FTDouble, 19, 2},
                                             {"ACC", FTString, 25, 0},
                                             {"ACC_ID", FTInteger, 10, 0}});
        int record = 0;
        for (const TraderLimitRow &r : rows) {
            // Once a field or a write fails, the remaining rows are skipped and the failure is
            // returned through WriteDbfFile.
            if (!ok)
                break;
            // Texts are cut to the field widths of 30 and 25 before the CP866 conversion.
            const QByteArray name = platform::toCp866(r.Name.left(30));
            const QByteArray acc = platform::toCp866(r.Acc.left(25));
            ok = DBFWriteIntegerAttribute(h, record, 0, r.Id) &&
                 DBFWriteStringAttribute(h, record, 1, name.constData()) &&
                 DBFWriteDoubleAttribute(h, record, 2, r.Val) &&
                 DBFWriteStringAttribute(h, record, 3, acc.constData()) &&
                 DBFWriteIntegerAttribute(h, record, 4, r.AccId);
            ++record;
        }
        return ok;
    });
}

platform::Result<std::vector<TraderLimitRow>> ReadTraderLimitDbf(const QString &path)
{
    auto table = platform::OpenDbfFile(path);
    if (!table)
        return table.error();
    DBFHandle h = table.value().get();
    const int id = DBFGetFieldIndex(h, "ID"), nam = DBFGetFieldIndex(h, "NAM"), val = DBFGetFieldIndex(h, "VAL"),
              acc = DBFGetFieldIndex(h, "ACC"), accId = DBFGetFieldIndex(h, "ACC_ID");
    // ID, VAL and ACC_ID are required; a file without NAM or ACC still reads, with those texts
    // left empty.
    if (id < 0 || val < 0 || accId < 0)
        return fileError(QStringLiteral("Неверный формат dbf файла!"));
    std::vector<TraderLimitRow> rows;
    for (int r = 0; r < DBFGetRecordCount(h); ++r) {
        // Deleted records are skipped, so the result can hold fewer rows than the record count.
        if (DBFIsRecordDeleted(h, r))
            continue;
        TraderLimitRow row;
        row.Id = DBFReadIntegerAttribute(h, r, id);
        if (nam >= 0)
            row.Name = platform::DbfText(h, r, nam);
        row.Val = DBFReadDoubleAttribute(h, r, val);
        if (acc >= 0)
            row.Acc = platform::DbfText(h, r, acc);
        row.AccId = DBFReadIntegerAttribute(h, r, accId);
        rows.push_back(row);
    }
    return rows;
}

} // namespace market
