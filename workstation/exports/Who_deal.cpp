/*
 * Two dialogs and a colour combo. TWho_dl fills a sortable tree from WsSession.TraderList, and
 * each row keeps its list index so that sorting does not break the link. It lets marks change only
 * in dealer mode. On OK it writes the mode and the '+' or '-' marks back into the session.
 * TColorCombo keeps colours as 0x00BBGGRR integers in item data, plus a last custom entry for any
 * colour not listed. TFil_col pairs two such combos and refuses OK while they are equal.
 */
#include "workstation/exports/Who_deal.h"

#include "platform/message_box.h"
#include "platform/radio_group.h"
#include "workstation/GlobalData.h"

#include <QApplication>
#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace workstation {

namespace {

// Set on the name column when the tree is filled. The user can re-sort the tree, so a tree
// position says nothing about the list, and Marked finds rows by this value instead.
constexpr int kIndexRole = Qt::UserRole + 1; // the TraderList row of a tree row

// Builds the right-aligned button row shared by both dialogs. Only Cancel is wired here, to
// reject, so each caller connects OK itself. OK is the default button, so Enter presses it.
QHBoxLayout *okCancel(QDialog *d, QPushButton *&ok, QPushButton *&cancel, const QString &okText)
{
    ok = new QPushButton(okText, d);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Отмена"), d);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(ok);
    h->addWidget(cancel);
    return h;
}

} // namespace

TWho_dl::TWho_dl(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Who_dl"));
    setWindowTitle(QStringLiteral("Опции главного трейдера"));
    auto *group = new platform::RadioGroup(QStringLiteral("RGr"), QStringLiteral("Отображение сделок"),
                                           {QStringLiteral("Свои сделки"), QStringLiteral("Сделки дилера")}, this);
    OwnDeals = qobject_cast<QRadioButton *>(group->Button(0));
    OwnDeals->setObjectName(QStringLiteral("RGrOwn"));
    DealerDeals = qobject_cast<QRadioButton *>(group->Button(1));
    DealerDeals->setObjectName(QStringLiteral("RGrDealer"));
    group->SetSideBySide();
    ElTree = new QTreeWidget(this);
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->setHeaderLabels({QStringLiteral("Трейдер"), QStringLiteral("Код"), QStringLiteral("Сделки дилера")});
    ElTree->setRootIsDecorated(false);
    ElTree->setSortingEnabled(true);
    ElTree->header()->setSortIndicatorShown(true);
    connect(ElTree, &QTreeWidget::itemClicked, this, &TWho_dl::ElTreeClick);
    ElTree->installEventFilter(this);
    auto *v = new QVBoxLayout(this);
    v->addWidget(group);
    v->addWidget(ElTree);
    v->addLayout(okCancel(this, BitBtn1, BitBtn2, QStringLiteral("Ok")));
    connect(BitBtn1, &QPushButton::clicked, this, &TWho_dl::BitBtn1Click);
    resize(420, 320);
}

// Called before each exec. A TraderListMode of 1 selects dealer deals and any other value selects
// own deals; the rows are then rebuilt from TraderList.
void TWho_dl::FormShow()
{
    (WsSession.TraderListMode == 1 ? DealerDeals : OwnDeals)->setChecked(true);
    // Sorting is off while rows are added and on again afterwards, so the tree sorts once over
    // complete rows.
    ElTree->setSortingEnabled(false);
    ElTree->clear();
    for (size_t i = 0; i < WsSession.TraderList.size(); ++i) {
        const TTraderRec &t = WsSession.TraderList[i];
        auto *item = new QTreeWidgetItem(ElTree, {t.Name, t.Legend, QString()});
        item->setData(colName, kIndexRole, int(i));
        // the box is drawn checked or not; only a click in the column changes it
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // A row starts checked when its Mark is '+' or when it is the session's own trader, so the
        // user's own row opens checked whatever its stored mark.
        const bool marked = t.Mark == QLatin1Char('+') || t.Id == WsSession.TraderId;
        item->setCheckState(colMarked, marked ? Qt::Checked : Qt::Unchecked);
    }
    ElTree->setSortingEnabled(true);
}

