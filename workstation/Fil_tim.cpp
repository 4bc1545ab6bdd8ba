#include "workstation/Fil_tim.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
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

    RGr = new QGroupBox(QStringLiteral("Отключать при вводе заявки"), this);
    RGr->setObjectName(QStringLiteral("RGr"));
    RGrNo = new QRadioButton(QStringLiteral("Нет"), RGr);
    RGrNo->setObjectName(QStringLiteral("RGrNo"));
    RGrYes = new QRadioButton(QStringLiteral("Да"), RGr);
    RGrYes->setObjectName(QStringLiteral("RGrYes"));
    auto *radios = new QHBoxLayout(RGr); // two columns
    radios->addWidget(RGrNo);
    radios->addWidget(RGrYes);

    CB = new QComboBox(this);
    CB->setObjectName(QStringLiteral("CB"));
    CB->setEditable(false);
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TFilt_tm::RGrItemIndex() const { return RGrYes->isChecked() ? 1 : RGrNo->isChecked() ? 0
                                                                                         : -1; }

void TFilt_tm::SetRGrItemIndex(int index)
{
    RGrNo->setChecked(index == 0);
    RGrYes->setChecked(index == 1);
}

bool RunRefreshDialog(int &readInterval, int &pauseOnEntry, const std::function<void(int ms)> &setPollInterval,
                      QWidget *parent)
{
    TFilt_tm dialog(parent);
    dialog.CB->setCurrentIndex(std::clamp(readInterval, 1, 10) - 1);
    dialog.SetRGrItemIndex(pauseOnEntry);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    readInterval = dialog.CB->currentText().toInt();
    pauseOnEntry = std::max(0, dialog.RGrItemIndex());
    if (setPollInterval)
        setPollInterval(readInterval * 1000);
    return true;
}

} // namespace workstation
