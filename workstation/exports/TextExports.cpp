/*
 * Builds the comma-separated export texts from a trade stream's tables and writes them to the
 * files named in the session settings. Each text method walks one stream table (issues, orders,
 * all deals, own deals or one instrument's quote levels). It skips rows that the session's issue
 * filter excludes for that export, and joins fields with Line, which encodes each line to CP1251
 * and ends it with CR LF. Totals and orders files are always rewritten whole. Deals files can take
 * only the rows past a per-writer counter, and price files remember the paths that have already
 * failed. InstallTextExports shares one writer among the dispatcher's callbacks and the settings'
 * StartExport, and sets the current stream before every write.
 */
#include "workstation/exports/TextExports.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/whole_file.h"
#include "workstation/GlobalData.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/session_settings.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace workstation {

namespace {

// One line: every field but the last is followed by its comma.
class Line {
public:
    // An empty field still adds its comma, so every line keeps its column count: << "A" << "" <<
    // "B" gives "A,,B".
    Line &operator<<(const QString &field)
    {
        if (!m_first)
            m_text += QLatin1Char(',');
        m_text += field;
        m_first = false;
        return *this;
    }
    // Converts the whole line to CP1251 and only then appends CR LF, so no line ends with a comma.
    QByteArray bytes() const { return platform::toCp1251(m_text) + "\r\n"; }

private:
    QString m_text;
    bool m_first = true;
};

QString general(double v) { return FloatToStrGeneral(v, 15, 0); }
// Zero becomes a single space, so the column shows blank rather than 0 but still keeps its place.
QString F(double v) { return v != 0 ? general(v) : QStringLiteral(" "); }

bool generalSector(int32_t s) { return s == 3 || s == 5 || s == 18 || s == 26; }

QString P(const TIssueRec &is, double v) { return FloatToStrFixed(v, is.Precision, is.Decimals); }

// Zero gives a space. Sectors 3, 5, 18 and 26 use the general form with the instrument's Precision
// as significant digits, or 15 when Precision is not positive. Other sectors use the instrument's
// fixed format.
QString R(const TIssueRec &is, double v)
{
    if (v == 0)
        return QStringLiteral(" ");
    return generalSector(is.SectorId) ? FloatToStrGeneral(v, is.Precision > 0 ? is.Precision : 15, 0) : P(is, v);
}

QString modeText(int index, char a, char b)
{
    QString t;
    TradeModeText(index, a, b, t);
    return t;
}

// The deal price: fixed in the instrument's format, or four decimals for
// securities below par and for kinds 'o' and 'r'.
QString dealPrice(const TIssueRec &is, char kind, char second, double price)
{
    // The instrument's format is used unless the kind is 'o' or 'r', or the second flag is 'p'
    // with a price under 100. Kind 'x', flag 'p' and price 98.5 give four decimals; price 101 with
    // the same kind and flag gives P.
    if (kind != 'o' && kind != 'r' && (second != 'p' || price >= 100))
        return P(is, price);
    QString t;
    FormatNumber(true, false, t, 4, price);
    return t;
}

QString accountText(int32_t sector, int32_t account, int kind)
{
    QString t;
    MoneyAccountText(MarketOfSector(sector), account, kind, t);
    return t;
}

// In list mode 0 the session's own trader is shown at once. Any other trader must appear in
// TraderList, and the first entry with that Id decides by its '+' mark. A trader who is not listed
// is hidden.
bool traderShown(int32_t trader)
{
    if (WsSession.TraderListMode == 0 && trader == WsSession.TraderId)
        return true;
    for (const TTraderRec &t : WsSession.TraderList)
        if (t.Id == trader)
            return t.Mark == QLatin1Char('+');
    return false;
}

} // namespace

