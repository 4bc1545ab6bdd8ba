/*
 * Loads a trader's session from the exchange database after log-on and keeps the results in
 * WsSession and in the loader's own fields. LoadSession runs the log-on steps in a fixed order and
 * stops at the first gate that fails: trading day, certificate, rights. Later, LoadReferenceData
 * fills commissions, limits, accounts, deponents, firms, error texts, GO lists and repo tables.
 * Almost every step reuses the single query object the loader owns: query() closes and re-prepares
 * it, so each step must finish reading before the next one starts. RightsMenuItems turns the
 * rights rows into menu item names and flags, and both LoadRights and LoadSession call it.
 */
#include "workstation/SessionLoader.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/dialogs/Psw_check.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "workstation/ErrorBoundary.h"
#include "workstation/TradeTables.h"

#include <algorithm>
#include <QDateTime>
#include <QFileInfo>

#include <optional>
#include <QRegularExpression>

namespace workstation {

namespace {

// Prefix of the window caption built by MainCaption.
const QString kProductVersion = QStringLiteral("LURA v.11.1");

// Truncates to at most n characters and leaves shorter strings unchanged; the loaders use it to
// keep each field within a fixed width.
QString cut(const QString &s, int n)
{
    return s.left(n);
}

// Raw field text with no trimming, unlike trimmed().
QString text(xlink::TZAQQuery &q, int i)
{
    return q.Field(i)->AsString();
}

QString trimmed(xlink::TZAQQuery &q, int i)
{
    return q.Field(i)->AsString().trimmed();
}

// A null field reads as 0, so callers cannot tell a null from a real zero.
int32_t integer(xlink::TZAQQuery &q, int i)
{
    return q.Field(i)->IsNull() ? 0 : q.Field(i)->AsInteger();
}

double number(xlink::TZAQQuery &q, int i)
{
    return q.Field(i)->IsNull() ? 0.0 : q.Field(i)->AsFloat();
}

// A null field or an invalid date gives 0.0, which LoadTradingDay takes to mean there is no
// trading day.
double dateTime(xlink::TZAQQuery &q, int i)
{
    if (q.Field(i)->IsNull())
        return 0;
    const QDateTime dt = q.Field(i)->AsDateTime();
    return dt.isValid() ? platform::fromQDateTime(dt) : 0.0;
}

// True only when the text begins with an uppercase 'Y'; "y", an empty field or a leading space all
// give false.
bool yes(xlink::TZAQQuery &q, int i)
{
    return q.Field(i)->AsString().startsWith(QLatin1Char('Y'));
}

// An empty string gives the default, a space unless another is passed.
QChar firstLetter(const QString &s, QChar def = QLatin1Char(' '))
{
    return s.isEmpty() ? def : s.at(0);
}

// "Surname F.M." from the three name parts; a missing part gives no letter.
QString fullName(const QString &last, const QString &first, const QString &middle)
{
    // The trailing space stays when both given names are empty. Because of the 40-character cut, a
    // very long surname can lose its initials.
    QString s = last + QLatin1Char(' ');
    if (!first.isEmpty())
        s += first.at(0) + QLatin1Char('.');
    if (!middle.isEmpty())
        s += middle.at(0) + QLatin1Char('.');
    return s.left(40);
}

// Guards every index into the per-sector arrays of size SectorSlots; a negative value or one of
// SectorSlots and above makes the caller skip the row.
bool validSlot(int32_t n)
{
    return n >= 0 && n < SectorSlots;
}

} // namespace

// Uses a query of its own rather than the loader's shared one, so it can run before any loader
// exists. Only the first reply row is read, and an empty reply returns a default-constructed
// TConnectUserReply.
TConnectUserReply ConnectUser(xlink::TZAQConnection *conn, const QString &address, const QString &user,
                              const QString &digest)
{
    xlink::TZAQQuery q;
    if (conn)
        q.SetDODConnection(conn);
    // the request carries the password code: it and its reply go signed and encrypted
    q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData;
    q.SetSQL(QStringLiteral("execute procedure ConnectUser_v1(:addr, :usr, :dig)"));
    q.ParamByName(QStringLiteral("addr")).SetAsString(address);
    q.ParamByName(QStringLiteral("usr")).SetAsString(user);
    q.ParamByName(QStringLiteral("dig")).SetAsString(digest);
    q.Open();
    TConnectUserReply r;
    if (!q.IsEmpty()) {
        r.Code = integer(q, 0);
        r.Text = trimmed(q, 1);
    }
    q.Close();
    return r;
}

// Only NotTrading and AuthFailed have a text; every other result, including NoRights and Loaded,
// gives an empty string, so callers must treat empty as "no message".
QString SessionLoadMessage(TSessionLoadResult r)
{
    switch (r) {
    case TSessionLoadResult::NotTrading:
        return QStringLiteral("Торговая система не переведена в состояние торги.");
    case TSessionLoadResult::AuthFailed:
        return QStringLiteral("Аутентификация пользователя завершилась неудачно.");
    default:
        return {};
    }
}

// Takes the union over all rights rows: items are only ever added, so a single row that qualifies
// is enough to show an item. With no marketOf callback every row counts as market 0. For example,
// a row with TradeRight in market 1 adds the twelve trade items plus N70.
TRightsMenu RightsMenuItems(const std::vector<TPrivRec> &rights, int32_t partId, bool bunchParty,
                            const std::function<int32_t(int32_t)> &marketOf)
{
    TRightsMenu m;
    auto show = [&m](std::initializer_list<const char *> names) {
        for (const char *n : names)
            m.Shown.insert(QString::fromLatin1(n));
    };
    for (const TPrivRec &r : rights) {
        // The market comes from the caller's sector-to-market callback, so the same sector can
        // change its menu if that mapping changes.
        const int32_t market = marketOf ? marketOf(r.SectorId) : 0;
        if (r.TradeRight) {
            show({"N33", "N41", "N9", "N63", "N11", "N29", "N12", "N57", "N23", "N72", "N58", "N13"});
            if (market == 1)
                show({"N70"});
        }
        if (r.MoneyVisible && market != 3)
            show({"N19", "N14"});
        if (r.SecuritiesVisible && market != 2 && market != 3 && market != 8)
            show({"N59", "N14", "N16"});
        if (r.MoneyVisible && (market == 2 || market == 8))
            show({"N15", "N14"});
        if (r.Role == 5)
            show({"N49"});
        if (r.Role == 5 || r.Role == 6 || r.Role == 47) {
            show({"N45", "N6", "N44", "N5"});
            // Set by any qualifying row and never cleared inside the loop; the three flags start
            // at whatever a default TRightsMenu holds.
            m.ChiefTraderMode = true;
        }
        if (r.Role == 3 || r.Role == 5 || r.Role == 6 || r.Role == 46 || r.Role == 47)
            show({"N5"});
        if (r.Role == 48)
            m.RoleFlag48 = true;
        if (r.SectorId == 19)
            m.OtcSector = true;
        if (r.SectorId == 3 && (r.Role == 3 || r.Role == 5)) {
            if (r.Category == 3 || r.Category == 4)
                show({"N26", "N66", "N67"});
            else if (r.Category == 5)
                show({"N26", "N67"});
        }
    }
    // These last items depend on the caller's arguments, not on the rows, and are added once after
    // the loop.
    if (partId == 23)
        show({"mnToPelm"});
    if (m.OtcSector)
        show({"N65"});
    if (bunchParty)
        show({"N74"});
    return m;
}

// Overwrites the process-wide format settings, so any parsing or formatting done afterwards uses
// '.' as both decimal and date separator.
void FixSessionFormats()
{
    platform::FormatSettings &fs = platform::formatSettings();
    fs.decimalSeparator = QLatin1Char('.');
    fs.dateSeparator = QLatin1Char('.');
    fs.shortDateFormat = QStringLiteral("dd.mm.yyyy");
}

// ---- the loader -------------------------------------------------------------------

TSessionLoader::TSessionLoader(xlink::TZAQConnection *conn) : m_conn(conn), m_q(std::make_unique<xlink::TZAQQuery>())
{
    if (m_conn)
        m_q->SetDODConnection(m_conn);
}

TSessionLoader::~TSessionLoader() = default;

// Closes whatever the previous step left open, so every reference handed out earlier now points at
// this reset object. Compression is set on each call because the option would otherwise carry over
// from the last query; the encryption options are left as they are.
xlink::TZAQQuery &TSessionLoader::query(const QString &sql, bool compressed)
{
    xlink::TZAQQuery &q = *m_q;
    q.Close();
    q.CompressionOptions = compressed ? unsigned(xlink::coCompressData) : 0u;
    q.SetSQL(sql);
    return q;
}

// Does nothing when no OnWarning handler is set.
void TSessionLoader::warn(const QString &text)
{
    if (OnWarning)
        OnWarning(text);
}

// FirmName and UserFullName are filled by LoadRights, so the caption has empty parts before a
// session loads.
QString TSessionLoader::MainCaption() const
{
    return QStringLiteral("%1 : %2 ( %3 )").arg(kProductVersion, FirmName, UserFullName);
}

// A failing gate returns at once, and the later fields keep the values from any earlier load.
// LoadRights must come before LoadTraderList (role 50 check), LoadOtcTables (OtcSector) and the
// final menu build.
TSessionLoadResult TSessionLoader::LoadSession(const TSessionLogin &login)
{
    Login = login;
    WsSession.TraderId = login.TraderId;
    WsSession.PartId = login.PartId;
    if (!LoadTradingDay())
        return TSessionLoadResult::NotTrading;
    if (!CheckCertificate())
        return TSessionLoadResult::AuthFailed;
    LoadSectors();
    LoadModeNames();
    if (!LoadRights())
        return TSessionLoadResult::NoRights;
    LoadTraderList();
    if (OtcSector)
        LoadOtcTables();
    LoadBunchParts();
    // export defaults: every switch off, files in the working folder
    WsSession.ExportSettings = TExportSettings();
    WsSession.ExportSettings.DealsFile = Login.WorkDir + QStringLiteral("trans.txt");
    WsSession.ExportSettings.OwnDealsFile = Login.WorkDir + QStringLiteral("owntr.txt");
    WsSession.ExportSettings.PriceFolder = Login.WorkDir;
    WsSession.ExportSettings.TotalsFile = Login.WorkDir + QStringLiteral("total.txt");
    WsSession.ExportSettings.OrdersFile = Login.WorkDir + QStringLiteral("order.txt");
    // Rebuilds the menu now that BunchParty is known; the pass inside LoadRights had to pass
    // false.
    Menu = RightsMenuItems(WsSession.PrivTable, Login.PartId, BunchParty, MarketOfSector);
    FixSessionFormats();
    return TSessionLoadResult::Loaded;
}

bool TSessionLoader::LoadTradingDay()
{
    // Takes only the newest sys_state row, and only if its mode is "t"; in any other case the
    // result is empty and the date stays 0.
    auto &q = query(QStringLiteral("select dat,mode,cc,today,time_beg from sys_state where  mode = \"t\" and "
                                   "id=(select max(id) from sys_state)"));
    q.Open();
    SessionDate = 0;
    SessionStart.clear();
    if (!q.IsEmpty()) {
        // Column 3 (today) is the session date. A null time_beg leaves SessionStart empty.
        SessionDate = dateTime(q, 3);
        if (!q.Field(4)->IsNull())
            SessionStart = q.Field(4)->AsDateTime().time().toString(QStringLiteral("hh:mm:ss"));
    }
    q.Close();
    workstation::WsSession.SessionDate = SessionDate;
    // False when there was no row or the date was null or invalid.
    return SessionDate != 0;
}

bool TSessionLoader::CheckCertificate()
{
    // The trader id is sent as text. Success needs a non-empty reply whose first column equals
    // Login.TraderId; any other id fails.
    auto &q = query(QStringLiteral("execute procedure uchks(:tr, :sn)"));
    q.ParamByName(QStringLiteral("tr")).SetAsString(QString::number(Login.TraderId));
    q.ParamByName(QStringLiteral("sn")).SetAsString(Login.CertSerial.trimmed());
    q.Open();
    const bool ok = !q.IsEmpty() && integer(q, 0) == Login.TraderId;
    q.Close();
    return ok;
}

void TSessionLoader::LoadSectors()
{
    // Rows with market_id 0 or below are left out.
    auto &q = query(QStringLiteral("select market_id, sector_id  from sectors where market_id > 0"));
    q.Open();
    WsSession.Sectors.clear();
    for (q.First(); !q.Eof(); q.Next())
        WsSession.Sectors.push_back({integer(q, 0), integer(q, 1)});
    q.Close();
}

void TSessionLoader::LoadModeNames()
{
    auto &q = query(QStringLiteral("execute procedure v1_get_mode_names()"));
    q.Open();
    WsSession.ModeNames.clear();
    for (q.First(); !q.Eof(); q.Next())
        WsSession.ModeNames.push_back({cut(trimmed(q, 0), 2), cut(trimmed(q, 1), 4)});
    q.Close();
}

bool TSessionLoader::LoadRights()
{
    // The flags are reset before the query, so a failed load leaves them false.
    OtcSector = BunchParty = false;
    ChiefTraderMode = false;
    auto &q = query(QStringLiteral("execute procedure v1_priv_user(:tr, :dl)"));
    q.ParamByName(QStringLiteral("tr")).SetAsInteger(Login.TraderId);
    q.ParamByName(QStringLiteral("dl")).SetAsInteger(Login.PartId);
    q.Open();
    WsSession.PrivTable.clear();
    // Only the first row's sector id is checked; an empty result or a value below 1 fails the
    // whole load and leaves PrivTable empty.
    if (q.IsEmpty() || integer(q, 0) < 1) {
        q.Close();
        return false;
    }
    // Rewinds because the check above read the current row; the loop must start from the first
    // row.
    q.First();
    // Packet logging is on only when column 3 is exactly "1" after trimming.
    PacketLog = trimmed(q, 3) == QLatin1String("1");
    UserFullName = fullName(trimmed(q, 4), trimmed(q, 5), trimmed(q, 6));
    FirmName = cut(trimmed(q, 7), 40);
    RoleFlag48 = false;
    for (; !q.Eof(); q.Next()) {
        TPrivRec r;
        r.SectorId = integer(q, 0);
        r.Role = integer(q, 8);
        r.Text = cut(trimmed(q, 9), 20);
        r.Since = dateTime(q, 10);
        r.SectorName = cut(trimmed(q, 11), 50);
        r.Category = integer(q, 12);
        r.ShortName = cut(trimmed(q, 13), 10);
        r.TradeRight = yes(q, 14);
        r.Flag15 = yes(q, 15);
        r.Flag16 = yes(q, 16);
        r.MoneyVisible = yes(q, 17);
        r.SecuritiesVisible = yes(q, 18);
        WsSession.PrivTable.push_back(r);
    }
    q.Close();
    // BunchParty is not known yet, so false is passed and only the three flags are taken from this
    // pass; LoadSession builds the menu again later.
    const TRightsMenu m = RightsMenuItems(WsSession.PrivTable, Login.PartId, false, MarketOfSector);
    ChiefTraderMode = m.ChiefTraderMode;
    RoleFlag48 = m.RoleFlag48;
    OtcSector = m.OtcSector;
    return true;
}

// Any rights row with role 50, in any sector, marks every trader. Otherwise the IsTraderMarked
// callback decides, and with no callback no trader is marked.
void TSessionLoader::LoadTraderList()
{
    WsSession.TraderListMode = 0;
    bool all = false;
    for (const TPrivRec &r : WsSession.PrivTable)
        if (r.Role == 50)
            all = true;
    auto &q = query(QStringLiteral("select distinct proxy_sys_id,legend,l_name from proxy_sys,proxy where "
                                   "proxy_sys.proxy_id=proxy.proxy_id and sys_id=1 and stat_code=\"PW\" and "
                                   "part_id=:p"));
    q.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
    q.Open();
    WsSession.TraderList.clear();
    // Stops at MaxTraders entries; further rows are dropped without a warning.
    for (q.First(); !q.Eof() && int(WsSession.TraderList.size()) < MaxTraders; q.Next()) {
        TTraderRec t;
        t.Id = integer(q, 0);
        t.Legend = cut(trimmed(q, 1), 12);
        t.Name = cut(trimmed(q, 2), 30);
        const bool marked = all || (IsTraderMarked && IsTraderMarked(t.Id));
        t.Mark = marked ? QLatin1Char('+') : QLatin1Char('-');
        // Mode becomes 1 as soon as one trader is marked and is never set back to 0 within the
        // loop.
        if (marked)
            WsSession.TraderListMode = 1;
        WsSession.TraderList.push_back(t);
    }
    q.Close();
}

// Three separate lists, each cleared, then filled only with status "IA" rows and capped.
// LoadSession calls this only when OtcSector is set; otherwise the lists keep whatever they held
// before.
void TSessionLoader::LoadOtcTables()
{
    WsSession.CalcConditions.clear();
    SpecialConditions.clear();
    WsSession.OtcParts.clear();
    {
        auto &q = query(QStringLiteral("select id,sector_id,calk_cond,full_name,sgn,obes  from calk_condition  "
                                       "where status = \"IA\"  order by sector_id,calk_cond"));
        q.Open();
        for (q.First(); !q.Eof() && int(WsSession.CalcConditions.size()) < MaxConditions; q.Next()) {
            TCalcConditionRec c;
            c.Id = integer(q, 0);
            c.SectorId = integer(q, 1);
            c.Code = cut(trimmed(q, 2), 30);
            c.Name = cut(trimmed(q, 3), 60);
            c.Sign = cut(trimmed(q, 4), 2);
            // The collateral letter is the first character of obes, or a space when that field is
            // empty.
            c.Collateral = firstLetter(trimmed(q, 5));
            WsSession.CalcConditions.push_back(c);
        }
        q.Close();
    }
    {
        auto &q = query(QStringLiteral("select id,sector_id,sp_cond,full_name, calk_id  from special_condition   "
                                       "where status = \"IA\"  order by sector_id,sp_cond"));
        q.Open();
        for (q.First(); !q.Eof() && int(SpecialConditions.size()) < MaxConditions; q.Next())
            SpecialConditions.push_back(
                {integer(q, 0), integer(q, 1), cut(trimmed(q, 2), 30), cut(trimmed(q, 3), 60), integer(q, 4)});
        q.Close();
    }
    {
        auto &q = query(QStringLiteral("select participants.part_id,partsect.sector_id,participants.part_name  "
                                       "from partsect, participants  where participants.part_id=partsect.part_id "
                                       "and partsect.sector_id=19"));
        q.Open();
        for (q.First(); !q.Eof() && int(WsSession.OtcParts.size()) < MaxOtcParts; q.Next())
            WsSession.OtcParts.push_back({integer(q, 0), integer(q, 1), cut(trimmed(q, 2), 60)});
        q.Close();
    }
}

// BunchParty becomes true only when this participant's id is among the rows read. When
// SectorTradeAllowed(3) is false, the list stays empty and the flag stays false.
void TSessionLoader::LoadBunchParts()
{
    BunchParty = false;
    WsSession.BunchParts.clear();
    if (!SectorTradeAllowed(3))
        return;
    auto &q = query(QStringLiteral("execute procedure v6_get_part_bunch()"));
    q.Open();
    // Rows beyond MaxBunchParts are not read, so a matching id past the cap does not set
    // BunchParty.
    for (q.First(); !q.Eof() && int(WsSession.BunchParts.size()) < MaxBunchParts; q.Next()) {
        const TPartRec p{integer(q, 0), integer(q, 1), cut(trimmed(q, 2), 60)};
        if (p.Id == Login.PartId)
            BunchParty = true;
        WsSession.BunchParts.push_back(p);
    }
    q.Close();
}

// ---- reference data ---------------------------------------------------------------

bool TSessionLoader::LoadCommissions(TIssueBuf *issues)
{
    // Column 0 is an index into issues. Rows outside 0..Count()-1, or all rows when issues is
    // null, are skipped but still read. On an exception the error is logged and the shared query
    // closed; rates already written before the failure remain.
    try {
        auto &q = query(QStringLiteral("execute procedure v9_get_commission (:p, :t)"), true);
        q.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
        q.ParamByName(QStringLiteral("t")).SetAsInteger(Login.TraderId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int i = integer(q, 0);
            if (!issues || i < 0 || i >= issues->Count())
                continue;
            TIssueRec &r = (*issues)[i];
            r.Commission1 = number(q, 1);
            r.Commission2 = number(q, 2);
            r.Commission3 = number(q, 3);
            r.Commission4 = number(q, 4);
        }
        q.Close();
        return true;
    } catch (const std::exception &e) {
        logError(QStringLiteral("commissions"), QString::fromUtf8(e.what()));
        m_q->Close();
        return false;
    }
}

// Looks for "<login>.lim" in the working folder and falls back to "<login>.res". When
// IsSafeLoginName rejects the name, no file is opened. Without a file every active issue gets -1
// for all three limits; inactive issues keep their old values.
void TSessionLoader::LoadOwnLimits(TIssueBuf *issues)
{
    if (!issues)
        return;
    QString path;
    if (xlink::IsSafeLoginName(Login.LoginUserName)) {
        path = Login.WorkDir + Login.LoginUserName + QStringLiteral(".lim");
        if (!QFileInfo::exists(path))
            path = Login.WorkDir + Login.LoginUserName + QStringLiteral(".res");
    }
    const bool have = !path.isEmpty() && QFileInfo::exists(path);
    std::optional<platform::IniFile> ini;
    if (have)
        ini.emplace(path);
    for (int i = 0; i < issues->Count(); ++i) {
        TIssueRec &r = (*issues)[i];
        if (!r.Active)
            continue;
        // Each issue's ini section is its IssueId in decimal.
        const QString section = QString::number(r.IssueId);
        r.OwnMinPrice = ini ? ini->readFloat(section, QStringLiteral("min"), -1) : -1;
        r.OwnMaxPrice = ini ? ini->readFloat(section, QStringLiteral("max"), -1) : -1;
        r.OwnMaxVolume = ini ? ini->readInteger(section, QStringLiteral("vol"), -1) : -1;
    }
}

// Builds one account list per market slot. The first row that belongs to this trader (proxy_id
// equal to TraderId) clears the general rows gathered so far, and any later non-own rows for that
// market are skipped. Example: on market 2 the rows general A, own B, general C leave [B]. A null
// proxy_id from the outer join never counts as own.
void TSessionLoader::LoadAccounts()
{
    auto &q = query(QStringLiteral("select a.acc_id, a.market_id, a.instr_id, a.kod, a.nam, a.typ, a.stat, pa.proxy_id "
                                   "trad, a.account  from accounts a, outer proxy_account pa  where a.acc_id = "
                                   "pa.acc_id  and  a.part_id = :p and  pa.proxy_id = :t and  pa.sector_id = 8  "
                                   "order by a.market_id "));
    q.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
    q.ParamByName(QStringLiteral("t")).SetAsInteger(Login.TraderId);
    q.Open();
    for (auto &m : WsSession.MoneyAccounts)
        m.clear();
    std::array<bool, SectorSlots> ownOnly{};
    std::array<bool, SectorSlots> warned{};
    for (q.First(); !q.Eof(); q.Next()) {
        const int32_t m = integer(q, 1);
        if (!validSlot(m))
            continue;
        auto &list = WsSession.MoneyAccounts[size_t(m)];
        const bool own = !q.Field(7)->IsNull() && integer(q, 7) == Login.TraderId;
        if (own && !ownOnly[size_t(m)]) {
            ownOnly[size_t(m)] = true;
            list.clear();
        }
        if (ownOnly[size_t(m)] && !own)
            continue;
        // A full market drops the row and warns once; the other markets go on.
        if (int(list.size()) >= MaxAccountsPerMarket) {
            if (!warned[size_t(m)]) {
                warned[size_t(m)] = true;
                warn(QStringLiteral("Слишком много счетов ! Обратитесь к Администратору Торговой Системы !"));
            }
            continue;
        }
        TMoneyAccountRec a;
        a.Id = integer(q, 0);
        a.Code = cut(trimmed(q, 3), 5);
        a.Name = cut(trimmed(q, 4), 60);
        a.MarketId = m;
        a.Number = cut(trimmed(q, 8), 25);
        a.Type = cut(trimmed(q, 5), 1);
        a.Status = QString(firstLetter(text(q, 6)));
        list.push_back(a);
    }
    q.Close();

    // Each row replaces that market's whole list with a single record holding only the account
    // number, market and a blank status. When several accounts share a market, the last row read
    // is the one kept.
    auto &v = query(QStringLiteral("select distinct account, market_id  from val_account  where part_id = :p"));
    v.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
    v.Open();
    for (v.First(); !v.Eof(); v.Next()) {
        const QString account = trimmed(v, 0);
        const int32_t m = integer(v, 1);
        if (account.isEmpty() || !validSlot(m))
            continue;
        TMoneyAccountRec a;
        a.MarketId = m;
        a.Status = QStringLiteral(" ");
        a.Number = cut(account, 25);
        WsSession.MoneyAccounts[size_t(m)] = {a};
    }
    v.Close();
}

bool TSessionLoader::LoadErrorTexts()
{
    // The list is emptied before the query, so a failure leaves it empty or only partly filled.
    if (WsSession.ErrorList.Count() > 0)
        WsSession.ErrorList.Clear();
    try {
        auto &q = query(QStringLiteral("execute procedure kw_get_tserrors (:p, :t)"), true);
        q.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
        q.ParamByName(QStringLiteral("t")).SetAsInteger(Login.TraderId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            WsSession.ErrorList.Add(integer(q, 0), text(q, 1), text(q, 2));
        q.Close();
        return true;
    } catch (const std::exception &e) {
        logError(QStringLiteral("error texts"), QString::fromUtf8(e.what()));
        m_q->Close();
        return false;
    }
}

// Calls the procedure once per issue in sector 27. The MaxGoLists cap is shared by all issues, so
// once it is reached later issues get no rows.
void TSessionLoader::LoadGoLists(const TIssueBuf *issues)
{
    WsSession.GoLists.clear();
    if (!issues)
        return;
    for (int i = 0; i < issues->Count(); ++i) {
        const TIssueRec &r = (*issues)[i];
        if (r.SectorId != 27)
            continue;
        auto &q = query(QStringLiteral("execute procedure nod_go_list_v1(:id)"));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(r.IssueId);
        q.Open();
        for (q.First(); !q.Eof() && int(WsSession.GoLists.size()) < MaxGoLists; q.Next())
            WsSession.GoLists.push_back({r.IssueId, integer(q, 0), cut(trimmed(q, 1), 12)});
        q.Close();
    }
}

void TSessionLoader::LoadRepoLists()
{
    // Record 0 only: the tables grow as far as the rows reach (numbers up to
    // 100 and 1000), not to their full capacity at every log-on.
    RepoContracts.assign(1, TRepoContract());
    RepoPairs.assign(1, TRepoPair());
    RepoContractCount = RepoPairCount = 0;
    // Both load times are stamped before the queries run, even if these fail.
    RepoContractsLoaded = RepoPairsLoaded = platform::nowDateTime();

    // The contracts query runs on a query of its own.
    xlink::TZAQQuery q;
    if (m_conn)
        q.SetDODConnection(m_conn);
    q.SetSQL(QStringLiteral("execute procedure get_repo_iss(:p)"));
    q.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
    q.Open();
    // A row carries both contract-level columns and one sub-record. Several rows with the same n
    // overwrite the contract fields, and each fills the sub-record at index sub.
    for (q.First(); !q.Eof(); q.Next()) {
        const int n = integer(q, 0);
        const int sub = integer(q, 1);
        // numbers outside 1..100 are not stored
        if (n < 1 || n > MaxRepoContracts || sub < 1 || sub > MaxRepoSubRecords)
            continue;
        // Holds the number of the last row accepted, not the largest number: rows 3 then 2 leave
        // it at 2.
        RepoContractCount = n;
        if (size_t(n) >= RepoContracts.size())
            RepoContracts.resize(size_t(n) + 1);
        TRepoContract &c = RepoContracts[size_t(n)];
        c.LastSub = sub;
        c.Int2 = integer(q, 2);
        c.Letter3 = firstLetter(text(q, 3));
        c.Int4 = integer(q, 4);
        c.ListText = cut(trimmed(q, 5), 12);
        c.Text6 = cut(trimmed(q, 6), 150);
        c.Int7 = integer(q, 7);
        for (int k = 0; k < 5; ++k)
            c.Date8[size_t(k)] = dateTime(q, 8 + k);
        c.Text29 = cut(trimmed(q, 29), 2);
        c.Int30 = integer(q, 30);
        for (int k = 0; k < 4; ++k)
            c.Float31[size_t(k)] = number(q, 31 + k);
        c.Int35 = integer(q, 35);
        c.Int36 = integer(q, 36);
        c.Float37 = number(q, 37);
        c.Float38 = number(q, 38);
        c.Text40 = cut(text(q, 40), 2);
        c.Int41 = integer(q, 41);
        c.Int42 = integer(q, 42);
        c.Int43 = integer(q, 43);
        TRepoSubRecord &s = c.Sub[size_t(sub)];
        s.Int13 = integer(q, 13);
        s.Text14 = cut(trimmed(q, 14), 12);
        s.Date15 = dateTime(q, 15);
        s.Date16 = dateTime(q, 16);
        s.Text17 = cut(trimmed(q, 17), 12);
        s.Text18 = cut(trimmed(q, 18), 30);
        s.Letter19 = firstLetter(text(q, 19));
        s.Int20 = integer(q, 20);
        s.Int21 = integer(q, 21);
        for (int k = 0; k < 7; ++k)
            s.Float22[size_t(k)] = number(q, 22 + k);
        s.Int39 = integer(q, 39);
    }
    q.Close();

    auto &p = query(QStringLiteral("execute procedure get_repo_acc(:p)"));
    p.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
    p.Open();
    // Pairs are appended after the placeholder at index 0, so pair k sits at index k, capped at
    // MaxRepoPairs.
    for (p.First(); !p.Eof() && RepoPairCount < MaxRepoPairs; p.Next()) {
        TRepoPair &r = RepoPairs.emplace_back();
        ++RepoPairCount;
        r.Int0 = integer(p, 0);
        r.Int1 = integer(p, 1);
        r.Code = cut(trimmed(p, 2), 20);
        r.Name = cut(trimmed(p, 3), 150);
        r.Date4 = dateTime(p, 4);
        r.DepoCode = cut(trimmed(p, 5), 20);
        r.DepoName = cut(trimmed(p, 6), 50);
        r.TsCode = cut(trimmed(p, 7), 20);
        r.TsName = cut(trimmed(p, 8), 50);
        r.Date9 = dateTime(p, 9);
        r.Int10 = integer(p, 10);
        r.SectorKey = integer(p, 11);
    }
    p.Close();
}

void TSessionLoader::LoadDeponents()
{
    for (auto &d : WsSession.Deponents)
        d.clear();
    // A sector that v9_client_cnt does not return keeps capacity 0, so the second pass adds no
    // deponents for it; negative counts are raised to 0.
    std::array<int, SectorSlots> capacity{};
    {
        auto &q = query(QStringLiteral("execute procedure v9_client_cnt(:p_id)"));
        q.ParamByName(QStringLiteral("p_id")).SetAsInteger(Login.PartId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int32_t s = integer(q, 0);
            if (validSlot(s))
                capacity[size_t(s)] = std::max(0, integer(q, 1));
        }
        q.Close();
    }
    {
        std::array<bool, SectorSlots> ownOnly{};
        auto &q = query(QStringLiteral("execute procedure v8_get_deponents(:p_id)"));
        q.ParamByName(QStringLiteral("p_id")).SetAsInteger(Login.PartId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int32_t s = integer(q, 5);
            if (!validSlot(s))
                continue;
            auto &list = WsSession.Deponents[size_t(s)];
            // Uses the same own-rows-only rule as LoadAccounts, keyed on column 6.
            const bool own = integer(q, 6) == Login.TraderId;
            if (own && !ownOnly[size_t(s)]) {
                ownOnly[size_t(s)] = true;
                list.clear();
            }
            if ((ownOnly[size_t(s)] && !own) || int(list.size()) >= capacity[size_t(s)])
                continue;
            TDeponentRec d;
            d.Id = integer(q, 0);
            d.Code = cut(trimmed(q, 1), 12);
            d.TypeLetter = cut(trimmed(q, 2), 1);
            d.Name = cut(trimmed(q, 3), 60);
            d.Status = cut(trimmed(q, 4), 1);
            d.SectorId = s;
            QString shortName;
            SectorShortName(s, shortName);
            // For example, code "AB1" and short name "FUT" give "AB1_FUT", cut to 16 characters.
            d.DisplayKey = cut(d.Code + QLatin1Char('_') + shortName, 16);
            list.push_back(d);
        }
        q.Close();
    }
    // The futures sector's clients, asked for once per rights row of that
    // sector and appended each time; the capacity holds across the runs.
    std::array<int, SectorSlots> extra{};
    const auto futuresRows = std::count_if(WsSession.PrivTable.begin(), WsSession.PrivTable.end(),
                                           [](const TPrivRec &r) { return r.SectorId == 3; });
    for (qsizetype row = 0; row < futuresRows; ++row) {
        auto &q = query(QStringLiteral("select distinct id, kod, nam, stat, sect_id, typ, kod || typ || \"_\" || "
                                       "sectors.s_name  from fot_client, sectors  where fot_client.dil = :p and "
                                       "fot_client.sect_id = sectors.sector_id  and  fot_client.stat = \"A\" "
                                       "order by 2"));
        q.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int32_t s = integer(q, 4);
            // These rows ignore the capacity from v9_client_cnt and are counted only against
            // MaxExtraDeponents per sector.
            if (!validSlot(s) || extra[size_t(s)] >= MaxExtraDeponents)
                continue;
            ++extra[size_t(s)];
            TDeponentRec d;
            d.Id = integer(q, 0);
            d.Code = cut(trimmed(q, 1), 12);
            d.Name = cut(trimmed(q, 2), 60);
            d.Status = cut(trimmed(q, 3), 1);
            d.SectorId = s;
            d.TypeLetter = cut(trimmed(q, 5), 1);
            // The key comes ready-made from the query's concatenated column, not from
            // SectorShortName.
            d.DisplayKey = cut(trimmed(q, 6), 16);
            WsSession.Deponents[size_t(s)].push_back(d);
        }
        q.Close();
    }
}

// Rows are gathered into a local vector and moved in only after the whole read succeeds, so a
// failure leaves the earlier list untouched.
bool TSessionLoader::LoadExtFirms()
{
    try {
        auto &q = query(QStringLiteral("execute procedure v1_get_lura_firms()"), true);
        q.Open();
        std::vector<TExtFirmRec> firms;
        for (q.First(); !q.Eof(); q.Next()) {
            TExtFirmRec f;
            f.Code = cut(trimmed(q, 0), 12);
            f.Name = cut(trimmed(q, 1), 30);
            firms.push_back(f);
        }
        q.Close();
        WsSession.ExtFirms = std::move(firms);
        return true;
    } catch (const std::exception &e) {
        logError(QStringLiteral("outside firms"), QString::fromUtf8(e.what()));
        m_q->Close();
        return false;
    }
}

// Only the message count is returned; the success results of the other steps are ignored.
// LoadCommissions and LoadOwnLimits must get the same issue buffer that LoadGoLists reads, and
// outside firms load only when the rights row for ExtFirmsSector has TradeRight.
int TSessionLoader::LoadReferenceData(TIssueBuf *issues)
{
    LoadCommissions(issues); // a failure leaves the rates as they were
    LoadOwnLimits(issues);
    LoadAccounts();
    // The deponents and the outside firms come with the session too: the
    // exchange flags them only when they change, and orders that name a
    // deponent or a client must find them from the first minute.
    LoadDeponents();
    const int ext = PrivIndex(ExtFirmsSector);
    if (ext >= 0 && WsSession.PrivTable[size_t(ext)].TradeRight)
        LoadExtFirms(); // a failure is logged; the list stays as it was
    LoadErrorTexts();
    LoadGoLists(issues);
    const int messages = MessageCount();
    LoadRepoLists();
    return messages;
}

int TSessionLoader::MessageCount()
{
    // Counts rows addressed to this participant's id or with gter 0.
    auto &q = query(QStringLiteral("select count(*) from mess_usr where gter=:p or gter=0"));
    q.ParamByName(QStringLiteral("p")).SetAsInteger(Login.PartId);
    q.Open();
    const int n = q.IsEmpty() ? 0 : integer(q, 0);
    q.Close();
    return n;
}

// Returns an empty string when there is no row or when the query throws; the error is logged and
// the shared query closed.
QString TSessionLoader::LastAuctionOrderTime(int32_t issueId)
{
    try {
        auto &q = query(QStringLiteral("execute procedure GetLastAukOrdTime (:id)"), true);
        q.ParamByName(QStringLiteral("id")).SetAsInteger(issueId);
        q.Open();
        const QString t = q.IsEmpty() ? QString() : text(q, 0);
        q.Close();
        return t;
    } catch (const std::exception &e) {
        logError(QStringLiteral("last auction order time"), QString::fromUtf8(e.what()));
        m_q->Close();
        return {};
    }
}

} // namespace workstation
