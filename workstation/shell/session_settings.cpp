/*
 * Saves the main window's part of the user settings into a UserSettings store and restores it from
 * one. Windows, stream subscriptions and exports are reached through std::function hooks, and each
 * hook is checked for emptiness before it is called. SaveSettingsInto writes the options, the raw
 * filter records, trader marks, export files, sector defaults and filter collections, and has
 * every open window write its own layout into the same store. RestoreSettingsFrom reads these back
 * in a set order: filters and exports, then options, windows, poll interval, window order, sectors
 * and subscriptions. SaveToFile and RestoreFromFile work through a second store on another file,
 * and the chosen-file variants put a file dialog in front of them.
 */
#include "workstation/shell/session_settings.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/exports/TextExports.h"
#include "workstation/shell/kwForm.h"
#include "workstation/shell/user_settings.h"
#include "workstation/shell/window_registry.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>

#include <algorithm>

namespace workstation {

namespace {

const QString kWindows = QStringLiteral("Windows");
const QString kParams = QStringLiteral("Params");
const QString kFilters = QStringLiteral("Filters");
const QString kFiles = QStringLiteral("Files");
const QString kSectors = QStringLiteral("Sectors");

// Lays v out lowest byte first whatever the host's byte order, so le32(1) gives the bytes 01 00 00
// 00.
QByteArray le32(std::int32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((std::uint32_t(v) >> (8 * i)) & 0xFF);
    return b;
}

// Writes the same layout over the four bytes starting at at. restoreFilters calls it only on an
// Own_dl record it has just read at its full 28 bytes.
void setLe32(QByteArray &b, int at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((std::uint32_t(v) >> (8 * i)) & 0xFF);
}

// For a file path the folder is the file's absolute parent. mkpath makes every missing level and
// succeeds when the folder already exists. An empty folder is skipped.
void makeFolder(const QString &path, bool isFile)
{
    const QString folder = isFile ? QFileInfo(path).absolutePath() : path;
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

// A missing entry leaves the collection as it was, while data that fails to load clears it, so a
// half-read collection is not kept.
void readFilterCollection(const UserSettings &s, const QString &key, xlink::TBaseFilterCollection &c)
{
    QByteArray bytes;
    if (!s.ReadBinary(kFilters, key, bytes, 65535))
        return;
    if (!c.LoadFromStream(bytes))
        c.Clear();
}

} // namespace

// Own_dl is 28 zero bytes with byte 20 set to 3, the first three cp1251 bytes of the text at
// 21..23, and both side boxes (26, 27) on. Zav_dl is mode 1 with trading and auction on. SwapOrder
// shows all three kinds and has no price bounds. The other three records hold a zero rebuild flag.
void FilterRecords::SetDefaults()
{
    Own_dl = QByteArray(28, 0);
    Own_dl[20] = 3;
    const QByteArray all = platform::toCp1251(QStringLiteral("Все"));
    for (int i = 0; i < 3; ++i)
        Own_dl[21 + i] = all[i];
    Own_dl[26] = 1;
    Own_dl[27] = 1;
    Zav_dl = le32(1) + QByteArray("\x01\x01\x00\x00", 4);
    SwapOrder = QByteArray(24, 0);
    SwapOrder[0] = SwapOrder[1] = SwapOrder[2] = 1;
    Sh_dl = le32(0);
    RepoP_Trans = le32(0);
    RepoDec_Ord = le32(0);
}

// An offset past the end reads as zero, so a short record yields 0 or false fields rather than
// reading outside the array.
std::uint8_t FilterRecords::byteAt(const QByteArray &r, int at)
{
    return at < r.size() ? static_cast<std::uint8_t>(r[at]) : 0;
}

// The record first grows with zeros to at+1 bytes; a 4-byte record written at 5 becomes 6 bytes,
// with byte 4 zero.
void FilterRecords::setByteAt(QByteArray &r, int at, std::uint8_t v)
{
    if (r.size() <= at)
        r.append(QByteArray(at + 1 - r.size(), 0));
    r[at] = static_cast<char>(v);
}

// Builds the value from the highest byte down, so bytes 01 00 00 00 give 1. Bytes missing at the
// end of a short record read as zero through byteAt.
std::int32_t FilterRecords::i32At(const QByteArray &r, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | byteAt(r, at + i);
    return static_cast<std::int32_t>(v);
}

// Writes the lowest byte first. Each setByteAt may grow the record, so writing into an empty
// record leaves it at+4 bytes long.
void FilterRecords::setI32At(QByteArray &r, int at, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        setByteAt(r, at + i, static_cast<std::uint8_t>(u >> (8 * i)));
}

// Assembles the eight bytes as a little-endian 64-bit pattern and copies its bits into a double;
// eight zero bytes read as 0.0. memcpy is the well-defined way to reinterpret the bits.
double FilterRecords::f64At(const QByteArray &r, int at)
{
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | byteAt(r, at + i);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The double's bit pattern is copied out and written lowest byte first, the mirror of f64At.
void FilterRecords::setF64At(QByteArray &r, int at, double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; ++i)
        setByteAt(r, at + i, static_cast<std::uint8_t>(u >> (8 * i)));
}

SessionSettings::SessionSettings(UserSettings *store, WindowRegistry *windows) : Store(store), Windows(windows) {}

// An id with no entry under Trad_list reads as unmarked; SaveSettingsInto writes entries only for
// marked traders.
bool SessionSettings::IsTraderMarked(const UserSettings &store, std::int32_t traderId) const
{
    return store.ReadBool(QStringLiteral("Trad_list"), QString::number(traderId), false);
}

void SessionSettings::SaveSettingsInto(UserSettings &s)
{
    // The Windows section is emptied first, so it holds only entries written during this save;
    // reopenWindows and restoreWindowOrder read it back.
    s.EraseSection(kWindows);
    s.WriteInteger(QStringLiteral("main_color"), QStringLiteral("top_color"), Options.TopColor);
    s.WriteInteger(QStringLiteral("main_color"), QStringLiteral("bot_color"), Options.BottomColor);
    // every open window, back-most first; each writes its layout into s
    if (Windows) {
        for (TkwForm *w : Windows->WindowsBackToFront()) {
            // A window saves through its FElIniFile, so the pointer is aimed at s for the call and
            // set back afterwards.
            UserSettings *own = w->FElIniFile;
            w->FElIniFile = &s;
            w->SaveConfigFile(true, {});
            w->FElIniFile = own;
        }
    }
    // The live state of the status bar, when the hook can report it, takes precedence over the
    // stored option.
    s.WriteBool(kParams, QStringLiteral("Panel"), StatusBarShown ? StatusBarShown() : Options.Panel);
    s.WriteBool(kParams, QStringLiteral("Delst"), Options.DeleteToPackage);
    s.WriteBool(kParams, QStringLiteral("Inpst"), Options.OrderFromTable);
    s.WriteBool(kParams, QStringLiteral("Quest"), Options.ConfirmActions);
    s.WriteBool(kParams, QStringLiteral("Lim"), Options.LimitControl);
    s.WriteBool(kParams, QStringLiteral("Pause"), Options.PauseOnEntry);
    s.WriteBinary(kFilters, QStringLiteral("frmSh_dl"), Filters.Sh_dl);
    s.WriteBinary(kFilters, QStringLiteral("frmOwn_dl"), Filters.Own_dl);
    s.WriteBinary(kFilters, QStringLiteral("frmRepoP_Trans"), Filters.RepoP_Trans);
    s.WriteBinary(kFilters, QStringLiteral("frmRepoDec_Ord"), Filters.RepoDec_Ord);
    s.WriteBinary(kFilters, QStringLiteral("frmZav_dl"), Filters.Zav_dl);
    s.WriteBinary(kFilters, QStringLiteral("frmSwapOrder"), Filters.SwapOrder);
    // The section is rebuilt so that an unmarked trader leaves no entry; only a '+' mark is
    // written.
    s.EraseSection(QStringLiteral("Trad_list"));
    for (const TTraderRec &t : WsSession.TraderList)
        if (t.Mark == QLatin1Char('+'))
            s.WriteBool(QStringLiteral("Trad_list"), QString::number(t.Id), true);
    const TExportSettings &e = WsSession.ExportSettings;
    s.WriteString(kFiles, QStringLiteral("All Transact"), e.DealsFile);
    s.WriteString(kFiles, QStringLiteral("Transact"), e.OwnDealsFile);
    s.WriteString(kFiles, QStringLiteral("Price"), e.PriceFolder);
    s.WriteString(kFiles, QStringLiteral("Total"), e.TotalsFile);
    s.WriteString(kFiles, QStringLiteral("Order"), e.OrdersFile);
    s.WriteBool(kFiles, QStringLiteral("Write All Transact"), e.AllDeals);
    s.WriteBool(kFiles, QStringLiteral("Write Transact"), e.OwnDeals);
    s.WriteBool(kFiles, QStringLiteral("Write Price"), e.PriceFiles);
    s.WriteBool(kFiles, QStringLiteral("Write Total"), e.Totals);
    s.WriteBool(kFiles, QStringLiteral("Write Order"), e.Orders);
    s.WriteInteger(QStringLiteral("Timer"), QStringLiteral("ReadInterval"), Options.ReadInterval);
    for (const TPrivRec &p : WsSession.PrivTable) {
        const QString id = QString::number(p.SectorId);
        // Keys carry the sector id, and a pair's keys also carry the pair number: sector 7, pair 2
        // uses SP7_2 and AP7_2. Lengths are cut to 20 and 25, the same limits
        // restoreSectorDefaults applies.
        s.WriteString(kSectors, QStringLiteral("S") + id, p.DefaultDepo.left(20));
        s.WriteString(kSectors, QStringLiteral("A") + id, p.DefaultTrade.left(25));
        for (int n = 0; n < TradePairCount; ++n) {
            const TTradePair &pair = p.Pairs[size_t(n)];
            const QString sp = QStringLiteral("SP%1_%2").arg(id).arg(n);
            const QString ap = QStringLiteral("AP%1_%2").arg(id).arg(n);
            // A pair is written only when both parts are non-empty; one part alone counts as an
            // empty pair.
            if (!pair.Depo.isEmpty() && !pair.Trade.isEmpty()) {
                s.WriteString(kSectors, sp, pair.Depo.left(20));
                s.WriteString(kSectors, ap, pair.Trade.left(25));
            } else {
                // a pair emptied since the last save does not come back
                s.DeleteValue(kSectors, sp);
                s.DeleteValue(kSectors, ap);
            }
        }
    }
    // Each filter collection is stored as its own serialized stream, which readFilterCollection
    // loads back.
    s.WriteBinary(kFilters, QStringLiteral("IssFilter"), WsSession.IssFilter.SaveToStream());
    s.WriteBinary(kFilters, QStringLiteral("AccFilter"), WsSession.AccountFilter.SaveToStream());
    s.WriteBinary(kFilters, QStringLiteral("CliFilter"), WsSession.ClientFilter.SaveToStream());
    s.WriteBool(kFilters, QStringLiteral("LinkIssAndOrdersFilters"), Options.LinkIssAndOrdersFilters);
}

namespace {

// An empty SetWant hook makes this do nothing.
void want(const SessionSettings &ss, std::uint32_t mask)
{
    if (ss.SetWant)
        ss.SetWant(mask, true);
}

// The filters (instruments no longer active drop out) and the windows' filter
// records; a read record marks its window's filter changed.
void restoreFilters(SessionSettings &ss, const UserSettings &s)
{
    readFilterCollection(s, QStringLiteral("IssFilter"), WsSession.IssFilter);
    {
        // Inactive instruments are dropped by copying out the kept items, clearing the collection
        // and adding them back; Add returns the new item, which takes over the saved bits.
        std::vector<xlink::TBaseFilterCollectionItem> keep;
        for (int i = 0; i < WsSession.IssFilter.Count(); ++i)
            if (IsIssueIdActive(WsSession.IssFilter.Items(i).ItemId))
                keep.push_back(WsSession.IssFilter.Items(i));
        WsSession.IssFilter.Clear();
        for (const auto &item : keep)
            WsSession.IssFilter.Add(item.ItemId, item.MarketID).Bits = item.Bits;
    }
    readFilterCollection(s, QStringLiteral("AccFilter"), WsSession.AccountFilter);
    readFilterCollection(s, QStringLiteral("CliFilter"), WsSession.ClientFilter);
    ss.Options.LinkIssAndOrdersFilters = s.ReadBool(kFilters, QStringLiteral("LinkIssAndOrdersFilters"), false);

    FilterRecords &f = ss.Filters;
    // The stored record replaces the current one only at exactly the expected size, so a missing
    // or wrongly sized entry keeps the current record. The result tells whether such a record was
    // read.
    const auto record = [&](const char *key, QByteArray &rec, int size) {
        QByteArray b;
        if (s.ReadBinary(kFilters, QString::fromLatin1(key), b, size) && b.size() == size)
            rec = b;
        return b.size() == size;
    };
    // A record that was read gets its rebuild flag set to 1, which marks that window's filter
    // changed; for Own_dl the flag is the i32 at offset 4, and the other 24 bytes stay as read.
    if (record("frmSh_dl", f.Sh_dl, 4))
        f.Sh_dl = le32(1);
    if (record("frmOwn_dl", f.Own_dl, 28))
        setLe32(f.Own_dl, 4, 1);
    if (record("frmRepoP_Trans", f.RepoP_Trans, 4))
        f.RepoP_Trans = le32(1);
    if (record("frmRepoDec_Ord", f.RepoDec_Ord, 4))
        f.RepoDec_Ord = le32(1);
    // These two records have no rebuild flag; they are taken only when their size is right.
    record("frmZav_dl", f.Zav_dl, 8);
    record("frmSwapOrder", f.SwapOrder, 24);
}

// The export settings; each export that is on starts with its file's folder made.
void restoreExports(const SessionSettings &ss, const UserSettings &s)
{
    TExportSettings &e = WsSession.ExportSettings;
    // A missing path keeps the current value, and a missing switch is off.
    e.DealsFile = s.ReadString(kFiles, QStringLiteral("All Transact"), e.DealsFile);
    e.OwnDealsFile = s.ReadString(kFiles, QStringLiteral("Transact"), e.OwnDealsFile);
    e.PriceFolder = s.ReadString(kFiles, QStringLiteral("Price"), e.PriceFolder);
    e.TotalsFile = s.ReadString(kFiles, QStringLiteral("Total"), e.TotalsFile);
    e.OrdersFile = s.ReadString(kFiles, QStringLiteral("Order"), e.OrdersFile);
    e.AllDeals = s.ReadBool(kFiles, QStringLiteral("Write All Transact"), false);
    e.OwnDeals = s.ReadBool(kFiles, QStringLiteral("Write Transact"), false);
    e.PriceFiles = s.ReadBool(kFiles, QStringLiteral("Write Price"), false);
    e.Totals = s.ReadBool(kFiles, QStringLiteral("Write Total"), false);
    e.Orders = s.ReadBool(kFiles, QStringLiteral("Write Order"), false);
    // For each export that is on, its file's folder is made, its data is wanted from the stream,
    // and then the hook starts export which (0 to 3). The totals export wants wtTools.
    const auto startExport = [&](bool on, const QString &file, std::uint32_t mask, int which) {
        if (!on)
            return;
        makeFolder(file, true);
        want(ss, mask);
        if (ss.StartExport)
            ss.StartExport(which);
    };
    startExport(e.AllDeals, e.DealsFile, wtAllDeals, 0);
    startExport(e.OwnDeals, e.OwnDealsFile, wtOwnDeals, 1);
    startExport(e.Orders, e.OrdersFile, wtOrders, 2);
    startExport(e.Totals, e.TotalsFile, wtTools, 3);
    // Price files go into a folder, so the folder itself is made and the per-instrument names are
    // assigned inside it; no StartExport call is made for them.
    if (e.PriceFiles) {
        makeFolder(e.PriceFolder, false);
        AssignPriceFileNames(e.PriceFolder);
    }
}

// The quote windows the settings name, after the instrument list; the books
// are wanted when one opened or price files are written.
void reopenQuoteWindows(const SessionSettings &ss, const UserSettings &s, const TIssueBuf *issues)
{
    for (int i = 0; issues && i < issues->Count(); ++i) {
        const TIssueRec &r = (*issues)[i];
        // Mode 'z' selects the off-system quote window and its key prefix; issue 42 in mode 'z' is
        // looked up as frmWn_Offer_42.
        const bool off = r.Mode == 'z';
        const QString name =
            (off ? QStringLiteral("frmWn_Offer_") : QStringLiteral("frmWn_Ch_")) + QString::number(r.IssueId);
        // Skipped when the window was not saved as open, the instrument is inactive, or its quote
        // window is already open. The count rises only when the hook reports that a window was
        // made.
        if (!ReadSettingBool(s, kWindows, name) || !IsIssueActive(i) || r.QuoteWindowOpen)
            continue;
        if (ss.OpenQuoteWindow && ss.OpenQuoteWindow(i, off))
            ++WsWindows.OpenQuoteWindows;
    }
    // Set when any instrument carries the price-files bit in the instrument filter.
    bool priceFiles = false;
    for (int i = 0; issues && i < issues->Count(); ++i)
        priceFiles = priceFiles || WsSession.IssFilter.GetBit((*issues)[i].IssueId, fbPriceFiles);
    // The books are added to the quote kinds that the hook reports (0 without the hook).
    if (WsWindows.OpenQuoteWindows > 0 || (WsSession.ExportSettings.PriceFiles && priceFiles))
        want(ss, std::uint32_t(ss.QuoteSubscriptionKinds ? ss.QuoteSubscriptionKinds() : 0) | wtBooks);
}

// The windows, in the registry's fixed order: quote windows come after the
// instrument list, charts before the yield chart; then the saved window order
// (the front-most was saved last).
void reopenWindows(const SessionSettings &ss, const UserSettings &s)
{
    // Without the hook every menu item counts as shown.
    const auto visible = [&](const QString &item) { return !ss.ItemVisible || ss.ItemVisible(item); };
    const auto reopen = [&](const QString &key) {
        // A key not saved as open, or a window already open, is skipped, so a window is never
        // opened twice.
        if (!ss.Windows || !ReadSettingBool(s, kWindows, key) || ss.Windows->IsOpen(key))
            return;
        // only the kinds the restore knows, and none the user's menu hides;
        // the bunches follow the participant's bunch right
        const WindowKind *k = ss.Windows->Kind(key);
        if (!k || !k->Restored)
            return;
        // The bunch-orders window depends only on BunchParty. Any other kind is dropped when it
        // has a menu item the user cannot see; a kind with no menu item always passes.
        if (key == QLatin1String("bunch_ord") ? !ss.BunchParty : (!k->MenuItem.isEmpty() && !visible(k->MenuItem)))
            return;
        // AfterReopen runs only when ShowOrCreate reports success.
        if (ss.Windows->ShowOrCreate(key, false) && ss.AfterReopen)
            ss.AfterReopen(key);
    };
    const QStringList keys = ss.Windows ? ss.Windows->Keys() : QStringList();
    const TIssueBuf *issues = IssueTable();
    for (const QString &key : keys) {
        // Quote windows open at frmSh_dl's turn, before that window is handled, and charts open at
        // frmGraphDoh's turn, before it.
        if (key == QLatin1String("frmSh_dl"))
            reopenQuoteWindows(ss, s, issues);
        if (key == QLatin1String("frmGraphDoh"))
            for (int i = 0; issues && i < issues->Count(); ++i)
                if (IsIssueActive(i) && WsSession.IssFilter.GetBit((*issues)[i].IssueId, fbCharts) && ss.OpenChart)
                    ss.OpenChart(i);
        reopen(key);
    }
}

void restoreWindowOrder(const SessionSettings &ss, const UserSettings &s)
{
    if (!ss.Windows)
        return;
    // Keys come in the order the Windows section holds them. Each open window is activated and
    // raised in turn, so the one saved last ends up on top; keys with no open window are skipped.
    for (const QString &key : s.ValueNames(kWindows))
        if (TkwForm *w = ss.Windows->Find(key)) {
            if (ss.Windows->Area())
                ss.Windows->Area()->setActiveSubWindow(w);
            w->raise();
        }
}

// Each sector's default deponent and trade account, and its pairs.
void restoreSectorDefaults(const UserSettings &s)
{
    for (TPrivRec &p : WsSession.PrivTable) {
        const QString id = QString::number(p.SectorId);
        // A missing entry reads as empty and clears the default.
        p.DefaultDepo = s.ReadString(kSectors, QStringLiteral("S") + id).left(20);
        p.DefaultTrade = s.ReadString(kSectors, QStringLiteral("A") + id).left(25);
        for (int n = 0; n < TradePairCount; ++n) {
            p.Pairs[size_t(n)].Depo = s.ReadString(kSectors, QStringLiteral("SP%1_%2").arg(id).arg(n)).left(20);
            p.Pairs[size_t(n)].Trade = s.ReadString(kSectors, QStringLiteral("AP%1_%2").arg(id).arg(n)).left(25);
        }
    }
}

} // namespace

void SessionSettings::RestoreSettingsFrom(const UserSettings &s)
{
    // colours, status bar
    Options.TopColor = s.ReadInteger(QStringLiteral("main_color"), QStringLiteral("top_color"), 65280);
    Options.BottomColor = s.ReadInteger(QStringLiteral("main_color"), QStringLiteral("bot_color"), 65535);
    Options.Panel = s.ReadBool(kParams, QStringLiteral("Panel"), true);
    // The status bar is shown or hidden as soon as the option is read.
    if (ShowStatusBar)
        ShowStatusBar(Options.Panel);
    // Filters are read before the exports and windows, because price files, quote windows and
    // charts all test the instrument filter's bits.
    restoreFilters(*this, s);
    restoreExports(*this, s);

    // options
    Options.DeleteToPackage = s.ReadBool(kParams, QStringLiteral("Delst"), false);
    Options.OrderFromTable = s.ReadBool(kParams, QStringLiteral("Inpst"), false);
    Options.ConfirmActions = s.ReadBool(kParams, QStringLiteral("Quest"), true);
    Options.LimitControl = s.ReadBool(kParams, QStringLiteral("Lim"), false);
    Options.PauseOnEntry = s.ReadBool(kParams, QStringLiteral("Pause"), false);
    // The two options are passed on only after all five have been read.
    if (OptionsRestored)
        OptionsRestored(Options.DeleteToPackage, Options.OrderFromTable);

    // Windows reopen only after the filters, exports and options they use are in place.
    reopenWindows(*this, s);
    // the poll interval, within the refresh dialog's range
    Options.ReadInterval = std::clamp(s.ReadInteger(QStringLiteral("Timer"), QStringLiteral("ReadInterval"), 1), 1, 10);
    // The hook takes milliseconds. A stored 0 becomes 1 s and 1000 ms, and a stored 25 becomes 10
    // s and 10000 ms.
    if (SetPollInterval)
        SetPollInterval(Options.ReadInterval * 1000);
    // The order is restored after every window exists, so each saved key can be found.
    restoreWindowOrder(*this, s);

    bool charts = false;
    const TIssueBuf *issues = IssueTable();
    for (int i = 0; issues && i < issues->Count(); ++i)
        charts = charts || WsSession.IssFilter.GetBit((*issues)[i].IssueId, fbCharts);
    // Any instrument with the charts bit needs all deals, whether or not a chart window opened.
    if (charts)
        want(*this, wtAllDeals);
    restoreSectorDefaults(s);
    // The totals and all-quotes subscriptions are turned on last, after the windows and sectors
    // are restored.
    if (SubscribeTotals)
        SubscribeTotals(true);
    if (SubscribeAllQuotes)
        SubscribeAllQuotes(true);
}

void SessionSettings::CloseAllWindows()
{
    // The registry frees its windows; the per-instrument marks and lists are then cleared, so a
    // later restore starts with no quote window counted open.
    if (Windows)
        Windows->CloseAll();
    if (TIssueBuf *issues = const_cast<TIssueBuf *>(IssueTable()))
        for (int i = 0; i < issues->Count(); ++i)
            (*issues)[i].QuoteWindowOpen = 0;
    for (auto &w : WsWindows.GraphWindows)
        w.clear();
    for (auto &w : WsWindows.QuoteWindows)
        w.clear();
    for (auto &w : WsWindows.OffQuoteWindows)
        w.clear();
    // Turns every window want bit off in one call.
    if (SetWant)
        SetWant(wtAllWindows, false);
    WsWindows.OpenQuoteWindows = 0;
}

platform::Status SessionSettings::SaveToFile(const QString &path)
{
    // A store of its own: the current settings and every layout kept in
    // memory, then what the open windows show now.
    UserSettings other(path);
    // The copy carries sections that SaveSettingsInto does not write. The result is the status of
    // writing the other file.
    other.CopyFrom(*Store);
    SaveSettingsInto(other);
    return other.Save();
}

platform::Status SessionSettings::RestoreFromFile(const QString &path)
{
    // The user's store is written to disk before anything is closed or overwritten, and its status
    // is what the call returns, whatever the restore does.
    const platform::Status saved = Store->Save();
    CloseAllWindows();
    UserSettings other(path);
    other.Load();
    // The windows read their layouts from the user's store: the other file's
    // sections go into it, so what it opens is saved with the user's settings.
    for (const QString &section : other.Sections()) {
        // Each section of the other file replaces the same section of the user's store as a whole,
        // with values copied as strings; sections that only the user's store has are kept.
        Store->EraseSection(section);
        for (const QString &key : other.ValueNames(section))
            Store->WriteString(section, key, other.ReadString(section, key));
    }
    // Reads from the other file's store, and RequestNow then asks the stream for data at once.
    RestoreSettingsFrom(other);
    if (RequestNow)
        RequestNow();
    return saved;
}

} // namespace workstation

namespace workstation {

namespace {

// Save mode offers .ini and all files and appends ini when no suffix is given; open mode accepts
// only an existing file. Cancelling, or ending with no selection, gives an empty path, which the
// callers treat as nothing to do.
QString chooseWithDialog(bool save, const QString &folder, const QString &proposed, QWidget *parent)
{
    QFileDialog dlg(parent);
    dlg.setObjectName(save ? QStringLiteral("SaDi") : QStringLiteral("OpDi"));
    dlg.setDirectory(folder);
    dlg.setDefaultSuffix(QStringLiteral("ini"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters({QStringLiteral("INI - files (*.ini)"), QStringLiteral("All files (*)")});
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilters({QStringLiteral("INI  files (*.ini)"), QStringLiteral("all files (*)")});
    }
    dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

} // namespace

void SessionSettings::SaveToChosenFile(QWidget *parent, const QString &folder, const QString &loginName)
{
    // A set ChooseFile hook replaces the dialog with the same arguments.
    const QString path = ChooseFile ? ChooseFile(true, folder, loginName, parent)
                                    : chooseWithDialog(true, folder, loginName, parent);
    if (path.isEmpty())
        return;
    const platform::Status st = SaveToFile(path);
    // Only a failure is reported; success shows nothing.
    if (!st)
        platform::showError(st.error().text, parent);
}

void SessionSettings::RestoreFromChosenFile(QWidget *parent, const QString &folder, const QString &loginName)
{
    const QString path = ChooseFile ? ChooseFile(false, folder, loginName, parent)
                                    : chooseWithDialog(false, folder, loginName, parent);
    if (path.isEmpty())
        return;
    // The status comes from saving the user's store before the restore, so an error here means the
    // earlier settings were not written.
    const platform::Status st = RestoreFromFile(path);
    if (!st)
        platform::showError(st.error().text, parent);
}

} // namespace workstation
