/*
 * Builds the collateral filter dialog around one TFilterFrame. Each time the dialog is shown, the
 * frame is loaded from the session's instrument filter for the collateral window code with no
 * excluded types. OK copies the frame's filter back into the session.
 */
#include "market/positions/F_Obesp.h"

#include "market/filters/kwFilterFrame.h"
#include "market/positions/position_queries.h"
#include "workstation/GlobalData.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace market {

TFil_obesp::TFil_obesp(QWidget *parent)
    : FilterDialog(QStringLiteral("Фильтр обеспечения по бумагам"), 0, QStringLiteral("OKBtn"),
                   QStringLiteral("CancelBtn"), parent)
{
    setObjectName(QStringLiteral("Fil_obesp"));
    FilterFrame = new TFilterFrame(this);
    FilterFrame->setObjectName(QStringLiteral("FilterFrame"));
    FilterFrame->setMinimumHeight(300);
    Content->addWidget(FilterFrame, 1);
    resize(560, 400);
    FixSize();
    connect(OkButton, &QPushButton::clicked, this, &TFil_obesp::OKBtnClick);
}

void TFil_obesp::showEvent(QShowEvent *event)
{
    FilterDialog::showEvent(event);
    FormShow();
}

// Because the frame is reloaded on every show, edits left after a cancel are replaced by the
// session filter.
void TFil_obesp::FormShow() { FilterFrame->Setup(&workstation::WsSession.IssFilter, kObesFilterCode, {}); }

void TFil_obesp::OKBtnClick()
{
    workstation::WsSession.IssFilter.Assign(FilterFrame->IssFilter);
    accept();
}

} // namespace market
