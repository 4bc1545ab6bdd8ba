/*
 * The orders window's filter dialog has an instrument frame under fbOwnOrders, the link switch to
 * the instrument table, the "Показать" choice and two regime boxes. FormShow loads the session
 * instrument filter, the link and, for a chief trader, the stored show mode. "Установить" stores
 * the mode, the instrument choice and the link; the regime boxes are left for the caller to read.
 * With the link ticked, the own orders bits are copied over the instrument table's bits, the
 * reverse of the instrument dialog.
 */
#include "market/filters/filt_ord.h"

#include "market/filters/kwFilterFrame.h"
#include "platform/radio_group.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/session_settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace market {

Tfil_or::Tfil_or(workstation::UserOptions &options, workstation::FilterRecords &filters, bool chiefTrader,
                 QWidget *parent)
    : FilterDialog(QStringLiteral("Фильтр заявок на торги"), 1143, QStringLiteral("BitBtn1"),
                   QStringLiteral("BitBtn2"), parent),
      m_options(options), m_filters(filters), m_chief(chiefTrader)
{
    setObjectName(QStringLiteral("fil_or"));
    FilterFrame = new TFilterFrame(this);
    LinkFiltersCB = new QCheckBox(QStringLiteral("установить фильтр для окна \"Финансовые инструменты\""), this);
    LinkFiltersCB->setObjectName(QStringLiteral("LinkFiltersCB"));
    RGSH = new platform::RadioGroup(QStringLiteral("RGSH"), QStringLiteral("Показать"),
                                    {QStringLiteral("Все"), QStringLiteral("Свои")}, this);
    // Item 0 is "Все" and item 1 is "Свои", matching the show modes 0 and 1 that FormShow and
    // BitBtn1Click exchange with the records.
    for (int i = 0; i < 2; ++i)
        RGSHItems[i] = RGSH->Button(i);
    TradeCB = new QCheckBox(QStringLiteral("Заявки на торги"), this);
    TradeCB->setObjectName(QStringLiteral("TradeCB"));
    AuctCB = new QCheckBox(QStringLiteral("Заявки на аукцион"), this);
    AuctCB->setObjectName(QStringLiteral("AuctCB"));
    auto *kinds = new QVBoxLayout;
    kinds->addWidget(TradeCB);
    kinds->addWidget(AuctCB);
    kinds->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(RGSH);
    row->addLayout(kinds, 1);
    Content->addWidget(FilterFrame, 1);
    Content->addWidget(LinkFiltersCB);
    Content->addLayout(row);
    resize(520, 480);
    FixSize();
    connect(OkButton, &QPushButton::clicked, this, &Tfil_or::BitBtn1Click);
}

int Tfil_or::RGSHItemIndex() const { return RGSH->ItemIndex(); }

void Tfil_or::FormShow()
{
    FilterFrame->Setup(&workstation::WsSession.IssFilter, workstation::fbOwnOrders, {});
    LinkFiltersCB->setChecked(m_options.LinkIssAndOrdersFilters);
    if (m_chief) {
        const int mode = m_filters.OrdersShowMode();
        // A stored mode other than 0 or 1 leaves the group's selection as it was.
        if (mode == 0 || mode == 1)
            RGSH->SetItemIndex(mode);
        RGSH->setEnabled(true);
    } else {
        // Other users get a disabled group, so BitBtn1Click stores mode 1 whatever the group
        // shows.
        RGSH->setEnabled(false);
    }
}

void Tfil_or::BitBtn1Click()
{
    // no choice shown (a mode the settings do not know) keeps the own orders
    m_filters.SetOrdersShowMode(RGSH->isEnabled() && RGSHItemIndex() >= 0 ? RGSHItemIndex() : 1);
    workstation::WsSession.IssFilter.Assign(FilterFrame->IssFilter);
    m_options.LinkIssAndOrdersFilters = LinkFiltersCB->isChecked();
    if (LinkFiltersCB->isChecked())
        workstation::WsSession.IssFilter.CopyBit(workstation::fbOwnOrders, workstation::fbInstrumentTable);
    accept();
}

} // namespace market
