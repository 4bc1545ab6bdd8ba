#pragma once

// The main window's part of the user settings: its options, the window filter
// records, the trader marks, the export settings, the poll interval, the
// default accounts per sector, and the list of open windows. SaveSettings
// writes them (and every open window's layout) into a store;
// RestoreSettings reads them back and reopens the windows in a fixed order,
// front-most last. The stream and the exports are reached through hooks.

#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace workstation {

class UserSettings;
class WindowRegistry;

struct UserOptions {
    std::int32_t TopColor = 65280;
    std::int32_t BottomColor = 65535;
    bool Panel = true;            // status bar shown
    bool DeleteToPackage = false; // "Delst"
    bool OrderFromTable = false;  // "Inpst"
    bool ConfirmActions = true;   // "Quest"
    bool LimitControl = false;    // "Lim"
    bool PauseOnEntry = false;    // "Pause": polling stops while an order is entered
    bool LinkIssAndOrdersFilters = false;
    int ReadInterval = 1; // seconds, 1 to 10
};

// The window filter records the main window keeps for the windows.
// The records are kept as the settings file holds them (little-endian); the
// accessors below read and write the fields the windows use, every other
// byte stays as read.
struct FilterRecords {
    QByteArray Sh_dl, Own_dl, RepoP_Trans, RepoDec_Ord, Zav_dl, SwapOrder;
    FilterRecords() { SetDefaults(); }
    void SetDefaults();

    // Own deals: the second i32 is the rebuild flag, bytes 26 and 27 the
    // side boxes "Купля" and "Продажа".
    std::int32_t RebuildOwnDeals() const { return i32At(Own_dl, 4); }
    void SetRebuildOwnDeals(std::int32_t v) { setI32At(Own_dl, 4, v); }
    bool ShowOwnBuys() const { return byteAt(Own_dl, 26) != 0; }
    void SetShowOwnBuys(bool on) { setByteAt(Own_dl, 26, on ? 1 : 0); }
    bool ShowOwnSells() const { return byteAt(Own_dl, 27) != 0; }
    void SetShowOwnSells(bool on) { setByteAt(Own_dl, 27, on ? 1 : 0); }
    // All deals and the two REPO windows: one i32 rebuild flag each.
    std::int32_t RebuildAllDeals() const { return i32At(Sh_dl, 0); }
    void SetRebuildAllDeals(std::int32_t v) { setI32At(Sh_dl, 0, v); }
    std::int32_t RebuildRepoTrans() const { return i32At(RepoP_Trans, 0); }
    void SetRebuildRepoTrans(std::int32_t v) { setI32At(RepoP_Trans, 0, v); }
    std::int32_t RebuildRepoDeclined() const { return i32At(RepoDec_Ord, 0); }
    void SetRebuildRepoDeclined(std::int32_t v) { setI32At(RepoDec_Ord, 0, v); }
    // Own orders ("frmZav_dl"): the show mode OrdersShowMode (0 all orders of
    // the participant, 1 the user's own) as the first i32, then the trading
    // and auction switches.
    std::int32_t OrdersShowMode() const { return i32At(Zav_dl, 0); }
    void SetOrdersShowMode(std::int32_t v) { setI32At(Zav_dl, 0, v); }
    bool OrdersTrading() const { return byteAt(Zav_dl, 4) != 0; }
    void SetOrdersTrading(bool on) { setByteAt(Zav_dl, 4, on ? 1 : 0); }
    bool OrdersAuction() const { return byteAt(Zav_dl, 5) != 0; }
    void SetOrdersAuction(bool on) { setByteAt(Zav_dl, 5, on ? 1 : 0); }
    // Swap orders: three show flags at 0..2, the sale price bounds as
    // doubles at 8 and 16 (0 = no bound).
    bool SwapShowOwn() const { return byteAt(SwapOrder, 0) != 0; }
    void SetSwapShowOwn(bool on) { setByteAt(SwapOrder, 0, on ? 1 : 0); }
    bool SwapShowFirm() const { return byteAt(SwapOrder, 1) != 0; }
    void SetSwapShowFirm(bool on) { setByteAt(SwapOrder, 1, on ? 1 : 0); }
    bool SwapShowOthers() const { return byteAt(SwapOrder, 2) != 0; }
    void SetSwapShowOthers(bool on) { setByteAt(SwapOrder, 2, on ? 1 : 0); }
    double SwapMinPrice() const { return f64At(SwapOrder, 8); }
    void SetSwapMinPrice(double v) { setF64At(SwapOrder, 8, v); }
    double SwapMaxPrice() const { return f64At(SwapOrder, 16); }
    void SetSwapMaxPrice(double v) { setF64At(SwapOrder, 16, v); }

private:
    // A record shorter than the field reads as zero; a write grows it with
    // zeros first.
    static std::uint8_t byteAt(const QByteArray &r, int at);
    static void setByteAt(QByteArray &r, int at, std::uint8_t v);
    static std::int32_t i32At(const QByteArray &r, int at);
    static void setI32At(QByteArray &r, int at, std::int32_t v);
    static double f64At(const QByteArray &r, int at);
    static void setF64At(QByteArray &r, int at, double v);
};

