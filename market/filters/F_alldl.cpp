/*
 * The all deals filter dialog. FormShow loads the session instrument filter into a single frame
 * under window code 3. "Установить" copies the frame's choice back into the session filter and
 * accepts. "Отмена" rejects without writing anything.
 */
#include "market/filters/F_alldl.h"

#include "market/filters/kwFilterFrame.h"
#include "workstation/GlobalData.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace market {

namespace {
constexpr int AllDealsCode = 3;
}

TFall_dl::TFall_dl(QWidget *parent)
    : FilterDialog(QStringLiteral("Фильтр всех сделок"), 1145, QStringLiteral("BitBtn1"), QStringLiteral("BitBtn2"),
                   parent)
{
    setObjectName(QStringLiteral("Fall_dl"));
    FilterFrame = new TFilterFrame(this);
    Content->addWidget(FilterFrame, 1);
    resize(520, 400);
    FixSize();
    connect(OkButton, &QPushButton::clicked, this, &TFall_dl::BitBtn1Click);
}

void TFall_dl::FormShow() { FilterFrame->Setup(&workstation::WsSession.IssFilter, AllDealsCode, {}); }

void TFall_dl::BitBtn1Click()
{
    workstation::WsSession.IssFilter.Assign(FilterFrame->IssFilter);
    accept();
}

} // namespace market