QString FloatToStrFixed(double value, int precision, int digits)
{
    // Out-of-range arguments are pulled into 1..18 significant digits and 0..18 decimals rather
    // than rejected.
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    if (!std::isfinite(value))
        return general(value);
    const double a = std::fabs(value);
    // Counts the digits before the point, with values below 1 counting as one: 1234.5 gives
    // floor(3.09)+1 = 4.
    const int intDigits = a < 1 ? 1 : int(std::floor(std::log10(a))) + 1;
    // Fixed notation cannot keep the precision here, so the general form is used: 123456 with
    // precision 5 has 6 integer digits.
    if (intDigits > precision)
        return FloatToStrGeneral(value, precision, 0);
    // rounded to the precision's significant digits, then written with the decimals
    const double r = QString::number(value, 'e', precision - 1).toDouble();
    // 12.3456 with precision 4 and 2 decimals reads back "1.235e+01" as 12.35 and prints "12.35".
    // With precision 3 and 4 decimals it prints "12.3000".
    QString t = QString::number(r, 'f', digits);
    // A small negative value that rounds to zero prints as "-0.00". The sign is dropped so that it
    // reads "0.00".
    if (t.startsWith(QLatin1Char('-')) && t.toDouble() == 0)
        t.remove(0, 1);
    // The '.' from QString::number is swapped for the user's decimal separator from the platform
    // format settings.
    return t.replace(QLatin1Char('.'), platform::formatSettings().decimalSeparator);
}

// Writes one line per issue that is active and allowed by the totals bit of the issue filter, in
// issue-table order.
QByteArray TTextExports::TotalsText() const
{
    QByteArray out;
    const TIssueBuf &issues = m_stream->Issues();
    // Today as a date number, so that maturities already past can be left blank below.
    const double today = platform::dateOf(platform::nowDateTime());
    for (int i = 0; i < issues.Count(); ++i) {
        const TIssueRec &is = issues[i];
        if (!IsIssueActive(i) || !WsSession.IssFilter.GetBit(is.IssueId, fbTotalsExport))
            continue;
        // Starts from a zeroed row, so any field GetTools leaves unset formats as zero, which R
        // and F print as blanks.
        TToolsRec t = zeroRow<TToolsRec>();
        m_stream->GetTools(i, t);
        Line l;
        // The change column is printed only when there were deals and Last differs from Close.
        // Yield is blank in sectors 5, 18 and 26.
        l << is.Code.str().trimmed() << R(is, t.Bid) << R(is, t.Offer) << R(is, t.Close) << R(is, t.Open)
          << R(is, t.Low) << R(is, t.High) << R(is, t.Average) << R(is, t.Last)
          << platform::formatFloat(QStringLiteral("#.##"), t.LastQuantity)
          << (t.ChangePrev != 0 ? P(is, t.ChangePrev) : QStringLiteral(" "))
          << (t.DealCount > 0 && t.Last - t.Close != 0 ? P(is, t.Last - t.Close) : QStringLiteral(" "))
          << R(is, t.CurrentPrice)
          << (is.SectorId == 5 || is.SectorId == 18 || is.SectorId == 26 ? QStringLiteral(" ") : R(is, t.Yield))
          << F(t.DealCount) << F(t.Quantity) << F(t.Value);
        QString maturity;
        // Maturity is printed only outside sectors 5, 16, 18 and 26 and mode 'b'. The text must
        // also parse as dd.MM.yyyy and not be earlier than today. Otherwise the empty field still
        // keeps its column.
        if (is.SectorId != 5 && is.SectorId != 16 && is.SectorId != 18 && is.SectorId != 26 && is.Mode != 'b') {
            const QString m = is.MaturityText.str().trimmed();
            const QDate d = QDate::fromString(m, QStringLiteral("dd.MM.yyyy"));
            if (d.isValid() && today <= platform::encodeDate(d.year(), d.month(), d.day()))
                maturity = platform::dateToStr(platform::encodeDate(d.year(), d.month(), d.day()));
        }
        // Issue types 3 and 5 use the nonzero accrued interest from the tools row; all other cases
        // use the issue's own Accrued. The lot size column is empty when it is zero.
        l << maturity
          << (t.AccruedInterest != 0 && (is.IssueType == 3 || is.IssueType == 5) ? F(t.AccruedInterest)
                                                                                 : F(is.Accrued))
          << modeText(i, 0, 0) << (t.LastTime.str().isEmpty() ? QStringLiteral(" ") : t.LastTime.str())
          << F(is.LowLimit) << F(is.HighLimit) << (is.LotSize != 0 ? QString::number(is.LotSize) : QString());
        out += l.bytes();
    }
    return out;
}

