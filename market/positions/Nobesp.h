#pragma once

// TfrmObes "Обеспечение по бумагам": per security, the participant's own and
// its clients' holdings that collateral the trading (incoming, current,
// planned) and the amounts blocked for buying and selling; optionally grouped
// by sector. A double click or Enter shows the depositors' positions in the
// security (Tcl_ob).

#include "market/market_forms.h"
#include "workstation/shell/kwCustomForm.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace xlink {
class TZAQQuery;
}

namespace market {

class TfrmObes : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    // role48: the user holds role 48 in some sector (the main window's flag):
    // the queries of the trader's clients are used.
    TfrmObes(workstation::UserSettings *settings, bool role48, QWidget *parent = nullptr);
    ~TfrmObes() override;

    enum Column { colCode = 0,
                  colInOwn,
                  colCurOwn,
                  colPlOwn,
                  colInCl,
                  colCurCl,
                  colPlCl,
                  colOwnBuy,
                  colOwnSell,
                  colClBuy,
                  colClSell,
                  colSector,
                  ColumnCount };

    void RefreshData() override;
    void RefreshIssue(std::int32_t issueId);
    void ActSetFilterExecute() override;
    void ShowDepositors();
    void FormClose() override;
    void FormDestroy();

    bool Role48() const { return m_role48; }
    std::unique_ptr<xlink::TZAQQuery> StPr;   // all securities
    std::unique_ptr<xlink::TZAQQuery> StPris; // one security

    // Whether another window still wants the positions data (the futures
    // position windows); set by the main window's wiring.
    static std::function<bool()> OthersWantPositions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    workstation::GridRow *groupRow(const QString &name, bool add);
    workstation::GridRow *securityRow(workstation::GridRow *group, std::int32_t issueId) const;
    void writeAmounts(workstation::GridRow *row, xlink::TZAQQuery &q, int first);
    void afterRead();
    bool m_role48;
};

// Clears the changed-position bits of the instruments the securities window
// shows (every instrument that is not a futures contract).
void ClearSecuritiesPositionBits();

} // namespace market
