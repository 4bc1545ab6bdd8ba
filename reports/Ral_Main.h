#pragma once

// TRal_mn: the report module's MDI main window. On the report programs' main
// window (the shell that logs the user in through the crypto gate's relays
// "DOD" and "RPT", the status panels, the About box and the close) it starts
// the program (guard, report folders), reads the rights and shows the menu
// items they allow. It owns the report folders; a broken connection goes to
// the shell.

#include "link/dialogs/report_shell.h"
#include "reports/RepFrame.h"

#include <QHash>

#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QTimer;

namespace reports {

// One right row as far as the menu needs it.
struct RightsRow {
    bool Granted = false; // column 14 begins with "Y"
    std::int32_t MarketType = 0;
};
// The names of the menu items the rights show.
QStringList ItemsForRights(const std::vector<RightsRow> &rows, bool tradeServerUp);

class TRal_mn : public xlink::ReportMainWindow {
    Q_OBJECT
public:
    explicit TRal_mn(QWidget *parent = nullptr);
    ~TRal_mn() override;

    QAction *Item(const QString &name) const { return m_items.value(name); }
    QMdiArea *MdiArea = nullptr;

    bool TradeServerUp = false;
    QString PartType;
    QString FirmName;
    QString UserShortName;
    TReportFolders Folders;

    // What each report item opens (set by the report windows' units).
    QHash<QString, std::function<void()>> Openers;

    // How often the report session is kept open by a statement of its own,
    // well within the exchange's idle limit; 0: never. The session is not
    // reopened behind the user's back: a session that ended (the exchange
    // restarted) is a broken connection at the next report.
    int KeepAliveMs = 60000;
    // How long that statement waits for its answer. A link that gives none
    // in that time (the exchange stopped, a dropped VPN) is closed and shown
    // as lost; the next report asks to reconnect. The reports' own statements
    // keep the connection's time-out.
    int KeepAliveTimeOutMs = 5000;

    // The start-up of the first show; false when the program is to end.
    bool StartUp(const QStringList &arguments);
    // Loads the session; false (the program ends) when the rights cannot be read.
    bool AfterLogin();
    bool LoadRights();
    void ReadPaths();
    void WritePaths();

    // Menu handlers
    void N8Click();

protected:
    void CloseSession() override;

private:
    void BuildMenu();
    QAction *AddItem(const QString &name, const QString &caption, bool visible);

    void KeepSessionAlive();
    bool LoadSession();

    QHash<QString, QAction *> m_items;
    bool m_pathsRead = false;
    QTimer *m_keepAlive = nullptr;
};

// The main window of the running program (null before it is made).
TRal_mn *MainWindow();

// Runs fn under the main window's Guarded; without a main window (a report
// window made on its own) what fn raises goes to the report windows' error
// box over parent. True when fn ran to its end.
bool RunGuarded(const std::function<void()> &fn, QWidget *parent);

} // namespace reports