// Toggles the box by hand, because the items are not user-checkable. A click outside the mark
// column, or any click while own deals is selected, changes nothing.
void TWho_dl::ElTreeClick(QTreeWidgetItem *item, int column)
{
    if (!item || column != colMarked || !DealerDeals->isChecked())
        return;
    item->setCheckState(colMarked, item->checkState(colMarked) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

bool TWho_dl::eventFilter(QObject *watched, QEvent *event)
{
    // Space with no modifier is consumed even when no row has focus, so the tree's own Space
    // handling never runs. Other keys and key combinations pass on.
    if (watched == ElTree && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
            // the row with the focus frame, which the key also selects
            if (QTreeWidgetItem *item = ElTree->currentItem()) {
                ElTree->setCurrentItem(item);
                ElTreeClick(item, colMarked);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Scans the tree rows linearly for the one that carries list index row. An index with no tree row
// reads as unmarked.
bool TWho_dl::Marked(int row) const
{
    for (int i = 0; i < ElTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ElTree->topLevelItem(i);
        if (item->data(colName, kIndexRole).toInt() == row)
            return item->checkState(colMarked) == Qt::Checked;
    }
    return false;
}

// Nothing reaches WsSession before this point, so Cancel leaves the mode and the marks as they
// were.
void TWho_dl::BitBtn1Click()
{
    WsSession.TraderListMode = DealerDeals->isChecked() ? 1 : 0;
    // Rows are matched by their place in the list, so traders with the same
    // or an empty code keep their own marks.
    for (size_t i = 0; i < WsSession.TraderList.size(); ++i)
        WsSession.TraderList[i].Mark = Marked(int(i)) ? QLatin1Char('+') : QLatin1Char('-');
    accept();
}

// ---- colours ---------------------------------------------------------------------

namespace {

struct NamedColor {
    const char *name;
    int32_t value;
};
// Stored as 0x00BBGGRR, so red is the low byte: 0x0000FF becomes QColor(255, 0, 0) in ToQColor.
constexpr NamedColor kBasic[] = {{"Черный", 0x000000}, {"Бордовый", 0x000080}, {"Зеленый", 0x008000}, {"Оливковый", 0x008080}, {"Темно-синий", 0x800000}, {"Пурпурный", 0x800080}, {"Сине-зеленый", 0x808000}, {"Серый", 0x808080}, {"Серебристый", 0xC0C0C0}, {"Красный", 0x0000FF}, {"Лайм", 0x00FF00}, {"Желтый", 0x00FFFF}, {"Синий", 0xFF0000}, {"Фуксия", 0xFF00FF}, {"Голубой", 0xFFFF00}, {"Белый", 0xFFFFFF}};
// System colours: 0x80000000 + the system colour index.
struct SystemColor {
    const char *name;
    int index;
    QPalette::ColorRole role;
};
constexpr SystemColor kSystem[] = {{"Окно", 5, QPalette::Base},
                                   {"Текст окна", 8, QPalette::Text},
                                   {"Кнопка", 15, QPalette::Button},
                                   {"Текст кнопки", 18, QPalette::ButtonText},
                                   {"Выделение", 13, QPalette::Highlight},
                                   {"Текст выделения", 14, QPalette::HighlightedText}};

// Sets the top bit, so each system value is a negative int32_t; index 5 gives 0x80000005. ToQColor
// relies on that sign.
int32_t systemValue(int index) { return int32_t(0x80000000u | uint32_t(index)); }

} // namespace

// clNone is tested first and gives an invalid QColor. A negative value is looked up in kSystem and
// read from the palette; an unknown one falls back to Window. Any other value unpacks red, green
// and blue from bits 0, 8 and 16.
QColor TColorCombo::ToQColor(int32_t color)
{
    if (color == clNone)
        return QColor();
    if (color < 0) {
        for (const SystemColor &s : kSystem)
            if (systemValue(s.index) == color)
                return QApplication::palette().color(s.role);
        return QApplication::palette().color(QPalette::Window);
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Entries come in a fixed order: 'Нет' first and the custom entry last. m_customIndex is therefore
// 17 without system colours and 23 with them.
TColorCombo::TColorCombo(bool systemColors, QWidget *parent) : QComboBox(parent)
{
    addItem(QStringLiteral("Нет"), clNone);
    for (const NamedColor &c : kBasic)
        addColor(QString::fromUtf8(c.name), c.value);
    if (systemColors)
        for (const SystemColor &s : kSystem)
            addColor(QString::fromUtf8(s.name), systemValue(s.index));
    m_customIndex = count();
    // The custom entry starts with no data, so Value() reads clNone if it is chosen before any
    // colour has been picked.
    addItem(QStringLiteral("Другой..."), QVariant());
    m_shown = currentIndex();
    // The custom entry becomes the combo's colour only once the picker gave
    // one: until then the colour shown before stays the one to go back to.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i != m_customIndex)
            m_shown = i;
    });
    // activated fires on every user pick, even of the current entry, so choosing 'Другой...' again
    // reopens the picker.
    connect(this, &QComboBox::activated, this, [this](int i) {
        if (i == m_customIndex)
            chooseCustom();
    });
}

void TColorCombo::addColor(const QString &name, int32_t value)
{
    QPixmap swatch(16, 16);
    swatch.fill(ToQColor(value));
    addItem(QIcon(swatch), name, value);
}

int32_t TColorCombo::Value() const
{
    const QVariant v = currentData();
    return v.isValid() ? v.toInt() : clNone;
}

// findData returns the first match and the custom entry comes last, so a listed colour selects its
// own entry. Only an unlisted colour replaces the custom entry's icon and data.
void TColorCombo::SetValue(int32_t color)
{
    const int i = findData(color);
    if (i >= 0 && i != m_customIndex) {
        setCurrentIndex(i);
        return;
    }
    // a colour of its own: kept in the custom entry
    QPixmap swatch(16, 16);
    swatch.fill(ToQColor(color));
    setItemIcon(m_customIndex, QIcon(swatch));
    setItemData(m_customIndex, color);
    setCurrentIndex(m_customIndex);
    m_shown = m_customIndex;
}

void TColorCombo::chooseCustom()
{
    // The picker starts from the colour the combo showed; a cancelled picker
    // puts that colour back.
    const QVariant shown = itemData(m_shown);
    const int32_t before = shown.isValid() ? shown.toInt() : clNone;
    const QColor c = QColorDialog::getColor(before == clNone ? QColor(Qt::black) : ToQColor(before), this);
    if (c.isValid())
        SetValue(int32_t(c.red() | c.green() << 8 | c.blue() << 16));
    else
        setCurrentIndex(m_shown);
}

TFil_col::TFil_col(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Fil_col"));
    setWindowTitle(QStringLiteral("Выбор цвета"));
    ElColorUp = new TColorCombo(true, this);
    ElColorUp->setObjectName(QStringLiteral("ElColorUp"));
    ElColorDown = new TColorCombo(false, this);
    ElColorDown->setObjectName(QStringLiteral("ElColorDown"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Рост цены"), ElColorUp);
    form->addRow(QStringLiteral("Падение цены"), ElColorDown);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(okCancel(this, BitBtn1, BitBtn2, QStringLiteral("OK")));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// The caller sets TopColor and BottomColor before this and exec, and reads them back after an
// accept.
void TFil_col::FormShow()
{
    ElColorUp->SetValue(TopColor);
    ElColorDown->SetValue(BottomColor);
}

void TFil_col::done(int result)
{
    // Compares stored values, so 'Нет' in both combos also counts as equal. Returning without
    // QDialog::done keeps the dialog open with nothing written.
    if (result == QDialog::Accepted && ElColorUp->Value() == ElColorDown->Value()) {
        platform::messageBox(QStringLiteral("Выбраны одинаковые цвета !"), platform::captionWarning(),
                             platform::BoxButtons::Ok, platform::BoxIcon::Warning);
        return;
    }
    if (result == QDialog::Accepted) {
        TopColor = ElColorUp->Value();
        BottomColor = ElColorDown->Value();
    }
    QDialog::done(result);
}

} // namespace workstation
