/*
 * A modal exit dialog with four radio items that match ExitChoiceItem, preselected to save on
 * every show. OK copies the selected index into ExitChoice, and RunExitDialog turns any other way
 * of closing the dialog into a cancelled exit. ConfirmExit asks for the choice unless the exit
 * timed out, then runs the main window's optional steps for that choice, skipping any step left
 * empty.
 */
#include "workstation/shell/Sys_exit.h"

#include "platform/radio_group.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace workstation {

TEx_it::TEx_it(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Ex_it"));
    setWindowTitle(QStringLiteral("Выход из системы"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    RGr = new platform::RadioGroup(QStringLiteral("RGr"), QStringLiteral("Сохранить состояние экрана"),
                                   {QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"),
                                    QStringLiteral("Очистить"), QStringLiteral("Отменить выход")},
                                   this);
    // Items follows the group's button order, so index i matches the ExitChoiceItem value i.
    for (int i = 0; i < 4; ++i)
        Items[i] = qobject_cast<QRadioButton *>(RGr->Button(i));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BitBtn1);
    bottom->addStretch();
    auto *all = new QVBoxLayout(this);
    all->addWidget(RGr);
    all->addLayout(bottom);
    connect(BitBtn1, &QPushButton::clicked, this, &TEx_it::BitBtn1Click);
}

void TEx_it::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TEx_it::FormActivate() { RGr->SetItemIndex(ecSave); }

void TEx_it::BitBtn1Click()
{
    // If no item is selected, the exit is cancelled.
    ExitChoice = RGr->ItemIndex() < 0 ? ecCancelExit : RGr->ItemIndex();
    accept();
}

int RunExitDialog(QWidget *parent)
{
    TEx_it dlg(parent);
    // closed by other means than OK: the exit is cancelled
    return dlg.exec() == QDialog::Accepted ? dlg.ExitChoice : int(ecCancelExit);
}

int ConfirmExit(int &exitChoice, bool exitTimedOut, const ExitSteps &steps, QWidget *parent)
{
    // After a timeout no dialog is shown, and the exitChoice passed in by the caller is used as it
    // stands.
    if (!exitTimedOut)
        exitChoice = steps.AskChoice ? steps.AskChoice(parent) : RunExitDialog(parent);
    switch (exitChoice) {
    case ecSave: {
        if (steps.SaveSettings)
            steps.SaveSettings();
        const platform::Status written = steps.WriteStore ? steps.WriteStore() : platform::Status();
        if (!written && steps.ShowError)
            steps.ShowError(written.error().text);
        if (steps.SaveDealsCache)
            steps.SaveDealsCache();
        break;
    }
    case ecDontSave:
        break;
    case ecClear: {
        if (steps.ClearStore)
            steps.ClearStore();
        const platform::Status written = steps.WriteStore ? steps.WriteStore() : platform::Status();
        if (!written && steps.ShowError)
            steps.ShowError(written.error().text);
        break;
    }
    // A cancelled exit, or any value outside the three actions, returns before FreeStream, so the
    // trading connection stays open.
    default:
        return exitChoice;
    }
    if (steps.FreeStream)
        steps.FreeStream();
    return exitChoice;
}

} // namespace workstation