QByteArray TTextExports::OrdersText() const
{
    QByteArray out;
    const TIssueBuf &issues = m_stream->Issues();
    for (int i = 0; i < m_stream->OrderCount(); ++i) {
        TOrderRec r;
        // Skips orders that GetOrder refuses, that the orders bit of the filter excludes, or whose
        // issue index is not valid.
        if (!m_stream->GetOrder(i, r) || !WsSession.IssFilter.GetBit(r._is_id, fbOrdersExport) || !issues.Valid(r.idx))
            continue;
        const TIssueRec &is = issues[r.idx];
        const int32_t sector = is.SectorId;
        // The r.md test is needed because strchr also matches the terminating NUL of "adio". With
        // it, a zero md is never taken as bare.
        const bool bare = std::strchr("adio", r.md) && r.md && r._pr == 0;
        // A bare order's amount is the raw sum. Otherwise commission is taken off sells and added
        // to buys: _sm 1000 and sum_cm 5 give 995 for a sell and 1005 for a buy.
        const double amount = bare ? r._sm : (r._tp == 'S' ? r._sm - r.sum_cm : r._sm + r.sum_cm);
        Line l;
        // Any side other than 'B' prints as "S". In sector 3, trd_acc moves from the sixth column
        // to the tenth in place of the subcode. Sector 27 leaves the amount empty.
        l << is.Code.str().trimmed() << (r._tp == 'B' ? QStringLiteral("B") : QStringLiteral("S"))
          << (r._pr != 0 ? FloatToStrFixed(r._pr, 8, 5) : QString())
          << (r._rs != 0 ? QString::number(r._rs) : QString()) << r._tim.str()
          << (sector == 3 ? QString() : r.trd_acc.str()) << r._com.str() << QString::number(r._tr)
          << modeText(r.idx, r._ob, 0) << (sector == 3 ? r.trd_acc.str() : r._subkod.str())
          << (sector == 27 ? QString() : FloatToStrFixed(amount, 18, 2));
        // Sector 3 adds the hdg character, plus the subcode for hdg 'h'. Other sectors add two
        // empty fields, so all lines have the same columns.
        if (sector == 3)
            l << (r.hdg ? QString(QChar::fromLatin1(r.hdg)) : QString()) << (r.hdg == 'h' ? r._subkod.str() : QString());
        else
            l << QString() << QString();
        l << (is.Mode != 'o' && is.Mode != 'r' ? P(is, r.yield) : QString()) << accountText(sector, r._acc_id, 1)
          << accountText(sector, r._acc_id, 2);
        out += l.bytes();
    }
    return out;
}

QByteArray TTextExports::DealsText(int from) const
{
    QByteArray out;
    const TIssueBuf &issues = m_stream->Issues();
    // Starts at `from`, with a negative value taken as 0. Appending passes the count already
    // written, so only newer deals are produced.
    for (int i = std::max(0, from); i < m_stream->DealCount(); ++i) {
        TAllTransRec d;
        if (!m_stream->GetDeal(i, d) || !WsSession.IssFilter.GetBit(d.IssueId, fbAllDealsExport) || !issues.Valid(d.IssueIndex))
            continue;
        const TIssueRec &is = issues[d.IssueIndex];
        Line l;
        l << is.Code.str().trimmed() << modeText(d.IssueIndex, d.Kind, d.RepoState) << d.Time.str()
          << dealPrice(is, d.Kind, d.RepoState, d.Price)
          << (is.Mode == 'o' || is.Mode == 'r' ? general(d.Amount) : QString::number(d.Quantity));
        out += l.bytes();
    }
    return out;
}

