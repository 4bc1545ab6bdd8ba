#pragma once

// The rows of the deal windows without a window: which sides of an own deal
// a window shows, the signed cash amount of a side, the texts of the own-deal
// columns and of the all-deals columns, and the tables the windows read
// (the trading stream's, or a test's).

#include "workstation/TradeTables.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace workstation {
class TTradeStream;
}

namespace market {

// The deal tables of the trading stream as the deal windows read them.
class TDealTables {
public:
    virtual ~TDealTables() = default;
    virtual int OwnDealCount() const = 0;
    virtual bool GetOwnDeal(int i, workstation::TOwnTransRec &row) const = 0;
    // The own-deals mark: rows from it on may have been replaced (-1 none).
    virtual int OwnDealsMark() const = 0;
    virtual int DealCount() const = 0;
    virtual bool GetDeal(int i, workstation::TAllTransRec &row) const = 0;
};

// The tables of the session's stream (none while it does not exist).
class TStreamDealTables : public TDealTables {
public:
    explicit TStreamDealTables(std::function<const workstation::TTradeStream *()> stream)
        : m_stream(std::move(stream))
    {
    }
    int OwnDealCount() const override;
    bool GetOwnDeal(int i, workstation::TOwnTransRec &row) const override;
    int OwnDealsMark() const override;
    int DealCount() const override;
    bool GetDeal(int i, workstation::TAllTransRec &row) const override;

private:
    std::function<const workstation::TTradeStream *()> m_stream;
};

// The three own-deal windows.
enum class TOwnDealKind {
    OwnDeals,      // TfrmOwn_dl: every deal but REPO
    RepoContracts, // TfrmRepoP_Trans: REPO deals in state '+'
    RepoRejected,  // TfrmRepoDec_Ord: REPO deals in state '-'
};

// The columns of the own-deal windows, in header order.
enum TOwnDealColumn {
    odTime,
    odCode,
    odSide,
    odQuantity,
    odPrice,
    odCash,
    odDepo,
    odComment,
    odTrader,
    odMode,
    odYield,
    odClient,
    odAccountCode,
    odAccount,
    odCollateral,
    OwnDealColumnCount
};

// The columns of the all-deals window.
enum TAllDealColumn { adTime,
                      adCode,
                      adSide,
                      adQuantity,
                      adPrice,
                      adMode,
                      adYield,
                      AllDealColumnCount };

// The number formats of a window's look ("Цена", "Объем, Кол-во").
struct TDealFormats {
    bool PriceFixed = false;
    bool PriceTriads = false;
    bool VolumeFixed = false;
    bool VolumeTriads = false;
    QString Price(double value, int decimals) const;
    QString Volume(double value, int decimals) const;
};

// The filter values of the own-deal windows besides the global filters.
struct TOwnDealSides {
    bool ShowBuys = true;  // "Купля"
    bool ShowSells = true; // "Продажа"
};

// Whether the deal's kind letters fit the window.
bool OwnDealFits(TOwnDealKind kind, const workstation::TOwnTransRec &d);

// The signed cash amount of one side ('B' or 'S') of an own deal for an
// instrument of that mode letter; money paid out is negative.
double OwnDealCash(const workstation::TOwnTransRec &d, char side, char issueMode);

// The side's collateral text (kept in the OEM code page), trimmed.
QString OwnDealCollateral(const workstation::TOwnTransRec &d, char side);
// Where the collateral texts sit in the row: string[13] of the buyer at 214
// and of the seller right after it (the simulated exchange writes them so).
void SetOwnDealCollateral(workstation::TOwnTransRec &d, char side, const QByteArray &oem);

struct TShownSide {
    char Side = 0;      // 'B' or 'S'
    int32_t Trader = 0; // the shown trader of that side
};

// The sides of a deal the window shows (none, one or both, buy first): the
// side's trader is shown, its box is ticked, and the client and account
// filters (window code 2) let its client and money account through. The
// instrument and kind checks are the caller's.
int OwnDealShownSides(const workstation::TOwnTransRec &d, const workstation::TIssueRec &issue,
                      const TOwnDealSides &boxes, TShownSide out[2]);

// The 15 texts of an own-deal row for one side.
QStringList OwnDealTexts(TOwnDealKind kind, const workstation::TOwnTransRec &d,
                         const workstation::TIssueRec &issue, const TShownSide &side, const TDealFormats &f);

// Whether the all-deals window lists the deal: an active instrument, not REPO
// or REPO in state '+', and instrument filter bit 3.
bool AllDealShown(const workstation::TAllTransRec &d);

// One cell of the all-deals window; empty for a column out of range or an
// instrument index outside the instrument table.
QString AllDealText(const workstation::TAllTransRec &d, int column, const TDealFormats &f);

// The price text of both windows: 4 decimals for kinds 'o' and 'r' and for
// a 'p' deal below 100, else the instrument's decimals.
QString DealPriceText(double price, char kind, char repoState, int decimals, const TDealFormats &f);

// The window code of the deal windows in the filters.
constexpr int kOwnDealsFilterBit = 2;
constexpr int kAllDealsFilterBit = 3;

} // namespace market
