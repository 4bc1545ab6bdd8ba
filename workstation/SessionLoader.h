#pragma once

// Loading of the trader's session over the SQL relay: the trading day, the
// certificate check, the sectors, mode names and rights, the trader list,
// the off-system and bunch tables (at log-on), then at the end of the initial
// load the reference data: commissions, own limits, money accounts, the error
// catalogue, guarantee lists, REPO contracts and pairs, deponents and outside
// firms. The loaders write the process-wide tables of GlobalData.h and the
// session values below; the main window shows the boxes and menu items.
//
// Every value that travels with a statement goes as a relay parameter, never
// as text pasted into the SQL.

#include "workstation/GlobalData.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace xlink {
class TZAQConnection;
class TZAQQuery;
} // namespace xlink

namespace workstation {

class TIssueBuf;

// ---- session tables of the main window ------------------------------------------

struct TSpecialConditionRec {
    int32_t Id = 0;
    int32_t SectorId = 0;
    QString Code; // up to 30
    QString Name; // up to 60
    int32_t CalcConditionId = 0;
};

// Capacities of the session tables; rows beyond them are not kept.
constexpr int MaxTraders = 151;
constexpr int MaxConditions = 101;
constexpr int MaxOtcParts = 501;
constexpr int MaxBunchParts = 101;
constexpr int MaxAccountsPerMarket = 39;
constexpr int MaxGoLists = 21;
constexpr int MaxRepoContracts = 100;
constexpr int MaxRepoSubRecords = 100;
constexpr int MaxRepoPairs = 1000;
// The futures clients appended to a sector's deponent list (beyond the
// count the exchange reports for the sector).
constexpr int MaxExtraDeponents = 1000;
// The sector whose trading right brings the list of outside firms.
constexpr int32_t ExtFirmsSector = 26;

// A collateral row of a REPO contract.
struct TRepoSubRecord {
    int32_t Int13 = 0, Int20 = 0, Int21 = 0, Int39 = 0;
    QString Text14, Text17; // up to 12
    double Date15 = 0, Date16 = 0;
    QString Text18; // up to 30
    QChar Letter19 = ' ';
    std::array<double, 7> Float22{}; // columns 22 to 28

    // The values the order dialog names.
    int32_t CollateralId() const { return Int13; } // the collateral's instrument id
    const QString &Code() const { return Text14; }
    const QString &Name() const { return Text18; }
    double Face() const { return Float22[0]; }
    double Accrued() const { return Float22[1]; }
    double BasePrice() const { return Float22[2]; } // percent
    double Discount() const { return Float22[3]; }  // initial discount, percent
    bool EstimateAllowed() const { return Letter19 == QLatin1Char('Y'); }
};

struct TRepoContract {
    int32_t LastSub = 0; // column 1 of the last sub-record read
    int32_t Int2 = 0, Int4 = 0, Int7 = 0, Int30 = 0, Int35 = 0, Int36 = 0, Int41 = 0, Int42 = 0, Int43 = 0;
    QChar Letter3 = ' ';
    QString ListText;                // column 5, up to 12: the contract's list text
    QString Text6;                   // up to 150
    std::array<double, 5> Date8{};   // columns 8 to 12
    QString Text29, Text40;          // up to 2
    std::array<double, 4> Float31{}; // columns 31 to 34
    double Float37 = 0, Float38 = 0;
    std::array<TRepoSubRecord, MaxRepoSubRecords + 1> Sub; // numbered 1 to 100

    // The values the order dialog and the own orders window name.
    int32_t Id() const { return Int2; } // the contract's id at the exchange
    int32_t PartId() const { return Int4; }
    const QString &Code() const { return ListText; }
    const QString &Name() const { return Text6; }
    int32_t TermDays() const { return Int7; }
    double FirstLegDate() const { return Date8[3]; }
    double SecondLegDate() const { return Date8[4]; }
    int32_t InstrumentId() const { return Int30; }
    double Lot() const { return Float31[0]; } // in rubles
    double MinRate() const { return Float31[1]; }
    double MaxRate() const { return Float31[2]; }
    int32_t SectorKey() const { return Int43; }
};

struct TRepoPair {
    int32_t Int0 = 0, Int1 = 0;
    QString Code; // up to 20
    QString Name; // up to 150
    double Date4 = 0;
    QString DepoCode; // up to 20
    QString DepoName; // up to 50
    QString TsCode;   // up to 20
    QString TsName;   // up to 50
    double Date9 = 0;
    int32_t Int10 = 0;
    int32_t SectorKey = 0;

