/*
 * Builds a five-row grid of check box, target edit, browse button and filter button from kLines.
 * It then moves values between these widgets and WsSession.ExportSettings. FormShow copies each
 * switch and target in; OK trims them and copies them back, and Cancel writes nothing. The row
 * index ties everything together, so kLines, switchOf, targetOf and FilterCode must keep the same
 * order.
 */
#include "workstation/exports/Wrinfil.h"

#include "platform/dialog_focus.h"
#include "workstation/GlobalData.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace workstation {

namespace {

struct LineDef {
    const char *box, *caption, *edit;
};
// The order must match the arrays in switchOf and targetOf. The last row must stay the price
// folder, because the constructor treats index Lines - 1 as a folder.
constexpr LineDef kLines[Twr_in_fl::Lines] = {{"FICB", "Финансовые инструменты", "Edfi"},
                                              {"ZVCB", "Заявки на торги", "Edzv"},
                                              {"ODLCB", "Свои сделки", "Edow"},
                                              {"DLCB", "Все сделки", "Eddl"},
                                              {"CTCB", "Котировки", "Edct"}};

// The settings' switch and target of a line, in the dialog's order.
bool &switchOf(int line)
{
    TExportSettings &e = WsSession.ExportSettings;
    // Returns a reference into the session settings, so a write through it changes them directly.
    // line must be 0 to 4, as nothing checks it.
    bool *s[] = {&e.Totals, &e.Orders, &e.OwnDeals, &e.AllDeals, &e.PriceFiles};
    return *s[line];
}
QString &targetOf(int line)
{
    TExportSettings &e = WsSession.ExportSettings;
    QString *t[] = {&e.TotalsFile, &e.OrdersFile, &e.OwnDealsFile, &e.DealsFile, &e.PriceFolder};
    return *t[line];
}

} // namespace

Twr_in_fl::Twr_in_fl(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("wr_in_fl"));
    setWindowTitle(QStringLiteral("Запись в файл"));
    platform::OpensOnFirstField(this); // kept by the menu and shown again
    auto *grid = new QGridLayout;
    for (int i = 0; i < Lines; ++i) {
        auto *box = new QCheckBox(QString::fromUtf8(kLines[i].caption), this);
        box->setObjectName(QString::fromLatin1(kLines[i].box));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(kLines[i].edit));
        edit->setMinimumWidth(260);
        auto *browse = new QPushButton(QStringLiteral("..."), this);
        browse->setObjectName(QStringLiteral("Browse%1").arg(i + 1));
        browse->setFixedWidth(28);
        auto *filter = new QPushButton(QStringLiteral("Фильтр"), this);
        filter->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        grid->addWidget(box, i, 0);
        grid->addWidget(edit, i, 1);
        grid->addWidget(browse, i, 2);
        grid->addWidget(filter, i, 3);
        m_boxes[size_t(i)] = box;
        m_edits[size_t(i)] = edit;
        FilterButtons[size_t(i)] = filter;
        connect(box, &QCheckBox::clicked, this, &Twr_in_fl::CBClick);
        connect(filter, &QPushButton::clicked, this, [this, i] { FilterButtonClick(i); });
        // Only the last row browses for a folder. The others use a save dialog that adds .txt when
        // no suffix is typed, so a file that does not exist yet can be chosen.
        const bool folder = i == Lines - 1;
        connect(browse, &QPushButton::clicked, this, [this, edit, folder] {
            const QString chosen =
                folder ? QFileDialog::getExistingDirectory(this, QString(), edit->text())
                       : [&] {
                             QFileDialog d(this, QString(), edit->text(),
                                           QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
                             d.setAcceptMode(QFileDialog::AcceptSave);
                             d.setDefaultSuffix(QStringLiteral("txt"));
                             return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
                                        ? d.selectedFiles().first()
                                        : QString();
                         }();
            // A cancelled dialog gives an empty string and leaves the edit as it was.
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
    }
    FICB = m_boxes[0];
    ZVCB = m_boxes[1];
    ODLCB = m_boxes[2];
    DLCB = m_boxes[3];
    CTCB = m_boxes[4];
    Edfi = m_edits[0];
    Edzv = m_edits[1];
    Edow = m_edits[2];
    Eddl = m_edits[3];
    Edct = m_edits[4];
    BitBtn1 = new QPushButton(QStringLiteral("Установить"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &Twr_in_fl::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);
}

void Twr_in_fl::FormShow()
{
    for (int i = 0; i < Lines; ++i) {
        m_boxes[size_t(i)]->setChecked(switchOf(i));
        m_edits[size_t(i)]->setText(targetOf(i));
    }
    // Runs after loading so that only the checked rows have their filter button enabled; each
    // box's click also calls it.
    CBClick();
}

void Twr_in_fl::CBClick()
{
    for (int i = 0; i < Lines; ++i)
        FilterButtons[size_t(i)]->setEnabled(m_boxes[size_t(i)]->isChecked());
}

// Row 0 asks with code 10 and row 4 with code 14. With no ChooseIssues set the button does
// nothing, and its result is not used here.
void Twr_in_fl::FilterButtonClick(int line)
{
    if (ChooseIssues)
        ChooseIssues(FilterCode(line));
}

void Twr_in_fl::BitBtn1Click()
{
    // Targets are trimmed, so a path typed with stray spaces is stored without them.
    for (int i = 0; i < Lines; ++i)
        targetOf(i) = m_edits[size_t(i)]->text().trimmed();
    for (int i = 0; i < Lines; ++i)
        switchOf(i) = m_boxes[size_t(i)]->isChecked();
    accept();
}

} // namespace workstation
