/*
 * Builds and edits the money-account and depositor check lists of TAccFilterFrame. Setup copies
 * the caller's filters and takes the market order from the sectors table, then Fill has
 * BuildAccFilterLists turn the session's reference lists into entries. fillList makes these into
 * checkable items tagged with an id and a market or sector. A user's tick reaches AccCLBClickCheck
 * or CliCLBClickCheck, which write the bit straight into the frame's own filters for m_code.
 */
#include "market/filters/kwAccFilterFrame.h"

#include "workstation/GlobalData.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <set>

namespace market {

using namespace workstation;

namespace {

// Each item carries the account or depositor id here and its market or sector id under KeyRole.
// The tick handlers read both back to address the filter bit.
constexpr int IdRole = Qt::UserRole;
constexpr int KeyRole = Qt::UserRole + 1;

// The markets and sectors in which some active instrument passes the filter.
void passingPlaces(const xlink::TIssFilter &filter, int code, std::set<std::int32_t> &markets,
                   std::set<std::int32_t> &sectors)
{
    const TIssueBuf *table = IssueTable();
    if (!table)
        return;
    for (int i = 0; i < table->Count(); ++i) {
        // only the instruments the chooser lists can be hidden by the user
        const TIssueRec &r = (*table)[i];
        const std::int32_t sectorId = r.SectorId; // a copy: the record is packed
        // An instrument counts only if it is active and its bit for code is set. A sector already
        // recorded is skipped, so each sector is mapped to its market once.
        if (!r.Active || sectors.count(sectorId) || !filter.GetBit(r.IssueId, code))
            continue;
        sectors.insert(sectorId);
        markets.insert(MarketOfSector(sectorId));
    }
}

void fillList(QListWidget *list, const std::vector<AccFilterEntry> &entries)
{
    // The blocker keeps clear and setCheckState from firing itemChanged, so filling never writes
    // into the filters.
    const QSignalBlocker block(list);
    list->clear();
    const QFontMetrics fm(list->font());
    int widest = 0;
    for (const AccFilterEntry &e : entries) {
        auto *item = new QListWidgetItem(e.Text, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(e.Checked ? Qt::Checked : Qt::Unchecked);
        item->setData(IdRole, e.Id);
        item->setData(KeyRole, e.Key);
        // Widths are measured with the list's own font, so the stored extent fits the longest
        // text.
        widest = std::max(widest, fm.horizontalAdvance(e.Text));
    }
    // the horizontal extent: the widest text and two pixels
    list->setProperty("HorizontalExtent", widest + 2);
}

} // namespace

std::vector<std::int32_t> MarketsOfSectors()
{
    std::vector<std::int32_t> markets;
    // A linear search keeps the order of first sight. Example: sectors with markets 3, 1, 3 give
    // {3, 1}.
    for (const TSectorRec &s : WsSession.Sectors)
        if (std::find(markets.begin(), markets.end(), s.MarketId) == markets.end())
            markets.push_back(s.MarketId);
    return markets;
}

AccFilterLists BuildAccFilterLists(xlink::TAccountFilter &accounts, xlink::TClientFilter &clients, int windowCode,
                                   const xlink::TIssFilter *issueFilter, const std::vector<std::int32_t> &markets)
{
    std::set<std::int32_t> shownMarkets, shownSectors;
    // Without an instrument filter the place sets stay empty and are not consulted, so every
    // market and sector is listed.
    if (issueFilter)
        passingPlaces(*issueFilter, windowCode, shownMarkets, shownSectors);
    AccFilterLists lists;
    for (std::int32_t m : markets) {
        if (issueFilter && !shownMarkets.count(m))
            continue;
        // Ids outside 0..SectorSlots-1 are skipped before they index the per-market account table.
        if (m < 0 || m >= SectorSlots)
            continue;
        for (int i = 0; i < int(WsSession.MoneyAccounts[std::size_t(m)].size()); ++i) {
            TMoneyAccountRec a;
            GetMoneyAccount(m, i, a);
            // The text is code, name and number joined by spaces. The tick is the account filter's
            // bit for this account, market and window code.
            lists.Accounts.push_back({QStringLiteral("%1 %2 %3").arg(a.Code, a.Name, a.Number),
                                      accounts.GetBit(a.Id, m, windowCode), a.Id, m});
        }
    }
    for (const TSectorRec &s : WsSession.Sectors) {
        if (issueFilter && !shownSectors.count(s.SectorId))
            continue;
        // The same bound guards the per-sector depositor table.
        if (s.SectorId < 0 || s.SectorId >= SectorSlots)
            continue;
        for (int i = 0; i < int(WsSession.Deponents[std::size_t(s.SectorId)].size()); ++i) {
            TDeponentRec d;
            GetDeponent(s.SectorId, i, d);
            lists.Depositors.push_back({d.DisplayKey, clients.GetBit(d.Id, s.SectorId, windowCode), d.Id, s.SectorId});
        }
    }
    return lists;
}

TAccFilterFrame::TAccFilterFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AccFilterFrame"));
    GroupBox = new QGroupBox(QStringLiteral("Счета"), this);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    AccCLB = new QListWidget(GroupBox);
    AccCLB->setObjectName(QStringLiteral("AccCLB"));
    CliCLB = new QListWidget(GroupBox);
    CliCLB->setObjectName(QStringLiteral("CliCLB"));
    auto *accLabel = new QLabel(QStringLiteral("Денежные :"), GroupBox);
    auto *cliLabel = new QLabel(QStringLiteral("Депо : "), GroupBox);
    auto *grid = new QGridLayout(GroupBox);
    grid->addWidget(accLabel, 0, 0);
    grid->addWidget(cliLabel, 0, 1);
    grid->addWidget(AccCLB, 1, 0);
    grid->addWidget(CliCLB, 1, 1);
    // Accounts get three fifths of the width and depositors two fifths.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(GroupBox);
    // the lists are filled with their signals blocked: a change is the user's
    connect(AccCLB, &QListWidget::itemChanged, this, &TAccFilterFrame::AccCLBClickCheck);
    connect(CliCLB, &QListWidget::itemChanged, this, &TAccFilterFrame::CliCLBClickCheck);
}

void TAccFilterFrame::Setup(const xlink::TAccountFilter *accounts, const xlink::TClientFilter *clients,
                            int windowCode, const xlink::TIssFilter *issueFilter)
{
    m_code = windowCode;
    // A null filter leaves the frame's current filter as it is.
    if (accounts)
        AccountFilter.Assign(*accounts);
    if (clients)
        ClientFilter.Assign(*clients);
    // Only the pointer is kept, so each Fill reads the instrument filter's current bits.
    m_issueFilter = issueFilter;
    m_markets = MarketsOfSectors();
    Fill();
}

void TAccFilterFrame::Fill()
{
    const AccFilterLists lists = BuildAccFilterLists(AccountFilter, ClientFilter, m_code, m_issueFilter, m_markets);
    fillList(AccCLB, lists.Accounts);
    fillList(CliCLB, lists.Depositors);
}

void TAccFilterFrame::AccCLBClickCheck(QListWidgetItem *item)
{
    if (!item)
        return;
    // A tick sets the bit and an untick clears it, using the id and market or sector stored on the
    // item.
    AccountFilter.SetBit(item->data(IdRole).toInt(), item->data(KeyRole).toInt(), m_code,
                         item->checkState() == Qt::Checked);
}

void TAccFilterFrame::CliCLBClickCheck(QListWidgetItem *item)
{
    if (!item)
        return;
    ClientFilter.SetBit(item->data(IdRole).toInt(), item->data(KeyRole).toInt(), m_code,
                        item->checkState() == Qt::Checked);
}

} // namespace market