    int32_t DeponentId() const { return Int0; }
    int32_t MoneyAccountId() const { return Int1; }
};

// The values of the log-on the loaders need.
struct TSessionLogin {
    int32_t TraderId = 0;
    int32_t PartId = 0;
    QString LoginUserName;
    QString CertSerial;
    QString WorkDir; // with its trailing separator
};

enum class TSessionLoadResult {
    Loaded,
    NotTrading, // the trading system is not in the trading state
    AuthFailed, // the certificate check refused the user
    NoRights,   // no rights row (ends without a message)
};

// The user's identification on the SQL relay after the trading log-in:
// "execute procedure ConnectUser_v1(:addr, :usr, :dig)", the values as relay
// parameters. Code 1 and "Пользователь идентифицирован." on success; 0 and
// the exchange's text on a refusal. A relay error propagates.
struct TConnectUserReply {
    int32_t Code = 0;
    QString Text;
};
TConnectUserReply ConnectUser(xlink::TZAQConnection *conn, const QString &address, const QString &user,
                              const QString &digest);

// The text shown for a result (empty for Loaded and NoRights).
QString SessionLoadMessage(TSessionLoadResult r);

// The menu items the rights show (names of the main menu's items), and the
// flags the rights set.
struct TRightsMenu {
    QSet<QString> Shown;
    bool ChiefTraderMode = false;
    bool RoleFlag48 = false;
    bool OtcSector = false;
};

// The visibility rules of the rights applied to every row of rights (an item
// once shown stays shown): partId 23 shows mnToPelm, the off-system sector
// shows N65, bunchParty shows N74. marketOf gives a sector's market.
TRightsMenu RightsMenuItems(const std::vector<TPrivRec> &rights, int32_t partId, bool bunchParty,
                            const std::function<int32_t(int32_t)> &marketOf);

// Sets the process-wide number and date formats that the session works
// with, whatever the system's regional settings: "." as the decimal
// separator, "dd.mm.yyyy" as the short date.
void FixSessionFormats();

class TSessionLoader {
public:
    // conn: the connection to run on (null: the default connection).
    explicit TSessionLoader(xlink::TZAQConnection *conn = nullptr);
    ~TSessionLoader();

    TSessionLogin Login;

    // Session values.
    double SessionDate = 0;
    QString SessionStart; // "hh:mm:ss"
    QString UserFullName;
    QString FirmName;
    bool PacketLog = false; // the rights ask for the packet log
    bool ChiefTraderMode = false;
    bool RoleFlag48 = false;
    bool OtcSector = false;
    bool BunchParty = false;
    TRightsMenu Menu; // items the rights show (after LoadSession)
    std::vector<TSpecialConditionRec> SpecialConditions;
    std::vector<TRepoContract> RepoContracts; // index 1 to 100 (0 unused), as far as the rows reach
    int RepoContractCount = 0;
    std::vector<TRepoPair> RepoPairs; // index 1 to RepoPairCount (0 unused)
    int RepoPairCount = 0;
    double RepoContractsLoaded = 0, RepoPairsLoaded = 0;

    // Whether the user settings mark a trader "+" (the settings file).
    std::function<bool(int32_t traderId)> IsTraderMarked;
    // A warning box (caption "Внимание") the main window shows.
    std::function<void(const QString &text)> OnWarning;

    // The log-on part: trading day, certificate check, sectors, mode names,
    // rights, trader list, off-system tables, bunch participants, export
    // defaults, formats.
    // Stops at the first refusal. A relay error propagates as an exception.
    TSessionLoadResult LoadSession(const TSessionLogin &login);
    // The main caption: "LURA v.11.1 : <firm> ( <user> )".
    QString MainCaption() const;

    // Steps of LoadSession, each usable on its own.
    bool LoadTradingDay();
    bool CheckCertificate();
    void LoadSectors();
    void LoadModeNames();
    bool LoadRights();
    void LoadTraderList();
    void LoadOtcTables();
    void LoadBunchParts();

    // The reference data of the end of the initial load.
    // Commissions into the instruments' records; false on a relay error.
    bool LoadCommissions(TIssueBuf *issues);
    // Own limits from <login>.lim, else <login>.res, for every active instrument.
    void LoadOwnLimits(TIssueBuf *issues);
    void LoadAccounts();
    bool LoadErrorTexts();
    void LoadGoLists(const TIssueBuf *issues);
    void LoadRepoLists();
    void LoadDeponents();
    bool LoadExtFirms();
    // Messages for the participant (or for everyone).
    int MessageCount();
    // The data part of the end of the initial load, in order: commissions,
    // own limits, accounts, deponents (and the outside firms for a trader
    // of their sector), error catalogue, guarantee lists, the message
    // count (returned), REPO lists. The window steps (order dialog,
    // restored windows, menus, boxes) stay with the main window.
    int LoadReferenceData(TIssueBuf *issues);
    // Time of the instrument's last auction order; empty on any error.
    QString LastAuctionOrderTime(int32_t issueId);

private:
    xlink::TZAQQuery &query(const QString &sql, bool compressed = false);
    void warn(const QString &text);

    xlink::TZAQConnection *m_conn;
    std::unique_ptr<xlink::TZAQQuery> m_q;
};

} // namespace workstation
