#include "market/dialog_buttons.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace market {

QHBoxLayout *DialogButtonRow(QWidget *dialog, const QString &okText, const QString &cancelText, QPushButton *&ok,
                             QPushButton *&cancel)
{
    ok = new QPushButton(okText, dialog);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    cancel = new QPushButton(cancelText, dialog);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace market
