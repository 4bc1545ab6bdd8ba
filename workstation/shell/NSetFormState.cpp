/*
 * A dialog that edits the look of a table window and shows a live preview of it. The preview is a
 * TreeGrid with its own three-column model holding two sample rows. The check boxes and font
 * buttons change the dialog's state: GroupStyle, DataStyle, HeaderColor and the grid's own font
 * and colour. UpdatePreview then rebuilds the sample rows from that state. The look mode, set
 * through SetLookMode into the grid's Tag, decides what the data font button edits and whether
 * rows get styles. The caller sets these fields before showing the dialog, and showEvent applies
 * them through FormShow.
 */
#include "workstation/shell/NSetFormState.h"

#include "workstation/GlobalData.h"
#include "workstation/shell/font_chooser.h"
#include "workstation/shell/tree_grid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace workstation {

namespace {

// These helpers create a widget with its object name already set, so the settings and tests can
// find the controls by name.
QCheckBox *box(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TfrmSetFormState::TfrmSetFormState(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSetFormState"));
    setWindowTitle(QStringLiteral("Настройка вида окна"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    ElTree = new TreeGrid(this);
    ElTree->setObjectName(QStringLiteral("ElTree"));
    // The three preview columns together take 75 + 70 + 70 = 215 pixels of this fixed width.
    ElTree->setFixedWidth(223);
    PreviewModel = new TreeGridModel(this);
    // The name column sorts as text, and the price and volume columns sort as numbers and are
    // right-aligned like real table cells.
    PreviewModel->SetColumns({{QStringLiteral("Инструмент"), 75, Qt::AlignLeft, SortKind::Text, {}},
                              {QStringLiteral("Цена"), 70, Qt::AlignRight, SortKind::Number, {}},
                              {QStringLiteral("Объем"), 70, Qt::AlignRight, SortKind::Number, {}}});
    ElTree->SetGridModel(PreviewModel);
    // The preview's header sections do not respond to clicks.
    ElTree->header()->setSectionsClickable(false);

    PBHeaderFont = button("PBHeaderFont", QStringLiteral("Шрифт заголовка"), this);
    PBGroupFont = button("PBGroupFont", QStringLiteral("Шрифт заголовка группы"), this);
    PBDataFont = button("PBDataFont", QStringLiteral("Шрифт данных"), this);
    auto *price = new QGroupBox(QStringLiteral("Цена"), this);
    price->setObjectName(QStringLiteral("GBPrice"));
    CBPriceFixed = box("CBPriceFixed", QStringLiteral("Фиксирован. формат"), price);
    CBPriceTriad = box("CBPriceTriad", QStringLiteral("Разбить по триадам"), price);
    auto *pl = new QVBoxLayout(price);
    pl->addWidget(CBPriceFixed);
    pl->addWidget(CBPriceTriad);
    auto *volume = new QGroupBox(QStringLiteral("Объем, Кол-во"), this);
    volume->setObjectName(QStringLiteral("GBVolume"));
    CBVolumeFixed = box("CBVolumeFixed", QStringLiteral("Фиксирован. формат"), volume);
    CBVolumeTriad = box("CBVolumeTriad", QStringLiteral("Разбить по триадам"), volume);
    auto *vl = new QVBoxLayout(volume);
    vl->addWidget(CBVolumeFixed);
    vl->addWidget(CBVolumeTriad);
    CBHorLine = box("CBHorLine", QStringLiteral("Разметка"), this);
    CBSectors = box("CBSectors", QStringLiteral("Группировка по сектору"), this);
    PBOk = button("PBOk", QStringLiteral("OK"), this);
    PBOk->setDefault(true);
    BPCancel = button("BPCancel", QStringLiteral("Cancel"), this);

    auto *right = new QVBoxLayout;
    right->addWidget(PBHeaderFont);
    right->addWidget(PBGroupFont);
    right->addWidget(PBDataFont);
    right->addWidget(price);
    right->addWidget(volume);
    right->addWidget(CBHorLine);
    right->addWidget(CBSectors);
    right->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(ElTree);
    top->addLayout(right, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(PBOk);
    bottom->addWidget(BPCancel);
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(4, 4, 4, 4);
    all->addLayout(top, 1);
    all->addLayout(bottom);

    // All four number-format boxes share one slot, because each of them only needs the preview
    // rebuilt.
    for (QCheckBox *b : {CBPriceFixed, CBPriceTriad, CBVolumeFixed, CBVolumeTriad})
        connect(b, &QCheckBox::clicked, this, &TfrmSetFormState::CBPriceFixedClick);
    connect(CBHorLine, &QCheckBox::clicked, this, &TfrmSetFormState::CBHorLineClick);
    connect(CBSectors, &QCheckBox::clicked, this, &TfrmSetFormState::CBSectorsClick);
    connect(PBHeaderFont, &QPushButton::clicked, this, &TfrmSetFormState::PBHeaderFontClick);
    connect(PBGroupFont, &QPushButton::clicked, this, &TfrmSetFormState::PBGroupFontClick);
    connect(PBDataFont, &QPushButton::clicked, this, &TfrmSetFormState::PBDataFontClick);
    connect(PBOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BPCancel, &QPushButton::clicked, this, &QDialog::reject);

    // at least the form's client area, and never less than its controls need
    setFixedSize(sizeHint().expandedTo(QSize(401, 297)));

    // the two owned styles start as the grid's default
    GroupStyle = DefaultCellStyle(ElTree->font(), 17);
    // Both styles start out equal; the caller normally overwrites them with the window's own
    // styles before the dialog is shown.
    DataStyle = GroupStyle;
}

TfrmSetFormState::~TfrmSetFormState() = default;

void TfrmSetFormState::SetLookMode(int tag)
{
    // UpdatePreview and PBDataFontClick both read this Tag to choose between plain and styled
    // mode.
    ElTree->Tag = tag;
    PreviewModel->SetLookMode(tag);
}

void TfrmSetFormState::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSetFormState::FormShow()
{
    // The header colour is applied on every show because the caller may set HeaderColor after
    // construction.
    ElTree->SetHeaderTextColor(HeaderColor);
    UpdatePreview();
}

void TfrmSetFormState::CBPriceFixedClick() { UpdatePreview(); }

// Row lines do not change the rows, so no rebuild is needed here.
void TfrmSetFormState::CBHorLineClick() { ElTree->SetHorizontalLines(CBHorLine->isChecked()); }

void TfrmSetFormState::CBSectorsClick()
{
    // The grid's root-button flag also records the grouping choice, and UpdatePreview reads it to
    // decide whether to add a group row.
    ElTree->SetShowRootButtons(CBSectors->isChecked());
    UpdatePreview();
}

void TfrmSetFormState::PBHeaderFontClick()
{
    QFont f = ElTree->header()->font();
    QColor c = HeaderColor;
    // If the font dialog is cancelled, both the header font and HeaderColor stay as they were.
    if (!ChooseFont(f, c, this))
        return;
    ElTree->header()->setFont(f);
    HeaderColor = c;
    ElTree->SetHeaderTextColor(HeaderColor);
}

void TfrmSetFormState::PBGroupFontClick()
{
    if (ChooseStyleFont(GroupStyle))
        UpdatePreview();
}

void TfrmSetFormState::PBDataFontClick()
{
    // In plain mode (Tag 1) this edits the grid's own font and text colour; in styled mode it
    // edits DataStyle instead.
    if (ElTree->Tag == 1) {
        QFont f = ElTree->font();
        QColor c = ElTree->TextColor();
        if (ChooseFont(f, c, this)) {
            // the header keeps its own font
            const QFont header = ElTree->header()->font();
            ElTree->setFont(f);
            ElTree->header()->setFont(header);
            ElTree->SetTextColor(c);
        }
    } else {
        ChooseStyleFont(DataStyle);
    }
    // The preview is rebuilt in both modes, whether or not a font was chosen.
    UpdatePreview();
}

bool TfrmSetFormState::ChooseStyleFont(CellStyle &style)
{
    QFont f = style.Font();
    // A stored system colour is resolved through the palette here, so after the user chooses, the
    // style holds a plain RGB value instead.
    QColor c = ColorFromStored(style.TextColor);
    if (!ChooseFont(f, c, this))
        return false;
    style.SetFont(f);
    style.TextColor = ColorToStored(c);
    // a font of n pixels needs a row of n + 4
    style.RowHeight = 4 + FontPixelHeight(f);
    return true;
}

void TfrmSetFormState::UpdatePreview()
{
    struct Line {
        const char *name;
        double price;
        double volume;
    };
    static const Line lines[] = {{"USD", 32.89, 1006700}, {"EUR", 34.233, 1000030}};
    // This object lives for the whole rebuild, so it spans the Clear and every row added after it.
    const TreeGridUpdate update(*PreviewModel);
    PreviewModel->Clear();
    const bool styled = ElTree->Tag == 0;
    // Grouping applies only in styled mode with sector grouping checked; in plain mode no group
    // row is added.
    const bool grouped = styled && ElTree->ShowRootButtons();
    GridRow *group = nullptr;
    // Each rebuild makes fresh shared copies of the styles, so later edits to GroupStyle or
    // DataStyle reach the preview only through another rebuild.
    auto groupStyle = std::make_shared<const CellStyle>(GroupStyle);
    auto dataStyle = std::make_shared<const CellStyle>(DataStyle);
    if (grouped) {
        // The group row becomes the parent of the sample rows; without grouping, group stays null
        // and the samples are top-level rows.
        group = PreviewModel->AddRow(nullptr, QStringLiteral("Валюта ЕТС"));
        group->Group = true;
        group->InitiallyExpanded = true;
        PreviewModel->SetRowStyle(group, groupStyle);
    }
    for (const Line &l : lines) {
        GridRow *r = PreviewModel->AddRow(group, QString::fromLatin1(l.name));
        QString price, volume;
        // Prices are formatted with 4 decimals and volumes with 0, each using its own fixed-format
        // and triad check boxes.
        FormatNumber(CBPriceFixed->isChecked(), CBPriceTriad->isChecked(), price, 4, l.price);
        FormatNumber(CBVolumeFixed->isChecked(), CBVolumeTriad->isChecked(), volume, 0, l.volume);
        PreviewModel->SetText(r, 1, price);
        PreviewModel->SetText(r, 2, volume);
        // In plain mode the rows carry no style, so they use the grid's own font and colour.
        if (styled)
            PreviewModel->SetRowStyle(r, dataStyle);
    }
}

} // namespace workstation