QByteArray TTextExports::OwnDealsText(int from) const
{
    QByteArray out;
    const TIssueBuf &issues = m_stream->Issues();
    for (int i = std::max(0, from); i < m_stream->OwnDealCount(); ++i) {
        TOwnTransRec d;
        if (!m_stream->GetOwnDeal(i, d) || !WsSession.IssFilter.GetBit(d.IssueId, fbOwnDealsExport) ||
            !issues.Valid(d.IssueIndex))
            continue;
        const TIssueRec &is = issues[d.IssueIndex];
        const bool flip = is.Mode == 'o' || is.Mode == 'r';
        // Each own deal can give two lines, one per side. A side is written only when traderShown
        // passes for its trader.
        for (const char side : {'B', 'S'}) {
            const bool buy = side == 'B';
            const int32_t trader = buy ? d.BuyTrader : d.SellTrader;
            if (!traderShown(trader))
                continue;
            const QString depo = (buy ? d.BuyDepo : d.SellDepo).str();
            // In mode 'b' the depo goes into the client column and the sub column stays empty.
            // Otherwise depo fills sub and the side's client code fills client.
            const QString sub = is.Mode == 'b' ? QString() : depo;
            const QString client = is.Mode == 'b' ? depo : (buy ? d.BuyClientCode : d.SellClientCode).str();
            // Buys add their commission and sells subtract theirs. Buys are then negative unless
            // flipped, and flipping makes sells negative. Value 1000 with commission 2 gives buy
            // -1002 and sell 998; when flipped, buy 1002 and sell -998.
            double signedAmount = buy ? d.Value + d.BuyCommission : d.Value - d.SellCommission;
            if ((buy && !flip) || (!buy && flip))
                signedAmount = -signedAmount;
            const int32_t account = buy ? d.BuyAccount : d.SellAccount;
            QString go;
            // The GO list text is fetched only for sector 27; elsewhere the last column is empty.
            if (is.SectorId == 27) {
                GoListText(d.IssueId, account, go);
                go = go.trimmed();
            }
            Line l;
            // The client value is written twice, in the eighth and twelfth columns. Yield is empty
            // in sectors 3 and 5 or when YieldDays is below 1.
            l << is.Code.str().trimmed() << QString(QChar::fromLatin1(side)) << d.Time.str()
              << dealPrice(is, d.Kind, d.RepoState, d.Price) << QString::number(d.Quantity)
              << platform::formatFloat(QStringLiteral("0.00"), signedAmount) << sub << client
              << (buy ? d.BuyComment : d.SellComment).str() << QString::number(trader)
              << modeText(d.IssueIndex, d.Kind, d.RepoState) << client << QString::number(d.DealNo)
              << platform::formatFloat(QStringLiteral("0.00"), d.Value)
              << (is.SectorId == 3 || is.SectorId == 5 || is.YieldDays < 1 ? QString()
                                                                           : FloatToStrFixed(d.Yield, 8, 2))
              << accountText(is.SectorId, account, 1) << accountText(is.SectorId, account, 2) << go;
            out += l.bytes();
        }
    }
    return out;
}

