/*
 * Holds three dialogs and the folder lookup they share. The export dialog picks a suffix, a filter
 * and a stored default path from the chosen format through ExportFolders. Browsing goes through
 * the replaceable SaveDialog hook, and "Экспорт" writes the edited path back into the stored path
 * for that format before the dialog closes. The log dialog lists trade code and result pairs in a
 * grid and reads them back by LineCount. The client dialog enables its fields by mode and chosen
 * type, and checks the required fields only when a client is added.
 */
#include "clients/PartClientsDlgs.h"

#include "clients/client_state.h"
#include "clients/client_boxes.h"
#include "clients/client_card_model.h"
#include "platform/dialog_focus.h"
#include "platform/radio_group.h"
#include "reports/RepFrame.h"
#include "reports/tab_order.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QPointer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace clients {

void SetExportFolders(reports::TReportFolders *folders, QObject *owner)
{
    // Both values are kept so that ExportFolders can fall back once either of them is null.
    ClientsSession.Folders = folders;
    ClientsSession.FoldersOwner = owner;
}

reports::TReportFolders &ExportFolders()
{
    // The session's folders are used only while both the pointer and its owner are non-null;
    // otherwise a function-static copy is used, built once on first need, and edits to it last for
    // the rest of the run.
    if (ClientsSession.Folders && ClientsSession.FoldersOwner)
        return *ClientsSession.Folders;
    static reports::TReportFolders own = [] {
        reports::TReportFolders f;
        f.PartClientsTxtFile = QDir::homePath() + QStringLiteral("/ral_rep/clients.txt");
        f.PartClientsDbfFile = QDir::homePath() + QStringLiteral("/ral_rep/clients.dbf");
        return f;
    }();
    return own;
}

// --- export dialog ---------------------------------------------------------

