#pragma once

// TAccFilterFrame: the check lists "Денежные :" (money accounts) and "Депо : "
// (depositors) that edit the frame's own account and client filters for one
// window code. With an instrument filter to follow, a market's accounts and a
// sector's depositors are listed only while some instrument of that market or
// sector passes it.

#include "link/common/kwFilters.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QGroupBox;
class QListWidget;
class QListWidgetItem;

namespace market {

// One line of a check list: its text and tick, the account (depositor) id
// and the market (sector) it belongs to.
struct AccFilterEntry {
    QString Text;
    bool Checked = false;
    std::int32_t Id = 0;
    std::int32_t Key = 0;
};

struct AccFilterLists {
    std::vector<AccFilterEntry> Accounts;
    std::vector<AccFilterEntry> Depositors;
};

// The lists of the frame, from the session's reference lists: the markets in
// the given order, the sectors in the order of the sectors table. Reading a
// missing item adds it to the filters, as the account filter does.
AccFilterLists BuildAccFilterLists(xlink::TAccountFilter &accounts, xlink::TClientFilter &clients, int windowCode,
                                   const xlink::TIssFilter *issueFilter, const std::vector<std::int32_t> &markets);

// Each market id of the sectors table once, in the table's order.
std::vector<std::int32_t> MarketsOfSectors();

class TAccFilterFrame : public QWidget {
    Q_OBJECT
public:
    explicit TAccFilterFrame(QWidget *parent = nullptr);

    xlink::TAccountFilter AccountFilter;
    xlink::TClientFilter ClientFilter;

    // Stores the code, copies the given filters, keeps the instrument filter
    // to follow (not owned; may be null), rebuilds the market list and fills.
    void Setup(const xlink::TAccountFilter *accounts, const xlink::TClientFilter *clients, int windowCode,
               const xlink::TIssFilter *issueFilter);
    // Refills both lists.
    void Fill();
    int WindowCode() const { return m_code; }

    // A tick of the user.
    void AccCLBClickCheck(QListWidgetItem *item);
    void CliCLBClickCheck(QListWidgetItem *item);

    QGroupBox *GroupBox = nullptr; // "Счета"
    QListWidget *AccCLB = nullptr; // "Денежные :"
    QListWidget *CliCLB = nullptr; // "Депо : "

private:
    int m_code = 2;
    const xlink::TIssFilter *m_issueFilter = nullptr;
    std::vector<std::int32_t> m_markets;
};

} // namespace market
