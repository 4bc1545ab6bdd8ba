/*
 * Holds the deal logic that needs no window, and it works in three parts. TStreamDealTables passes
 * each read to the stream that its callback returns at that moment. The own-deal windows keep a
 * deal with OwnDealFits, take its sides from OwnDealShownSides and build each side's row with
 * OwnDealTexts. The all-deals window picks a deal with AllDealShown and asks AllDealText for each
 * cell as the grid paints it. Both windows format prices through DealPriceText and the
 * TDealFormats flags.
 */
#include "market/deals/deal_rows.h"

#include "platform/codepage.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <cstring>

namespace market {

using namespace workstation;

namespace {

// A collateral field is one length byte followed by up to 13 text bytes. The assert ties two such
// fields to the size of Fields214, so a change to the record's layout fails to compile.
constexpr int kCollateralLen = 13;
constexpr int kCollateralField = kCollateralLen + 1;
static_assert(2 * kCollateralField == sizeof(TOwnTransRec::Fields214));

const uint8_t *collateralField(const TOwnTransRec &d, char side)
{
    // The buyer's field starts at offset 0 and the seller's at 14; any letter other than 'B'
    // selects the seller's field.
    return d.Fields214 + (side == 'B' ? 0 : kCollateralField);
}

// The market of the instrument's sector, -1 when unknown.
int32_t marketOf(const TIssueRec &issue) { return MarketOfSector(issue.SectorId); }

} // namespace

// ---- the stream's tables ----------------------------------------------------------

int TStreamDealTables::OwnDealCount() const
{
    // The stream is fetched anew on every call, so a stream made or dropped later is seen. With no
    // callback or no stream there are 0 rows, reads give false and the mark is -1.
    const TTradeStream *s = m_stream ? m_stream() : nullptr;
    return s ? s->OwnDealCount() : 0;
}

bool TStreamDealTables::GetOwnDeal(int i, TOwnTransRec &row) const
{
    const TTradeStream *s = m_stream ? m_stream() : nullptr;
    return s && s->GetOwnDeal(i, row);
}

int TStreamDealTables::OwnDealsMark() const
{
    const TTradeStream *s = m_stream ? m_stream() : nullptr;
    return s ? s->OwnDealsMark() : -1;
}

int TStreamDealTables::DealCount() const
{
    const TTradeStream *s = m_stream ? m_stream() : nullptr;
    return s ? s->DealCount() : 0;
}

bool TStreamDealTables::GetDeal(int i, TAllTransRec &row) const
{
    const TTradeStream *s = m_stream ? m_stream() : nullptr;
    return s && s->GetDeal(i, row);
}

// ---- formats ------------------------------------------------------------------------

QString TDealFormats::Price(double value, int decimals) const
{
    QString t;
    FormatNumber(PriceFixed, PriceTriads, t, decimals, value);
    return t;
}

QString TDealFormats::Volume(double value, int decimals) const
{
    QString t;
    FormatNumber(VolumeFixed, VolumeTriads, t, decimals, value);
    return t;
}

QString DealPriceText(double price, char kind, char repoState, int decimals, const TDealFormats &f)
{
    // For example, kind 'o' at 98.5 gets 4 decimals. A repo state 'p' deal at 99.9 also gets 4,
    // but the same deal at 100 gets the instrument's decimals.
    const bool four = kind == 'o' || kind == 'r' || (repoState == 'p' && price < 100);
    return f.Price(price, four ? 4 : decimals);
}

// ---- own deals ------------------------------------------------------------------------

bool OwnDealFits(TOwnDealKind kind, const TOwnTransRec &d)
{
    // The own-deals window takes every kind but 'R', whatever its repo state. An 'R' deal in a
    // state other than '+' or '-' is shown in none of the three windows.
    switch (kind) {
    case TOwnDealKind::OwnDeals:
        return d.Kind != 'R';
    case TOwnDealKind::RepoContracts:
        return d.Kind == 'R' && d.RepoState == '+';
    case TOwnDealKind::RepoRejected:
        return d.Kind == 'R' && d.RepoState == '-';
    }
    return false;
}

double OwnDealCash(const TOwnTransRec &d, char side, char issueMode)
{
    const bool buy = side == 'B';
    // For repo states 'b' and 'c', the buyer gets Value less the buy commission as a positive
    // amount and the seller gets -Value. The instrument mode plays no part here.
    if (d.RepoState == 'b' || d.RepoState == 'c')
        return buy ? d.Value - d.BuyCommission : -d.Value;
    // Worked example: Value 1000, BuyCommission 2 and SellCommission 3. For most modes the buyer
    // gets -1002 and the seller 997. For mode 'o' or 'r' the buyer gets 1002 and the seller -997.
    const double base = buy ? d.Value + d.BuyCommission : d.Value - d.SellCommission;
    const bool reverse = issueMode == 'o' || issueMode == 'r';
    // money paid out is negative: the buyer pays, except for the reverse kinds
    if (reverse)
        return buy ? base : -base;
    return buy ? -base : base;
}

QString OwnDealCollateral(const TOwnTransRec &d, char side)
{
    const uint8_t *f = collateralField(d, side);
    // The stored length is capped at 13, so a bad length byte never reads past this side's field.
    const int len = f[0] > kCollateralLen ? kCollateralLen : f[0];
    return platform::fromCp866(QByteArray(reinterpret_cast<const char *>(f + 1), len)).trimmed();
}

void SetOwnDealCollateral(TOwnTransRec &d, char side, const QByteArray &oem)
{
    auto *f = const_cast<uint8_t *>(collateralField(d, side));
    // A longer text is cut to 13 bytes; a 20-byte text is stored with length 13 and its first 13
    // bytes. The field is zeroed first, so the bytes after the text are zero.
    const int len = oem.size() < kCollateralLen ? int(oem.size()) : kCollateralLen;
    std::memset(f, 0, kCollateralField);
    f[0] = uint8_t(len);
    std::memcpy(f + 1, oem.constData(), size_t(len));
}

int OwnDealShownSides(const TOwnTransRec &d, const TIssueRec &issue, const TOwnDealSides &boxes, TShownSide out[2])
{
    const int32_t market = marketOf(issue);
    int n = 0;
    // A side is written only when its trader is shown, its box is ticked and both filters pass bit
    // 2. Buy is tried before sell, so out gets at most two entries, buy first.
    const auto side = [&](char letter, int32_t trader, bool box, int32_t client, int32_t account) {
        const int32_t shown = DealTraderShown(trader);
        if (shown > 0 && box && WsSession.ClientFilter.GetBit(client, issue.SectorId, kOwnDealsFilterBit) &&
            WsSession.AccountFilter.GetBit(account, market, kOwnDealsFilterBit))
            out[n++] = TShownSide{letter, shown};
    };
    side('B', d.BuyTrader, boxes.ShowBuys, d.BuyClient, d.BuyAccount);
    side('S', d.SellTrader, boxes.ShowSells, d.SellClient, d.SellAccount);
    return n;
}

QStringList OwnDealTexts(TOwnDealKind kind, const TOwnTransRec &d, const TIssueRec &issue, const TShownSide &s,
                         const TDealFormats &f)
{
    const bool buy = s.Side == 'B';
    const bool repo = kind != TOwnDealKind::OwnDeals;
    const int32_t market = marketOf(issue);
    QStringList t;
    // Every column starts empty, so a column the branches below skip stays blank and each enum
    // index is valid.
    for (int c = 0; c < OwnDealColumnCount; ++c)
        t << QString();
    t[odTime] = d.Time.str();

    // depositor and client by the instrument's mode and the sector's market
    if (issue.Mode == 'b') {
        t[odClient] = (buy ? d.BuyDepo : d.SellDepo).str();
    } else if (market == 4 || market == 5) {
        t[odDepo] = (buy ? d.BuyDepoText : d.SellDepoText).str();
        t[odClient] = (buy ? d.BuyComment : d.SellComment).str();
    } else {
        t[odDepo] = (buy ? d.BuyDepo : d.SellDepo).str();
        t[odClient] = (buy ? d.BuyClientCode : d.SellClientCode).str();
    }
    t[odCode] = issue.Code.str();
    SideText(s.Side, t[odSide]);
    t[odPrice] = DealPriceText(d.Price, d.Kind, d.RepoState, issue.Decimals, f);
    if (issue.Mode != 'z' && issue.SectorId != 3 && issue.SectorId != 5 && issue.YieldDays > 0 && d.RepoState != 'p')
        t[odYield] = f.Price(d.Yield, 2);
    // In the own-deals window, modes 'o' and 'r' show Value in the quantity column.
    if (!repo && (issue.Mode == 'o' || issue.Mode == 'r'))
        t[odQuantity] = f.Volume(d.Value, 0);
    else
        t[odQuantity] = f.Volume(d.Quantity, 0);
    const double cash = OwnDealCash(d, s.Side, issue.Mode);
    // A zero cash amount leaves the cell empty instead of showing 0.
    if (cash != 0)
        t[odCash] = f.Volume(cash, 2);
    t[odTrader] = QString::number(s.Trader);
    if (repo)
        t[odMode] = QStringLiteral("РЕПО");
    else
        TradeModeText(d.IssueIndex, d.Kind, d.RepoState, t[odMode]);
    t[odComment] = (buy ? d.BuyComment : d.SellComment).str();
    const int32_t account = buy ? d.BuyAccount : d.SellAccount;
    MoneyAccountText(market, account, 1, t[odAccountCode]);
    MoneyAccountText(market, account, 2, t[odAccount]);
    // Sector 27 takes its collateral from GoListText in every window. Otherwise only the REPO
    // windows show the collateral stored in the row.
    if (issue.SectorId == 27) {
        GoListText(d.IssueId, account, t[odCollateral]);
        t[odCollateral] = t[odCollateral].trimmed();
    } else if (repo) {
        t[odCollateral] = OwnDealCollateral(d, s.Side);
    }
    return t;
}

// ---- all deals -------------------------------------------------------------------------

bool AllDealShown(const TAllTransRec &d)
{
    // A deal is shown only when its instrument is active, it is not REPO or is REPO in state '+',
    // and issue filter bit 3 is set.
    if (!IsIssueActive(d.IssueIndex))
        return false;
    if (d.Kind == 'R' && d.RepoState != '+')
        return false;
    return WsSession.IssFilter.GetBit(d.IssueId, kAllDealsFilterBit);
}

QString AllDealText(const TAllTransRec &d, int column, const TDealFormats &f)
{
    const TIssueBuf *issues = IssueTable();
    if (!issues || d.IssueIndex < 0 || d.IssueIndex >= issues->Count())
        return {};
    const TIssueRec &issue = (*issues)[d.IssueIndex];
    QString t;
    switch (column) {
    case adTime:
        return d.Time.str();
    case adCode:
        return issue.Code.str();
    case adSide:
        // The side is shown only when one of the two traders is shown.
        if (DealTraderShown(d.FirstTrader) > 0 || DealTraderShown(d.SecondTrader) > 0)
            SideText(d.OwnSide, t);
        return t;
    case adQuantity:
        // Mode 'r' shows Amount with 2 decimals and mode 'o' shows Amount with 0. Every other mode
        // shows Quantity.
        if (issue.Mode == 'r')
            return f.Volume(d.Amount, 2);
        if (issue.Mode == 'o')
            return f.Volume(d.Amount, 0);
        return f.Volume(d.Quantity, 0);
    case adPrice:
        return DealPriceText(d.Price, d.Kind, d.RepoState, issue.Decimals, f);
    case adMode:
        TradeModeText(d.IssueIndex, d.Kind, d.RepoState, t);
        return t;
    case adYield:
        return d.RepoState == 'p' ? QString() : f.Price(d.Yield, 2);
    default:
        return {};
    }
}

} // namespace market