QByteArray TTextExports::BookText(int index) const
{
    const TIssueBuf &issues = m_stream->Issues();
    // An invalid index gives an empty text, not even a header line.
    if (!issues.Valid(index))
        return {};
    const TIssueRec &is = issues[index];
    // The header line is the code, then the mode, each followed by a comma.
    QByteArray out = platform::toCp1251(is.Code.str().trimmed() + QLatin1Char(',') + modeText(index, 0, 0) +
                                        QLatin1Char(',')) +
                     "\r\n";
    const int32_t s = is.SectorId;
    for (int k = 0; k < m_stream->QuoteLevelCount(index); ++k) {
        TQuoteLevel q;
        // Stops at the first level the stream refuses, so no later levels are written.
        if (!m_stream->GetQuoteLevel(index, k, q))
            break;
        // A level may carry both sides: the own volumes of both count.
        double own = 0;
        if (q.BuyVolume != 0)
            own += m_stream->OwnVolumeAtPrice(index, 'B', q.Price);
        if (q.SellVolume != 0)
            own += m_stream->OwnVolumeAtPrice(index, 'S', q.Price);
        // The columns are buy volume, price, sell volume, own volume and order count, with zero
        // volumes left empty.
        QString text = (q.BuyVolume != 0 ? general(q.BuyVolume) : QString()) + QLatin1Char(',') + P(is, q.Price) +
                       QLatin1Char(',') + (q.SellVolume != 0 ? general(q.SellVolume) : QString()) +
                       QLatin1Char(',') + (own != 0 ? general(own) : QString()) + QLatin1Char(',') +
                       QString::number(q.OrderCount);
        // Sectors 1, 10 and 20 add yield and a trailing comma only when both price and YieldDays
        // are nonzero. The listed sectors add one empty field. Other sectors add yield with 8
        // digits and 2 decimals, except mode 'r', which adds nothing.
        if (s == 1 || s == 10 || s == 20) {
            if (q.Price != 0 && is.YieldDays != 0)
                text += QLatin1Char(',') + P(is, q.Yield) + QLatin1Char(',');
        } else if (s == 3 || s == 5 || s == 18 || s == 26 || s == 27 || s == 30) {
            text += QLatin1Char(',');
        } else if (is.Mode != 'r') {
            text += QLatin1Char(',') + FloatToStrFixed(q.Yield, 8, 2);
        }
        out += platform::toCp1251(text) + "\r\n";
    }
    return out;
}

namespace {

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    // An empty path means the export is off: nothing is written and the result is false.
    if (path.isEmpty())
        return false;
    const auto st = platform::writeFileWhole(path, bytes);
    if (!st.ok())
        qWarning("text export: %s", qPrintable(st.error().text));
    return st.ok();
}

} // namespace

bool TTextExports::WriteTotals() { return writeWhole(WsSession.ExportSettings.TotalsFile, TotalsText()); }

bool TTextExports::WriteOrders() { return writeWhole(WsSession.ExportSettings.OrdersFile, OrdersText()); }

// counter holds how many rows the file already has. The append path is taken only when append was
// asked for and mark is -1. Every other case rewrites from row 0.
bool TTextExports::writeRows(const QString &path, bool append, int mark, int &counter, int count,
                             QByteArray (TTextExports::*text)(int) const)
{
    if (path.isEmpty())
        return false;
    if (append && mark == -1) {
        // New rows go to the end of the file as they are.
        QFile f(path);
        // If the file cannot be opened for appending, control falls through to the full rewrite
        // below.
        if (f.open(QIODevice::Append)) {
            const QByteArray bytes = (this->*text)(counter);
            const bool ok = f.write(bytes) == bytes.size() && f.flush();
            // Moves to the count captured before the text was built, so the next append starts
            // after these rows.
            counter = count;
            return ok;
        }
    }
    // Rows changed in place (or a first write): the whole file again.
    counter = 0;
    if (!writeWhole(path, (this->*text)(0)))
        return false;
    counter = count;
    return true;
}

bool TTextExports::WriteDeals(bool append)
{
    // m_dealsCount is passed by reference, so writeRows updates the writer's own counter.
    return writeRows(WsSession.ExportSettings.DealsFile, append, m_stream->DealsMark(), m_dealsCount, m_stream->DealCount(),
                     &TTextExports::DealsText);
}

bool TTextExports::WriteOwnDeals(bool append)
{
    return writeRows(WsSession.ExportSettings.OwnDealsFile, append, m_stream->OwnDealsMark(), m_ownDealsCount,
                     m_stream->OwnDealCount(), &TTextExports::OwnDealsText);
}