TPartClientsExportForm::TPartClientsExportForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PartClientsExportForm"));
    setWindowTitle(QStringLiteral("Экспорт списка клиентов на рынке ОРЦБ"));
    platform::OpensOnFirstField(this); // kept by its register and shown again
    auto *v = new QVBoxLayout(this);
    FormatRG = new platform::RadioGroup(
        QStringLiteral("FormatRG"), QStringLiteral("Формат"),
        {QStringLiteral("Текст (Windows)"), QStringLiteral("Текст (DOS)"), QStringLiteral("DBF")}, this);
    // The buttons are named Format0 to Format2 in item order, so index 2 is DBF, as FormatRGClick
    // and BitBtn1Click test.
    for (int i = 0; i < 3; ++i)
        FormatRG->Button(i)->setObjectName(QStringLiteral("Format%1").arg(i));
    // SetItemIndex does not run FormatRGClick here, so the text-format state is set by hand: the
    // "txt" default of m_suffix, then the filter and path below.
    FormatRG->SetItemIndex(0);
    connect(FormatRG, &platform::RadioGroup::clicked, this, [this] { FormatRGClick(); });
    v->addWidget(FormatRG);
    auto *file = new QGroupBox(QStringLiteral("Файл"), this);
    auto *h = new QHBoxLayout(file);
    FileNameEdit = new QLineEdit(file);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    auto *browse = new QToolButton(file);
    browse->setObjectName(QStringLiteral("SpeedButton1"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    h->addWidget(FileNameEdit);
    h->addWidget(browse);
    v->addWidget(file);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Экспорт"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    // The path is stored before accept(), so a caller reading ExportFolders after exec() sees the
    // chosen name; "Отмена" stores nothing.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    m_filter = QStringLiteral("Текстовые файлы (*.txt);;Все файлы(*.*)");
    showPath(ExportFolders().PartClientsTxtFile);
    // The field shows a path of a usual length whole, and the dialog is as
    // wide as its title needs on the desktop's title bar (a bold caption
    // beside the window's icon and buttons): a narrow one cut both.
    FileNameEdit->setMinimumWidth(FileNameEdit->fontMetrics().horizontalAdvance(QString(60, QLatin1Char('x'))));
    QFont caption = font();
    caption.setBold(true);
    // Worked example: a 300-pixel bold title with a 30-pixel title bar gives a minimum width of
    // 300 + 4 × 30 = 420 pixels.
    setMinimumWidth(QFontMetrics(caption).horizontalAdvance(windowTitle()) +
                    4 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    // Returns the first selected file, or an empty string when the user cancels. The default
    // suffix is added to a typed name that has none.
    SaveDialog = [this](const QString &start, const QString &filter, const QString &suffix) {
        QFileDialog d(this, QStringLiteral("Выбор файла для экспорта списка клиентов на ОРЦБ"), start, filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(suffix);
        d.setFileMode(QFileDialog::AnyFile);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
    };
}

int TPartClientsExportForm::Format() const
{
    return FormatRG->ItemIndex();
}

// FormatRGClick is called directly, so the suffix, filter and shown path follow the format just as
// they do after a click.
void TPartClientsExportForm::SetFormat(int f)
{
    FormatRG->SetItemIndex(f);
    FormatRGClick();
}

void TPartClientsExportForm::FormatRGClick()
{
    // Both text formats (0 and 1) share the "txt" suffix and the one text path; only DBF switches.
    // Any unsaved edit in the field is replaced by the stored path.
    if (Format() == 2) {
        m_suffix = QStringLiteral("dbf");
        m_filter = QStringLiteral("Таблицы БД (*.dbf);;Все файлы(*.*)");
        showPath(ExportFolders().PartClientsDbfFile);
    } else {
        m_suffix = QStringLiteral("txt");
        m_filter = QStringLiteral("Текстовые файлы (*.txt);;Все файлы(*.*)");
        showPath(ExportFolders().PartClientsTxtFile);
    }
}

void TPartClientsExportForm::showPath(const QString &path)
{
    FileNameEdit->setText(path);
    // a path longer than the field shows its start: the folder it goes to
    FileNameEdit->setCursorPosition(0);
}

void TPartClientsExportForm::SpeedButton1Click()
{
    // The field's current text is the dialog's starting location; an empty result (Cancel) leaves
    // the field as it was.
    const QString chosen = SaveDialog(FileNameEdit->text(), m_filter, m_suffix);
    if (!chosen.isEmpty())
        showPath(chosen);
}

void TPartClientsExportForm::BitBtn1Click()
{
    // The two text formats write to the same stored path.
    if (Format() == 2)
        ExportFolders().PartClientsDbfFile = FileNameEdit->text();
    else
        ExportFolders().PartClientsTxtFile = FileNameEdit->text();
}

// --- import log ------------------------------------------------------------

TPartClientsAddLogForm::TPartClientsAddLogForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PartClientsAddLogForm"));
    setWindowTitle(QStringLiteral("Протокол добавления клиентов"));
    platform::OpensOnFirstField(this); // kept by its register and shown again
    resize(600, 400);
    auto *v = new QVBoxLayout(this);
    Grid = new QTableWidget(this);
    Grid->setObjectName(QStringLiteral("LogGrid"));
    Grid->setColumnCount(2);
    Grid->setColumnWidth(0, 167);
    Grid->setColumnWidth(1, 400);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Торговый код"), QStringLiteral("Результат")});
    // The log is read-only; its rows come only from AddLine.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(Grid);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(close);
    v->addLayout(h);
    Clear();
}

// The header is the grid's own header row; the one data row left empty is
// filled by the first line.
void TPartClientsAddLogForm::Clear()
{
    Grid->setRowCount(1);
    Grid->setItem(0, 0, new QTableWidgetItem);
    Grid->setItem(0, 1, new QTableWidgetItem);
    // Zero marks the single row as a placeholder that the next AddLine overwrites.
    LineCount = 0;
}

void TPartClientsAddLogForm::AddLine(const QString &code, const QString &result)
{
    // Worked example: after Clear the row count is 1, so the first AddLine fills row 0 and
    // LineCount becomes 1; the second raises the row count to 2 and fills row 1.
    if (LineCount > 0)
        Grid->setRowCount(Grid->rowCount() + 1);
    const int r = Grid->rowCount() - 1;
    Grid->setItem(r, 0, new QTableWidgetItem(code));
    Grid->setItem(r, 1, new QTableWidgetItem(result));
    ++LineCount;
}

QVector<LogLine> TPartClientsAddLogForm::Lines() const
{
    QVector<LogLine> out;
    // Only LineCount rows are read, so after Clear the result is empty even though the grid holds
    // one row.
    for (int r = 0; r < LineCount; ++r)
        out << LogLine{Grid->item(r, 0)->text(), Grid->item(r, 1)->text()};
    return out;
}

// --- old client dialog -----------------------------------------------------

const QStringList &OldTypeLetters()
{
    // Nine letters, matched by index with the nine texts of OldTypeTexts, for example "A" with
    // "Резидент".
    static const QStringList l = {"A", "I", "N", "F", "R", "S", "T", "P", "D"};
    return l;
}

const QStringList &OldTypeTexts()
{
    static const QStringList t = {
        QStringLiteral("Резидент"),
        QStringLiteral("Нерезидент (с ИНН)"),
        QStringLiteral("Нерезидент (без ИНН)"),
        QStringLiteral("Учредитель ДУ - ПИФ (ОФБУ)"),
        QStringLiteral("Учредитель ДУ - НПФ резерв."),
        QStringLiteral("Учредитель ДУ - НПФ накопл."),
        QStringLiteral("Учредитель ДУ - НПФ имущес."),
        QStringLiteral("Учредитель ДУ - ПФ РФ"),
        QStringLiteral("Учредитель ДУ - прочие"),
    };
    return t;
}

TPartClientsEditForm::TPartClientsEditForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PartClientsEditForm"));
    setWindowTitle(QStringLiteral("Информация о клиенте (учредителей ДУ)"));
    auto *form = new QFormLayout(this);
    // Makes a named line edit with a length cap. The caps are 5 for the trade code, 20 for each
    // identification code, 30 for the comment and 70 for the registration code.
    const auto edit = [this](const char *name, int max) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(max);
        return e;
    };
    TradeEdit = edit("TradeEdit", 5);
    IdentTypeCB = new QComboBox(this);
    IdentTypeCB->setObjectName(QStringLiteral("IdentTypeCB"));
    IdentCodeEdit = edit("IdentCodeEdit", 20);
    CommentsEdit = edit("CommentsEdit", 30);
    CountriesCB = new QComboBox(this);
    CountriesCB->setObjectName(QStringLiteral("CountriesCB"));
    PersonRG = new platform::RadioGroup(QStringLiteral("PersonRG"), QString(),
                                        {QStringLiteral("физическое"), QStringLiteral("юридическое")}, this);
    NaturalPersonRB = PersonRG->Button(0);
    NaturalPersonRB->setObjectName(QStringLiteral("NaturalPersonRB"));
    LegalPersonRB = PersonRG->Button(1);
    LegalPersonRB->setObjectName(QStringLiteral("LegalPersonRB"));
    // A new client starts as a natural person.
    PersonRG->SetItemIndex(0);
    TrustIdentCodeEdit = edit("TrustIdentCodeEdit", 20);
    RegCodeEdit = edit("RegCodeEdit", 70);
    RegCodeLbl = new QLabel(QStringLiteral("Регистрационный код :"), this);
    form->addRow(QStringLiteral("Торговый код :"), TradeEdit);
    form->addRow(QStringLiteral("Тип :"), IdentTypeCB);
    form->addRow(QStringLiteral("Идентификационный код \nклиента (УДУ участника) :"), IdentCodeEdit);
    form->addRow(QStringLiteral("Комментарий :"), CommentsEdit);
    form->addRow(QStringLiteral("Страна"), CountriesCB);
    form->addRow(QStringLiteral("Лицо"), PersonRG);
    form->addRow(QStringLiteral("Идентификационный код \nучредителя ДУ клиента :"), TrustIdentCodeEdit);
    // The label is kept as a member so that ApplyMode can hide and show it together with its
    // field.
    form->addRow(RegCodeLbl, RegCodeEdit);
    auto *buttons = new QHBoxLayout;
    OkButton = new QPushButton(QStringLiteral("Добавить"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    // activated fires only on a user's choice, so setCurrentIndex in ClearFields does not run
    // ApplyMode again; SetEditMode calls it itself.
    connect(IdentTypeCB, &QComboBox::activated, this, [this] { ApplyMode(); });
    reports::TabOrderFollowsLayout(this);
}

void TPartClientsEditForm::SetEditMode(bool value)
{
    m_edit = value;
    // Fields are cleared only for adding, and before ApplyMode, so that ApplyMode reads the reset
    // type index; edit mode keeps the loaded values.
    if (!value)
        ClearFields();
    ApplyMode();
}

void TPartClientsEditForm::ClearFields()
{
    TradeEdit->clear();
    IdentCodeEdit->clear();
    CommentsEdit->clear();
    RegCodeEdit->clear();
    TrustIdentCodeEdit->clear();
    // The first type when the list has items, otherwise no selection (-1).
    IdentTypeCB->setCurrentIndex(IdentTypeCB->count() > 0 ? 0 : -1);
    // DefaultCountryIndex starts at -1, which leaves no country selected until a caller sets it.
    CountriesCB->setCurrentIndex(DefaultCountryIndex);
    PersonRG->SetItemIndex(0);
}

void TPartClientsEditForm::SetPerson(const QString &person)
{
    // Only the exact strings "0" and "1" pick a button; for example "" or " 1" leave both buttons
    // unchecked.
    if (person == QLatin1String("0") || person == QLatin1String("1")) {
        PersonRG->SetItemIndex(person.toInt());
        return;
    }
    // neither: no button checked (Tab then lands on the first)
    QButtonGroup *group = NaturalPersonRB->group();
    // An exclusive group will not let its checked button be unchecked, so exclusivity is turned
    // off for the two calls and then restored.
    group->setExclusive(false);
    NaturalPersonRB->setChecked(false);
    LegalPersonRB->setChecked(false);
    group->setExclusive(true);
}

void TPartClientsEditForm::ApplyMode()
{
    // For a change, only the comment can be edited; the registration code is shown but disabled.
    if (m_edit) {
        for (QWidget *w : std::initializer_list<QWidget *>{TradeEdit, IdentCodeEdit, IdentTypeCB, CountriesCB,
                                                           TrustIdentCodeEdit, PersonRG})
            w->setEnabled(false);
        RegCodeLbl->show();
        RegCodeEdit->show();
        RegCodeEdit->setEnabled(false);
        CommentsEdit->setEnabled(true);
        return;
    }
    // The country and the trustee code are left out of this list because the chosen type sets them
    // below.
    for (QWidget *w : std::initializer_list<QWidget *>{TradeEdit, IdentCodeEdit, IdentTypeCB, PersonRG, CommentsEdit})
        w->setEnabled(true);
    RegCodeLbl->hide();
    RegCodeEdit->hide();
    const int pos = IdentTypeCB->currentIndex();
    // Worked example: position 0 resets the country to the default and disables both the country
    // and the trustee code; position 1 enables the country; position 4, or -1 for none, enables
    // the trustee code.
    const bool nonResident = pos == 1 || pos == 2;
    if (!nonResident)
        CountriesCB->setCurrentIndex(DefaultCountryIndex);
    CountriesCB->setEnabled(nonResident);
    TrustIdentCodeEdit->setEnabled(pos < 0 || pos >= 3);
}

void TPartClientsEditForm::showEvent(QShowEvent *e)
{
    // The base class shows the dialog first, so the focus is set on a widget that is already
    // visible.
    QDialog::showEvent(e);
    (m_edit ? CommentsEdit : TradeEdit)->setFocus();
}

void TPartClientsEditForm::done(int r)
{
    // Checked only when adding; in edit mode the read-only key fields are not checked. The trimmed
    // text is written back, so callers read the trimmed values.
    if (r == QDialog::Accepted && !m_edit) {
        TradeEdit->setText(TradeEdit->text().trimmed());
        IdentCodeEdit->setText(IdentCodeEdit->text().trimmed());
        if (TradeEdit->text().isEmpty() || IdentCodeEdit->text().isEmpty() ||
            IdentTypeCB->currentText().trimmed().isEmpty()) {
            ErrorBox(card_text::Required, this);
            // Returning without QDialog::done keeps the dialog open with the user's input.
            return;
        }
    }
    QDialog::done(r);
}

} // namespace clients
