#pragma once

// TfrmZav "Заявки на торги": the participant's current regular orders from the
// stream's published order table, grouped by sector when the grid shows
// groups. From here the trader adds, changes and withdraws orders, singly
// and by group.

#include "workstation/MarketWindows.h"
#include "workstation/TradeTables.h"
#include "workstation/shell/kwCustomForm.h"

#include <QHash>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace workstation {
class TTradeStream;
}

namespace orders {

// What the window shows; the main window keeps it between openings (the
// filter record "frmZav_dl").
struct TOwnOrdersFilter {
    int32_t ShowMode = 1; // 0 all orders of the participant, 1 the user's own
    bool Trading = true;  // md 't'
    bool Auction = true;  // md 'a', 'b', 'c', 'd', 'i', 'o'
};

// The columns of a REPO order that come from the exchange's "sel_repo_ord".
struct TRepoDetails {
    QString Collateral, CollateralQty, Goal, Sender, Receiver, Counterparty;
    bool QtyShown = true;
};

class TfrmZav : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colIssue,
                  colSide,
                  colPrice,
                  colRest,
                  colTime,
                  colDepo,
                  colComment,
                  colKind,
                  colTrader,
                  colClient,
                  colAmount,
                  colYield,
                  colHedge,
                  colHedgeDate,
                  colAccCode,
                  colAccount,
                  colMode,
                  colGo,
                  colCollateral,
                  colCollateralQty,
                  colGoal,
                  colSender,
                  colReceiver,
                  colCount };

    explicit TfrmZav(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmZav() override;

    QAction *N1, *N6, *N12, *EmitDirectOrd, *N16, *N5, *N9, *N10;
    QMenu *N8;

    int32_t OrderRowCount = 0;
    bool SortPending = false;
    TOwnOrdersFilter *Filter;
    // The main window's key-busy flag (a process-wide one when none is given);
    // it outlives the window, which an action's wait may see closed.
    bool *KeyBusy;
    // Folder of the diagnostic file (empty: the current folder).
    QString DumpFolder;

    // The exchange's answer for one REPO order (null: no details).
    std::function<std::optional<QStringList>(const QString &statement)> QueryRepo;
    // True when a REPO contract of the participant names the instrument.
    std::function<bool(int32_t issueId)> RepoContractOf;
    // The filter dialog: false when cancelled; edits the filter in place.
    std::function<bool(TOwnOrdersFilter &filter)> ExecFilter;
    // Runs after the filter changed (the filter record is saved).
    std::function<void()> FilterChanged;

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    void ActSetFilterExecute() override;
    void ApplyChanges();
    void UpdateCaption();
    bool Modifiable();
    void AddOrder();
    void ChangeOrder();
    void DeleteOrder();
    void N16Click();
    void N5Click();
    void N9Click();
    void N10Click();
    void PMenuPopup();

    static QString RepoStatement(int32_t trader, int32_t orderNo, int32_t issueId);
    QString DumpFileName() const;
    // The text of a refused group step, empty when none was refused.
    QString LastRefusal;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showOrderRow(const workstation::TOrderRec &r);
    void showOrderRows(const std::vector<workstation::TOrderRec> &rows, bool replace);
    void fillRow(workstation::GridRow *row, const workstation::TOrderRec &r, int32_t sector);
    bool passes(const workstation::TOrderRec &r) const;
    void fetchRepoDetails(const std::vector<workstation::TOrderRec> &rows);
    void dump(const QString &line);
    void sortIfPending();
    struct FocusKey {
        bool Valid = false, Group = false;
        int32_t Data = 0, Data2 = 0;
    };
    FocusKey focusKey() const;
    void restoreFocus(const FocusKey &k);
    // The focused order: number and sector (nothing for a group row).
    bool focusedOrder(workstation::TOrderRec &r, int32_t &sector);
    // Withdraws one order and waits for its result: false when it was not
    // sent or the exchange refused it.
    bool withdrawAndWait(int32_t number, int32_t issueId, char kind, bool silent);
    bool groupAndWait(int32_t issueId, char kind, bool wait);

    TOwnOrdersFilter m_ownFilter;
    QHash<int32_t, TRepoDetails> m_repo;
};

} // namespace orders

namespace workstation {
class TRal_mn;
}

namespace orders {

// The filter record "frmZav_dl": int32 show mode, trading byte, auction byte,
// two bytes not used here.
TOwnOrdersFilter DecodeOwnOrdersFilter(const QByteArray &record);
// Takes the order filter dialog's choice (both boxes and the show mode) into
// the window's filter; false when the dialog was cancelled.
bool ApplyOrderFilterChoice(const workstation::TOrderFilterChoice &choice, TOwnOrdersFilter &filter);
void EncodeOwnOrdersFilter(const TOwnOrdersFilter &f, QByteArray &record);

// Gives the main window the own orders window: its factory, the refresh after
// each orders reply, its filter kept in the session's filter records.
void InstallOwnOrders(workstation::TRal_mn &mainWindow);

} // namespace orders