bool TTextExports::WriteBookFile(int index)
{
    // The index selects a PriceExports entry; an index outside the list, or an empty FileName,
    // writes nothing.
    if (index < 0 || index >= int(WsSession.PriceExports.size()))
        return false;
    const QString path = WsSession.PriceExports[size_t(index)].FileName;
    if (path.isEmpty())
        return false;
    const QString failure = QStringLiteral("Файл котировок \"%1\" не записан: %2");
    // The folder was resolved and the server's texts made into a plain name
    // (PriceFileName): a path that still climbs out is not written.
    const platform::Status st =
        path.contains(QStringLiteral("/../")) || path.startsWith(QStringLiteral("../"))
            ? platform::Status(platform::Error{0, failure.arg(path, QStringLiteral("путь выходит из папки"))})
            : platform::writeFileWhole(path, BookText(index), failure);
    // Success clears the path from the failed set, so a later failure is reported again.
    if (st.ok()) {
        m_failedPriceFiles.remove(path);
        return true;
    }
    // Only the first failure for a path is logged and passed to OnPriceFileFailure; repeated
    // failures return false quietly.
    if (!m_failedPriceFiles.contains(path)) {
        m_failedPriceFiles.insert(path);
        qWarning("text export: %s", qPrintable(st.error().text));
        if (OnPriceFileFailure)
            OnPriceFileFailure(QStringLiteral("Файл котировок \"%1\" не записан").arg(QFileInfo(path).fileName()));
    }
    return false;
}

void AssignPriceFileNames(const QString &folder)
{
    const TIssueBuf *issues = IssueTable();
    // Stops at the smaller of the issue count and the PriceExports size. A null issue table
    // assigns nothing.
    for (int i = 0; issues && i < issues->Count() && i < int(WsSession.PriceExports.size()); ++i) {
        const TIssueRec &r = (*issues)[i];
        QString mode;
        TradeModeText(i, 0, 0, mode);
        // The code and mode texts are each cut to 12 characters before PriceFileName builds the
        // name.
        WsSession.PriceExports[size_t(i)].FileName = PriceFileName(folder, r.Code.str().trimmed().left(12), mode.left(12));
    }
}

void InstallTextExports(TStreamDispatcher &d, SessionSettings *settings)
{
    // One writer for the process: the deals counters live as long as it.
    auto x = std::make_shared<TTextExports>(nullptr);
    // Each callback looks up the dispatcher's current stream when the event fires and does nothing
    // if there is none. d is captured by reference, so the dispatcher must outlive these
    // callbacks.
    const auto run = [x, &d](auto write) {
        return [x, &d, write] {
            if (const TTradeStream *s = d.Stream()) {
                x->SetStream(s);
                write(*x);
            }
        };
    };
    d.WriteOrdersExport = run([](TTextExports &e) { e.WriteOrders(); });
    d.WriteTotalsExport = run([](TTextExports &e) { e.WriteTotals(); });
    // Data events append new deal rows, while switching an export on (below) passes false and
    // rewrites the file.
    d.WriteAllDealsExport = run([](TTextExports &e) { e.WriteDeals(true); });
    d.WriteOwnDealsExport = run([](TTextExports &e) { e.WriteOwnDeals(true); });
    x->OnPriceFileFailure = [&d](const QString &text) { d.OnStatusText(text); };
    d.WritePriceFile = [x, &d](int index) {
        if (const TTradeStream *s = d.Stream()) {
            x->SetStream(s);
            x->WriteBookFile(index);
        }
    };
    if (!settings)
        return;
    // Switching an export on writes its file at once (the deals files anew).
    settings->StartExport = [x, &d](int which) {
        const TTradeStream *s = d.Stream();
        if (!s)
            return;
        x->SetStream(s);
        // Values 0 to 3 choose all deals, own deals, orders or totals; any other value is ignored.
        switch (which) {
        case 0: x->WriteDeals(false); break;
        case 1: x->WriteOwnDeals(false); break;
        case 2: x->WriteOrders(); break;
        case 3: x->WriteTotals(); break;
        default: break;
        }
    };
}

} // namespace workstation
