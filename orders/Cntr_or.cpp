/*
 * Builds the order-control dialog: two radio groups for the switches and a tree of the trader's
 * own price and volume limits, read from the PriceLimitFile. Every add, change, delete, clear or
 * import writes to the file at once through m_file, and the whole list is then reloaded from it.
 * The tree therefore always shows the file's content, not edits held in memory. The file choosers
 * and the limit editor are std::function members that the constructor sets to real dialogs. The
 * switches are copied into ConfirmActions and LimitControl only on OK, so Cancel keeps the values
 * SetSwitches gave.
 */
#include "orders/Cntr_or.h"

#include "orders/Inp_cntr.h"
#include "orders/order_calc.h"
#include "orders/radio_group.h"
#include "platform/dialog_buttons.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/selected_row.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orders {

namespace {

// A price of zero or below shows as an empty cell.
QString priceCell(double v) { return v > 0 ? LimitText(v) : QString(); }

// The dialog "Пределы" itself.
bool runLimitDialog(QWidget *parent, int32_t &issueId, QString &min, QString &max, QString &vol, bool fixedIssue)
{
    TIp_cnt d(parent);
    // For a change the instrument is preset from the row and locked, so only the values can be
    // edited.
    if (fixedIssue) {
        d.CBIs->setCurrentIndex(d.CBIs->findData(issueId));
        d.CBIs->setEnabled(false);
    }
    d.mn_pr->setText(min);
    d.mx_pr->setText(max);
    d._vol->setText(vol);
    if (d.exec() != QDialog::Accepted)
        return false;
    // The values are taken from the dialog's checked numbers MinPrice, MaxPrice and MaxVolume,
    // formatted again, and not from the text typed. A volume of -1 (no limit) comes back as the
    // text -1.
    issueId = d.CBIs->currentData().toInt();
    min = LimitText(d.MinPrice);
    max = LimitText(d.MaxPrice);
    vol = QString::number(d.MaxVolume);
    return true;
}

} // namespace

TContr_ord::TContr_ord(PriceLimitFile &file, workstation::TIssueBuf &issues, QWidget *parent)
    : QDialog(parent), m_file(file), m_issues(issues)
{
    setObjectName(QStringLiteral("Contr_ord"));
    setWindowTitle(QStringLiteral("Контроль заявки"));
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    RGr = new RadioGroup(QStringLiteral("RGr"), QStringLiteral("Подтверждение действий"),
                         {QStringLiteral("Подтверждать"), QStringLiteral("Без подтверждения")}, this);
    RGc = new RadioGroup(QStringLiteral("RGc"), QStringLiteral("Контроль пределов"),
                         {QStringLiteral("Контроль"), QStringLiteral("Без контроля")}, this);
    top->addWidget(RGr);
    top->addWidget(RGc);
    lay->addLayout(top);
    auto *group = new QGroupBox(QStringLiteral("Пределы"), this);
    auto *g = new QHBoxLayout(group);
    ElTree = new QTreeWidget(group);
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->setRootIsDecorated(false);
    ElTree->setHeaderLabels({QStringLiteral("ЦБ"), QStringLiteral("Мин цена"), QStringLiteral("Макс цена"),
                             QStringLiteral("Объем")});
    g->addWidget(ElTree, 1);
    auto *buttons = new QVBoxLayout;
    auto button = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), group);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    // The object names do not follow the order of the buttons: Button3 is the change button and
    // Button2 the delete button, as the connections below show.
    Button1 = button("Button1", "Добавить");
    Button3 = button("Button3", "Изменить");
    Button2 = button("Button2", "Удалить");
    Button4 = button("Button4", "Очистить");
    Button6 = button("Button6", "Импорт");
    Button5 = button("Button5", "Экспорт");
    buttons->addStretch();
    g->addLayout(buttons);
    lay->addWidget(group, 1);
    auto *bottom = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("ОК"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    bottom->addStretch();
    bottom->addWidget(BitBtn1);
    bottom->addWidget(BitBtn2);
    lay->addLayout(bottom);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // A double click on a row runs the same change as Button3.
    connect(ElTree, &QTreeWidget::itemDoubleClicked, this, [this] { Button3Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the list runs no button (a double click changes a limit)
    platform::NoDefaultButtons(this);
    // The file is the name the trader typed, in both directions: a file
    // exported as "pl" imports as "pl".
    ChooseFile = [this](bool save) {
        // One filter serves both directions. A cancelled dialog returns an empty path, which the
        // export and import handlers take as doing nothing.
        const QString filter = QStringLiteral("Файлы DBF (*.dbf);;Все файлы (*)");
        if (!save)
            return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
        return QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт пределов цен"), QString(), filter);
    };
    EditLimit = [this](int32_t &id, QString &min, QString &max, QString &vol, bool fixed) {
        return runLimitDialog(this, id, min, max, vol, fixed);
    };
    // the columns fit their captions, the instruments' codes and the limits,
    // and the dialog shows them all
    const QFontMetrics fm(ElTree->font());
    // Each cell's text width gets the focus frame margin on both sides. Header captions get the
    // header margin instead, and each column takes the larger of its sample text and its caption.
    const int margins = 2 * (ElTree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ElTree) + 1) + 1;
    const QHeaderView *h = ElTree->header();
    const int captionMargins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 2;
    // The code column is at least as wide as the sample code and widens to the longest trimmed
    // code in the issue table.
    int codeWidth = fm.horizontalAdvance(QStringLiteral("USD000UTSTOM"));
    for (int i = 0; i < m_issues.Count(); ++i)
        codeWidth = std::max(codeWidth, fm.horizontalAdvance(m_issues[i].Code.str().trimmed()));
    const int typical[] = {codeWidth, fm.horizontalAdvance(QStringLiteral("99999,9999")),
                           fm.horizontalAdvance(QStringLiteral("99999,9999")),
                           fm.horizontalAdvance(QStringLiteral("999999999"))};
    int columns = 0;
    for (int c = 0; c < ElTree->columnCount(); ++c) {
        const int width = std::max(typical[c] + margins,
                                   h->fontMetrics().horizontalAdvance(ElTree->headerItem()->text(c)) + captionMargins);
        ElTree->setColumnWidth(c, width);
        columns += width;
    }
    // The tree's minimum width is the sum of the columns plus both frames and a vertical scroll
    // bar, so a scrolling list cuts no column.
    ElTree->setMinimumWidth(columns + 2 * ElTree->frameWidth() +
                            ElTree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ElTree));
    // The dialog is at least 454 wide, wider when the layout needs it, and 297 high. The list is
    // loaded only after every widget exists.
    resize(std::max(454, sizeHint().width()), 297);
    LoadLimits();
}

