#pragma once

// The workstation's session-wide data and the small lookups every window uses:
// the session's trader and participant, the user's rights per sector, the
// reference lists loaded over SQL, the exchange's error catalogue, the export
// settings, the per-instrument window references, and the texts and number
// formats shared by the windows. Everything lives on the window thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "link/common/kwFilters.h"
#include "workstation/TradeTables.h"

namespace workstation {

// ---- rows of the reference lists -----------------------------------------------

struct TSectorRec {
    int32_t MarketId = 0;
    int32_t SectorId = 0;
};

struct TModeNameRec {
    QString Code; // up to 2 characters
    QString Name; // up to 4 characters
};

// A depository account and a trade account that belong together.
struct TTradePair {
    QString Depo;  // up to 20 characters
    QString Trade; // up to 25 characters
};

constexpr int TradePairCount = 21;

// The user's rights in one sector.
struct TPrivRec {
    int32_t SectorId = 0;
    int32_t Role = 0;
    QString SectorName;       // up to 50 characters
    QString DefaultDepo;      // up to 20
    QString DefaultTrade;     // up to 25
    QString ShortName;        // up to 10
    uint8_t TradeRight = 0;   // nonzero: trading allowed
    uint8_t MoneyVisible = 0; // money collateral may be shown
    uint8_t SecuritiesVisible = 0;
    int32_t Category = 0; // category number of the sector's rights
    QString Text;         // up to 20, kept as the exchange sends it
    double Since = 0;     // date kept with the row
    uint8_t Flag15 = 0;
    uint8_t Flag16 = 0;
    std::array<TTradePair, TradePairCount> Pairs;
};

struct TDeponentRec {
    int32_t Id = 0;
    QString Code; // up to 12
    QString Name; // up to 60
    int32_t SectorId = 0;
    QString Status;     // one letter
    QString TypeLetter; // one letter
    QString DisplayKey; // up to 16
};

struct TMoneyAccountRec {
    int32_t Id = 0;
    QString Code; // up to 5
    QString Name; // up to 60
    int32_t MarketId = 0;
    QString Number; // up to 25
    QString Type;
    QString Status;
};

struct TPartRec {
    int32_t Id = 0;
    int32_t Number2 = 0;
    QString Name; // up to 60
};

struct TCalcConditionRec {
    int32_t Id = 0;
    int32_t SectorId = 0;
    QString Code; // up to 30
    QString Name;
    QString Sign;           // up to 2
    QChar Collateral = ' '; // first letter of the collateral kind
};

struct TTraderRec {
    int32_t Id = 0;
    QChar Mark = '-'; // '+' the trader's deals are shown (chief-trader mode)
    QString Legend;
    QString Name;
};

struct TGoListRec {
    int32_t IssueId = 0;
    int32_t EntryId = 0;
    QString Text; // up to 12
};

struct TExtFirmRec {
    int32_t Id = 0;
    QString Code;
    QString Name;
};

struct TPriceExportRec {
    QString Code;        // up to 12
    int32_t IssueId = 0; // 0 while unset
    QString FileName;    // the folder, then a name of up to 100
    QString ModeText;    // up to 12
};

struct TExportSettings {
    bool AllDeals = false;
    bool OwnDeals = false;
    bool PriceFiles = false;
    bool Totals = false;
    bool Orders = false;
    QString DealsFile;
    QString OwnDealsFile;
    QString PriceFolder;
    QString TotalsFile;
    QString OrdersFile;
};

// ---- the exchange's error catalogue ----------------------------------------------

struct TTSErrorRec {
    int32_t Code = 0;
    QString Module; // up to 10 characters
    QString Text;   // up to 120 characters
};

class TTSErrorList {
public:
    // Appends a row with the trimmed module and text, cut to 10 and 120.
    void Add(int32_t code, const QString &module, const QString &text);
    // The catalogue text of a code: codes below -999 are looked up under module
    // "mcx", below -499 under "dem"; an empty module takes any row with the
    // code. Not found: "Обратитесь к администратору! Код ошибки: <code>".
    void GetText(const QString &module, int32_t code, QString &text) const;
    void Clear() { m_rows.clear(); }
    int Count() const { return int(m_rows.size()); }
    const TTSErrorRec &operator[](int i) const { return m_rows[size_t(i)]; }

private:
    std::vector<TTSErrorRec> m_rows;
};

// ---- process-wide values -----------------------------------------------------

constexpr int SectorSlots = 41; // sectors and markets 0 to 40
constexpr int MaxQuoteWindows = 500;

// Filter bit numbers of the workstation's own code (IssFilter, per instrument id).
enum IssFilterBit {
    fbInstrumentTable = 0,
    fbOwnOrders = 1,
    fbTotalsExport = 10,
    fbOrdersExport = 11,
    fbOwnDealsExport = 12,
    fbAllDealsExport = 13,
    fbPriceFiles = 14,
    fbCharts = 15,
    fbSwapSell = 18,
    fbSwapBuy = 19,
};

// The session's values: who is logged on and for which day, the rights and
// reference lists loaded at log-on, the filters and the export settings. Set
// by the log-on and the settings windows, read by every window for the run.
struct TWsSession {
    TWsSession() { IssFilter.SetDefaultBits(xlink::kIssFilterDefaultBits); }

