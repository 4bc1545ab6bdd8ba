/*
 * The instrument table's filter dialog. FormShow loads the session instrument filter under
 * fbInstrumentTable and loads the link switch from the user options. "Установить" stores both.
 * With the link ticked, the instrument table's bits are copied over the own orders bits, so the
 * orders window shows the same instruments; the orders dialog makes the reverse copy.
 */
#include "market/filters/Fil_inst.h"

#include "market/filters/kwFilterFrame.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/session_settings.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace market {

Tfil_ins::Tfil_ins(workstation::UserOptions &options, QWidget *parent)
    : FilterDialog(QStringLiteral("Фильтр финансовых инструментов"), 1142, QStringLiteral("OKBtn"),
                   QStringLiteral("CancelBtn"), parent),
      m_options(options)
{
    setObjectName(QStringLiteral("fil_ins"));
    FilterFrame = new TFilterFrame(this);
    LinkFiltersCB = new QCheckBox(QStringLiteral("установить фильтр для окна \"Заявки на торги'"), this);
    LinkFiltersCB->setObjectName(QStringLiteral("LinkFiltersCB"));
    Content->addWidget(FilterFrame, 1);
    Content->addWidget(LinkFiltersCB);
    resize(520, 420);
    FixSize();
    connect(OkButton, &QPushButton::clicked, this, &Tfil_ins::OKBtnClick);
}

void Tfil_ins::FormShow()
{
    FilterFrame->Setup(&workstation::WsSession.IssFilter, workstation::fbInstrumentTable, {});
    LinkFiltersCB->setChecked(m_options.LinkIssAndOrdersFilters);
}

void Tfil_ins::OKBtnClick()
{
    workstation::WsSession.IssFilter.Assign(FilterFrame->IssFilter);
    // The switch is stored whether ticked or not. Unticking it here therefore also turns the link
    // off for the orders dialog.
    m_options.LinkIssAndOrdersFilters = LinkFiltersCB->isChecked();
    if (LinkFiltersCB->isChecked())
        workstation::WsSession.IssFilter.CopyBit(workstation::fbInstrumentTable, workstation::fbOwnOrders);
    accept();
}

} // namespace market
