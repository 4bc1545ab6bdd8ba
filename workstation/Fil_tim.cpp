/*
 * Builds the refresh dialog and runs it modally over two options the caller holds. The constructor
 * lays out a two-choice radio group, a combo of intervals 1 to 10 and OK/Cancel buttons wired to
 * accept and reject. RunRefreshDialog loads the current values into those widgets and runs exec.
 * Only on acceptance does it read the values back and pass the new interval, in milliseconds, to
 * the optional callback.
 */
#include "workstation/Fil_tim.h"

#include "platform/radio_group.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace workstation {

TFilt_tm::TFilt_tm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Filt_tm"));
    setWindowTitle(QStringLiteral("Обновление"));

    RGr = new platform::RadioGroup(QStringLiteral("RGr"), QStringLiteral("Отключать при вводе заявки"),
                                   {QStringLiteral("Нет"), QStringLiteral("Да")}, this);
    RGrNo = qobject_cast<QRadioButton *>(RGr->Button(0));
    RGrYes = qobject_cast<QRadioButton *>(RGr->Button(1));
    RGr->SetSideBySide();

    CB = new QComboBox(this);
    CB->setObjectName(QStringLiteral("CB"));
    CB->setEditable(false);
    // The items are the texts "1" to "10" in order, so item index i holds i + 1, and
    // RunRefreshDialog relies on this to map seconds to an index.
    for (int i = 1; i <= 10; ++i)
        CB->addItem(QString::number(i));
    auto *cbLabel = new QLabel(QStringLiteral("Интервал обновления"), this);
    cbLabel->setBuddy(CB);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(cbLabel, CB);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RGr);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TFilt_tm::RGrItemIndex() const { return RGr->ItemIndex(); }

void TFilt_tm::SetRGrItemIndex(int index) { RGr->SetItemIndex(index); }

bool RunRefreshDialog(int &readInterval, int &pauseOnEntry, const std::function<void(int ms)> &setPollInterval,
                      QWidget *parent)
{
    TFilt_tm dialog(parent);
    // Clamped so that an out-of-range stored value still selects an item: 0 or less selects index
    // 0 ("1"), and 25 selects index 9 ("10").
    dialog.CB->setCurrentIndex(std::clamp(readInterval, 1, 10) - 1);
    dialog.SetRGrItemIndex(pauseOnEntry);
    // Cancel or closing the window leaves both options and the poll interval untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Read back from the item text, which equals the index + 1.
    readInterval = dialog.CB->currentText().toInt();
    // A negative index from the group is stored as 0.
    pauseOnEntry = std::max(0, dialog.RGrItemIndex());
    // An empty callback is allowed, and then only the options change; an interval of 3 sends 3000
    // ms.
    if (setPollInterval)
        setPollInterval(readInterval * 1000);
    return true;
}

} // namespace workstation
