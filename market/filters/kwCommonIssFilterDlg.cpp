/*
 * Ties the instrument chooser dialog to the session's instrument filter. FormShow loads the frame
 * from WsSession.IssFilter for the window code stored by SetWindowCode and leaves out
 * ExcludedTypes. The frame edits its own copy, and only BitBtn1Click copies that copy back into
 * the session filter before accepting.
 */
#include "market/filters/kwCommonIssFilterDlg.h"

#include "market/filters/kwFilterFrame.h"
#include "platform/dialog_focus.h"
#include "workstation/GlobalData.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace market {

TCommonIssFilterDialog::TCommonIssFilterDialog(QWidget *parent)
    : FilterDialog(QStringLiteral("Выбор финансовых инструментов"), 1145, QStringLiteral("BitBtn1"),
                   QStringLiteral("BitBtn2"), parent)
{
    setObjectName(QStringLiteral("CommonIssFilterDialog"));
    platform::OpensOnFirstField(this); // kept by the menu and shown again
    FilterFrame = new TFilterFrame(this);
    Content->addWidget(FilterFrame, 1);
    resize(520, 400);
    FixSize();
    connect(OkButton, &QPushButton::clicked, this, &TCommonIssFilterDialog::BitBtn1Click);
}

void TCommonIssFilterDialog::SetWindowCode(int code) { FilterFrame->SetWindowCode(code); }

void TCommonIssFilterDialog::FormShow()
{
    FilterFrame->Setup(&workstation::WsSession.IssFilter, FilterFrame->WindowCode(), ExcludedTypes);
}

void TCommonIssFilterDialog::BitBtn1Click()
{
    workstation::WsSession.IssFilter.Assign(FilterFrame->IssFilter);
    accept();
}

} // namespace market
