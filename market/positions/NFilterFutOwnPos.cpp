/*
 * Implements the shared futures positions filter dialog and its two variants, own and client
 * positions. The variants differ only in caption, object name, window code and linked code. On
 * show, the frame is loaded from the session filter with the futures market's instruments, and the
 * link checkbox is restored from LinkFuturesFilters. On OK, the session filter takes the frame's
 * filter, the checkbox state is stored, and when the box is checked CopyBit runs between the two
 * codes.
 */
#include "market/positions/NFilterFutOwnPos.h"

#include "market/filters/kwFilterFrame.h"
#include "market/positions/NFilterFutClientPos.h"
#include "market/positions/position_queries.h"
#include "workstation/GlobalData.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace market {

// Both dialogs share this flag, so checking the box in one shows it checked in the other the next
// time that one opens.
bool LinkFuturesFilters = false;

FutPosFilterDialog::FutPosFilterDialog(const QString &caption, const QString &name, int code, int linkedCode,
                                       const QString &linkCaption, QWidget *parent)
    : FilterDialog(caption, 0, QStringLiteral("OKBtn"), QStringLiteral("CancelBtn"), parent), m_code(code),
      m_linkedCode(linkedCode)
{
    setObjectName(name);
    FilterFrame = new TFilterFrame(this);
    FilterFrame->setObjectName(QStringLiteral("FilterFrame"));
    FilterFrame->setMinimumHeight(300);
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    LinkFiltersCB = new QCheckBox(linkCaption, GroupBox1);
    LinkFiltersCB->setObjectName(QStringLiteral("LinkFiltersCB"));
    auto *box = new QVBoxLayout(GroupBox1);
    box->addWidget(LinkFiltersCB);
    Content->addWidget(FilterFrame, 1);
    Content->addWidget(GroupBox1);
    resize(560, 440);
    FixSize();
    connect(OkButton, &QPushButton::clicked, this, &FutPosFilterDialog::OKBtnClick);
}

void FutPosFilterDialog::showEvent(QShowEvent *event)
{
    FilterDialog::showEvent(event);
    FormShow();
}

void FutPosFilterDialog::FormShow()
{
    FilterFrame->SetupByMarkets(&workstation::WsSession.IssFilter, m_code, {kFuturesMarket});
    LinkFiltersCB->setChecked(LinkFuturesFilters);
}

void FutPosFilterDialog::OKBtnClick()
{
    // Assign runs before CopyBit so that the copy between the codes uses the choices just made in
    // the frame.
    workstation::WsSession.IssFilter.Assign(FilterFrame->IssFilter);
    LinkFuturesFilters = LinkFiltersCB->isChecked();
    if (LinkFuturesFilters)
        workstation::WsSession.IssFilter.CopyBit(m_code, m_linkedCode);
    accept();
}

// Each variant passes the other's code as its linked code, so the link works from either dialog.
TfrmFilterFutOwnPos::TfrmFilterFutOwnPos(QWidget *parent)
    : FutPosFilterDialog(QStringLiteral("Фильтр позиций КЧ"), QStringLiteral("frmFilterFutOwnPos"), kOwnFutFilterCode,
                         kClientFutFilterCode,
                         QStringLiteral("установить фильтр для окна \"Позиции клиентские'"), parent)
{
}

TfrmFilterFutClientPos::TfrmFilterFutClientPos(QWidget *parent)
    : FutPosFilterDialog(QStringLiteral("Фильтр клиентских позиций"), QStringLiteral("frmFilterFutClientPos"),
                         kClientFutFilterCode, kOwnFutFilterCode,
                         QStringLiteral("установить фильтр для окна \"Позиции КЧ\""), parent)
{
}

} // namespace market