class SessionSettings {
public:
    SessionSettings(UserSettings *store, WindowRegistry *windows);

    UserSettings *Store;
    WindowRegistry *Windows;
    UserOptions Options;
    FilterRecords Filters;

    // Hooks to the main window and the stream (each may be empty).
    std::function<void(std::uint32_t mask, bool on)> SetWant;
    std::function<void()> RequestNow;
    std::function<void(int ms)> SetPollInterval;
    std::function<void(bool on)> SubscribeTotals;
    std::function<void(bool on)> SubscribeAllQuotes;
    std::function<int()> QuoteSubscriptionKinds; // want bits of the book kinds
    // Whether a menu item is shown (rights).
    std::function<bool(const QString &item)> ItemVisible;
    std::function<void(bool on)> ShowStatusBar;
    std::function<bool()> StatusBarShown;
    std::function<void(bool deleteToPackage, bool orderFromTable)> OptionsRestored;
    // The exports of the export settings (0 all deals, 1 own deals, 2 orders,
    // 3 totals) start after their files are assigned.
    std::function<void(int which)> StartExport;
    // Per-instrument windows: the quote window of an instrument index (the
    // off-system one when offSystem), the price and volume chart; true when
    // a window was made.
    std::function<bool(int issueIndex, bool offSystem)> OpenQuoteWindow;
    std::function<bool(int issueIndex)> OpenChart;
    // The steps of windows with more than a refill (positions refresh...).
    std::function<void(const QString &key)> AfterReopen;
    bool BunchParty = false;

    // Writes everything into the store (not to disk).
    void SaveSettings() { SaveSettingsInto(*Store); }
    void SaveSettingsInto(UserSettings &store);
    // Reads everything back from the store and reopens the windows.
    void RestoreSettings() { RestoreSettingsFrom(*Store); }
    void RestoreSettingsFrom(const UserSettings &store);
    // Frees every window, clears the quote-window marks and the window want bits.
    void CloseAllWindows();

    // "Сохранить настройку": the current settings and layouts into another
    // file; the user's own store is left as it is.
    platform::Status SaveToFile(const QString &path);
    // "Восстановить настройку": writes the user's file, closes every window and
    // restores from the other file; the user's store then holds what the other
    // file opened once it is saved.
    platform::Status RestoreFromFile(const QString &path);

    // The menu items "Сохранить настройку" and "Восстановить настройку": the
    // file dialog in the program's folder with the login name proposed, then
    // SaveToFile or RestoreFromFile. Errors are shown in the error box.
    void SaveToChosenFile(QWidget *parent, const QString &folder, const QString &loginName);
    void RestoreFromChosenFile(QWidget *parent, const QString &folder, const QString &loginName);
    // The file dialog (tests replace it): an empty path when cancelled.
    std::function<QString(bool save, const QString &folder, const QString &proposed, QWidget *parent)> ChooseFile;

    // Trader marks of the settings (Trad_list).
    bool IsTraderMarked(const UserSettings &store, std::int32_t traderId) const;
};

} // namespace workstation