    int32_t TraderId = 0;
    int32_t PartId = 0;
    double SessionDate = 0;
    TTSErrorList ErrorList;
    // The global filter collections: instruments with default bits 0xFFFF3BFE
    // (every condition but 0, 10, 14 and 15), accounts and clients with all set.
    xlink::TIssFilter IssFilter;
    xlink::TAccountFilter AccountFilter;
    xlink::TClientFilter ClientFilter;
    std::vector<TPrivRec> PrivTable;
    std::vector<TSectorRec> Sectors;
    std::vector<TModeNameRec> ModeNames;
    std::array<std::vector<TDeponentRec>, SectorSlots> Deponents;
    std::array<std::vector<TMoneyAccountRec>, SectorSlots> MoneyAccounts;
    std::vector<TTraderRec> TraderList;
    std::vector<TPartRec> OtcParts;
    std::vector<TPartRec> BunchParts;
    std::vector<TCalcConditionRec> CalcConditions;
    std::vector<TGoListRec> GoLists;
    std::vector<TExtFirmRec> ExtFirms;
    std::vector<TPriceExportRec> PriceExports; // per instrument index
    TExportSettings ExportSettings;
    // The main window's trader-list mode: 0 own deals only, 1 chief trader.
    int32_t TraderListMode = 0;
};
extern TWsSession WsSession;

// The windows opened per instrument (by instrument index; null where none is
// open) and the count of open quote windows.
struct TWsWindows {
    std::vector<QPointer<QWidget>> QuoteWindows;
    std::vector<QPointer<QWidget>> OffQuoteWindows;
    std::vector<QPointer<QWidget>> GraphWindows;
    int32_t OpenQuoteWindows = 0;
};
extern TWsWindows WsWindows;

// The instrument table the lookups read: the trading stream's, registered
// by the stream when it is created (null: no instruments).
void SetIssueTable(const TIssueBuf *table);
const TIssueBuf *IssueTable();

// Sizes the per-instrument tables (price exports, window references) for the
// session's instrument count; new entries are empty.
void SizeInstrumentTables(int instrumentCount);

// WsSession and WsWindows back to fresh objects: every table and value
// empty, the filters at their defaults (end of the run, tests).
void ClearGlobalData();

// ---- instruments ------------------------------------------------------------

int FindIssueIndex(int32_t id);
// The index of the instrument. Id 0 gives 0 while the table has rows and no
// instrument has id 0. An unknown id means the client lost step with the
// server: the box "Внимание" with DesyncText() is shown, the desync handler
// runs (the main window frees the stream later and ends the program), and no
// index is returned, so no caller can use one.
std::optional<int> IssueIndex(int32_t id);
// The text shown when an instrument id is unknown.
QString DesyncText();
// Runs after the box on an unknown id in IssueIndex; set by the main window.
// Without one, start-up is aborted and the application's event loop ends.
void SetDesyncHandler(std::function<void()> handler);

int32_t FindIssueIdByCode(const QString &code);
bool IsIssueActive(int index);
bool IsIssueIdActive(int32_t id);
int32_t FirstActiveIssueOfMode(char letter);
int FindActiveIssueOfMode(char letter);
int FindIssueOfSector(int32_t sector);
int32_t SectorOfIssue(int32_t id);
// kind 0: characters 3 to 7 of the code; 1: the code; 2: the maturity date
// as a short date text. An unknown id leaves text as it was.
void IssueText(int32_t id, int kind, QString &text);
// The label of a mode letter for the instrument at index (letter 0: the
// instrument's own letter); text is left as it was for an unknown letter.
void TradeModeText(int index, char letter, char second, QString &text);
// The price file of an instrument: "<code> <mode text>.txt" inside folder
// (the working folder when empty). The folder, the user's own, stays whole:
// a relative one is taken from the working folder, and "." and ".." in it are
// resolved. The file's own name is at most 100 characters, cut before its
// ".txt". Code and mode text come from the server: separators, "..", control
// and reserved characters become "_", so the file never leaves the folder.
QString PriceFileName(const QString &folder, const QString &code, const QString &modeText);

// ---- rights and sectors -----------------------------------------------------

int32_t MarketOfSector(int32_t sector);
int PrivIndex(int32_t sector);
int32_t RoleInSector(int32_t sector);
bool SectorTradeAllowed(int32_t sector);
void SectorName(int32_t sector, QString &text);
void SectorShortName(int32_t sector, QString &text);
void DefaultAccounts(int32_t sector, QString &depo, QString &trade);
void PairedAccount(int index, const QString &depo, const QString &trade, QString &result,
                   bool wantDepo);
int32_t DealTraderShown(int32_t trader);
int32_t PartIdOf();

// ---- deponents, accounts, participants, conditions ----------------------------

void GetDeponent(int32_t sector, int i, TDeponentRec &row);
void FindDeponent(int32_t sector, int32_t id, TDeponentRec &row);
int32_t FindDeponentIdByCode(const QString &code, int32_t issueId);
void DeponentCode(int32_t id, int32_t issueId, QString &text);
QString DeponentCodeByName(const QString &name, int32_t issueId);
// Id of that deponent; 0 when none.
int32_t DeponentIdByName(const QString &name, int32_t issueId);
QString DeponentTypeByName(const QString &name, int32_t issueId);
void GetMoneyAccount(int32_t market, int i, TMoneyAccountRec &row);
void MoneyAccountText(int32_t market, int32_t accountId, int kind, QString &text);
void OtcPartName(int32_t id, QString &text);
void BunchPartName(int32_t id, QString &text);
int32_t FindBunchPartId(const QString &name);
void CalcConditionName(int32_t id, QString &text);
int32_t FindCalcConditionId(const QString &code);
void GoListText(int32_t issueId, int32_t entryId, QString &text);

// ---- texts and numbers --------------------------------------------------------

void ModeName(const QString &code, QString &text);
void SideText(char letter, QString &text);

// value with the mask "#,##0." (triads) or "0." followed by decimals times
// "0" (fixed) or "#"; separators of the process-wide format settings.
void FormatNumber(bool fixed, bool triads, QString &text, int decimals, double value);
// value rounded to digits decimals (a half to the even neighbour, on
// value x 10^digits), then in the general format with that precision and at
// least min(digits, 4) exponent digits.
void FormatRounded(int precision, int digits, QString &text, double value);
// The general format: the shortest text with at most precision significant
// digits (1 to 15), fixed while the integer digits fit the precision and the
// value is at least 0.0001 (after rounding), else "d.dddE-x" with at least
// expDigits exponent digits.
QString FloatToStrGeneral(double value, int precision, int expDigits);
// A number written with a negative exponent ("1.5E-5") as plain decimal
// text ("0.000015"); other texts are returned as they are, and "0" when the
// plain text would not read back as the same number.
void ExpToPlain(const QString &text, QString &result);

} // namespace workstation