// Sets both the members and the radio groups. Item 0 of each group is the "on" choice, the same
// mapping BitBtn1Click reads back.
void TContr_ord::SetSwitches(bool confirmActions, bool limitControl)
{
    ConfirmActions = confirmActions;
    LimitControl = limitControl;
    RGr->SetItemIndex(confirmActions ? 0 : 1);
    RGc->SetItemIndex(limitControl ? 0 : 1);
}

void TContr_ord::LoadLimits()
{
    // the instrument of the row the trader had stays the row marked
    const QTreeWidgetItem *was = workstation::SelectedItem(*ElTree);
    // With no row selected the id is 0, which LoadLimits(int) treats as "select nothing".
    LoadLimits(was ? was->data(0, Qt::UserRole).toInt() : 0);
}

void TContr_ord::LoadLimits(int32_t selectId)
{
    // Updates are held off while the tree is cleared and refilled, so the list repaints once.
    ElTree->setUpdatesEnabled(false);
    ElTree->clear();
    // a price that is not a number stops the reading: the rows before it are listed
    const platform::Status read = m_file.Load(m_issues, m_rows);
    // m_rows holds what the file gave, even when reading stopped early. Each row carries its
    // IssueId as user data in column 0, which the change and delete handlers read back.
    for (const OwnLimitRow &r : m_rows) {
        auto *item = new QTreeWidgetItem(
            ElTree, {r.Code, priceCell(r.Min), priceCell(r.Max), r.Vol >= 1 ? QString::number(r.Vol) : QString()});
        item->setData(0, Qt::UserRole, r.IssueId);
        if (selectId != 0 && r.IssueId == selectId)
            ElTree->setCurrentItem(item);
    }
    ElTree->setUpdatesEnabled(true);
    // The error is shown after the list is rebuilt, so the rows read before the failure are
    // already visible behind the box.
    showError(read);
}

void TContr_ord::showError(const platform::Status &st)
{
    if (!st)
        platform::showError(st.error().text, this);
}

