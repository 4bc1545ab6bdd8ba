/*
 * The own deals filter dialog has an instrument frame above an account and depositor frame, with
 * two side boxes beside them. FormShow loads the session instrument, account and client filters
 * under window code 2, and loads the side flags from the filter records. "Установить" writes all
 * five back and accepts; "Отмена" writes nothing. The account frame works from the instrument
 * frame's filter rather than the session's, so its lists follow instrument edits that are not yet
 * stored.
 */
#include "market/filters/F_owdl.h"

#include "market/filters/kwAccFilterFrame.h"
#include "market/filters/kwFilterFrame.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/session_settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace market {

namespace {
constexpr int OwnDealsCode = 2;
}

Tfow_dl::Tfow_dl(workstation::FilterRecords &filters, QWidget *parent)
    : FilterDialog(QStringLiteral("Фильтр своих сделок"), 1144, QStringLiteral("BitBtn1"), QStringLiteral("BitBtn2"),
                   parent),
      m_filters(filters)
{
    setObjectName(QStringLiteral("fow_dl"));
    IssFilterFrame = new TFilterFrame(this);
    IssFilterFrame->setObjectName(QStringLiteral("IssFilterFrame"));
    IssFilterFrame->setMinimumHeight(280);
    AccFilterFrame = new TAccFilterFrame(this);
    AccFilterFrame->setObjectName(QStringLiteral("AccFilterFrame"));
    AccFilterFrame->setMinimumHeight(150);
    GroupBox1 = new QGroupBox(QStringLiteral("Вид"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ChBye = new QCheckBox(QStringLiteral("Купля"), GroupBox1);
    ChBye->setObjectName(QStringLiteral("ChBye"));
    // Both sides start ticked here. FormShow replaces them with the stored flags every time the
    // dialog is shown.
    ChBye->setChecked(true);
    ChSell = new QCheckBox(QStringLiteral("Продажа"), GroupBox1);
    ChSell->setObjectName(QStringLiteral("ChSell"));
    ChSell->setChecked(true);
    auto *sides = new QVBoxLayout(GroupBox1);
    sides->addWidget(ChBye);
    sides->addWidget(ChSell);
    sides->addStretch();
    auto *lower = new QHBoxLayout;
    lower->addWidget(AccFilterFrame, 1);
    lower->addWidget(GroupBox1);
    Content->addWidget(IssFilterFrame, 1);
    Content->addLayout(lower);
    resize(560, 520);
    FixSize();
    // the listed accounts and depositors follow the chosen instruments
    connect(IssFilterFrame, &TFilterFrame::OnFilterChanged, AccFilterFrame, &TAccFilterFrame::Fill);
    connect(OkButton, &QPushButton::clicked, this, &Tfow_dl::BitBtn1Click);
}

void Tfow_dl::FormShow()
{
    IssFilterFrame->Setup(&workstation::WsSession.IssFilter, OwnDealsCode, {});
    // The account frame is given the filter of the instrument frame, which is set up on the line
    // before. This lets its lists start from the instruments just loaded there.
    AccFilterFrame->Setup(&workstation::WsSession.AccountFilter, &workstation::WsSession.ClientFilter, OwnDealsCode,
                          &IssFilterFrame->IssFilter);
    ChBye->setChecked(m_filters.ShowOwnBuys());
    ChSell->setChecked(m_filters.ShowOwnSells());
}

void Tfow_dl::BitBtn1Click()
{
    // The side flags go to the filter records, while the three filters go to the session. Nothing
    // is rebuilt here; after acceptance the caller raises the rebuild flags.
    m_filters.SetShowOwnBuys(ChBye->isChecked());
    m_filters.SetShowOwnSells(ChSell->isChecked());
    workstation::WsSession.IssFilter.Assign(IssFilterFrame->IssFilter);
    workstation::WsSession.AccountFilter.Assign(AccFilterFrame->AccountFilter);
    workstation::WsSession.ClientFilter.Assign(AccFilterFrame->ClientFilter);
    accept();
}

} // namespace market