void TContr_ord::editRow(bool change)
{
    // For a new row the fields start empty with id 0 and a free instrument chooser; for a change
    // they start from the selected row's four cells.
    int32_t id = 0;
    QString min, max, vol;
    if (change) {
        QTreeWidgetItem *item = workstation::SelectedItem(*ElTree);
        if (!item)
            return;
        id = item->data(0, Qt::UserRole).toInt();
        min = item->text(1);
        max = item->text(2);
        vol = item->text(3);
    }
    // A missing EditLimit behaves like Cancel.
    if (!EditLimit || !EditLimit(id, min, max, vol, change))
        return;
    // The texts are parsed back into numbers; the prices start at 0 and the volume at -1 before
    // parsing. The list then reloads with the edited instrument selected.
    double mn = 0, mx = 0;
    int32_t v = -1;
    ReadNumber(min, mn);
    ReadNumber(max, mx);
    ReadVolume(vol, v);
    showError(m_file.SaveLimit(id, mn, mx, v));
    LoadLimits(id);
}

void TContr_ord::Button1Click() { editRow(false); }
void TContr_ord::Button3Click() { editRow(true); }

void TContr_ord::Button2Click()
{
    QTreeWidgetItem *item = workstation::SelectedItem(*ElTree);
    if (!item)
        return;
    // Only OK in the question goes on to the deletion.
    if (platform::messageBox(QStringLiteral("Удалить запись ?"), platform::captionWarning(),
                             platform::BoxButtons::OkCancel, platform::BoxIcon::Question, platform::BoxButton::None,
                             this) != platform::BoxButton::Ok)
        return;
    // The row's instrument id is passed to Erase as a one-element list.
    showError(m_file.Erase({item->data(0, Qt::UserRole).toInt()}));
    LoadLimits();
}

void TContr_ord::Button4Click()
{
    if (platform::messageBox(QStringLiteral("Очистить таблицу ?"), platform::captionWarning(),
                             platform::BoxButtons::OkCancel, platform::BoxIcon::Question, platform::BoxButton::None,
                             this) != platform::BoxButton::Ok)
        return;
    // Clearing erases the limits of every active instrument in the issue table, not only the rows
    // the list shows.
    std::vector<int32_t> ids;
    for (int i = 0; i < m_issues.Count(); ++i)
        if (m_issues[i].Active)
            ids.push_back(int32_t(m_issues[i].IssueId));
    showError(m_file.Erase(ids));
    LoadLimits();
}

void TContr_ord::Button5Click()
{
    const QString path = ChooseFile ? ChooseFile(true) : QString();
    if (path.isEmpty())
        return;
    // Every instrument with an own price, also those the list leaves out.
    std::vector<OwnLimitRow> rows;
    for (int i = 0; i < m_issues.Count(); ++i) {
        const workstation::TIssueRec &r = m_issues[i];
        // An own price of -1 on both sides means no limit, so such an instrument is not exported.
        if (r.Active && (r.OwnMinPrice != -1.0 || r.OwnMaxPrice != -1.0))
            rows.push_back({r.IssueId, r.Code.str().trimmed(), r.OwnMinPrice, r.OwnMaxPrice, r.OwnMaxVolume});
    }
    const platform::Status st = ExportLimitsDbf(path, rows);
    if (!st) {
        showError(st);
        return;
    }
    // The count shown in the message is the number of rows in the list.
    platform::showInformation(QStringLiteral("Экспортировано  %1 записей.").arg(ElTree->topLevelItemCount()), this);
}

void TContr_ord::Button6Click()
{
    const QString path = ChooseFile ? ChooseFile(false) : QString();
    if (path.isEmpty())
        return;
    // Codes read from the file are turned into instrument ids through FindIssueIdByCode. An
    // overall failure shows one error box; otherwise each returned text gets its own warning box.
    // The list reloads in either case.
    auto boxes = ImportLimitsDbf(path, m_file, [](const QString &code) { return workstation::FindIssueIdByCode(code); });
    if (!boxes)
        platform::showError(boxes.error().text, this);
    else
        for (const QString &text : boxes.value())
            platform::showWarning(text, this);
    LoadLimits();
}

void TContr_ord::BitBtn1Click()
{
    // Only OK copies the radio groups into the switches; Cancel goes straight to reject.
    ConfirmActions = RGr->ItemIndex() == 0;
    LimitControl = RGc->ItemIndex() == 0;
    accept();
}

} // namespace orders
