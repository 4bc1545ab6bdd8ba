/*
 * A window listing the clients of one participant, whose PartId is taken from the report session.
 * A query fills a table model, OldListProxy reformats that model for display, and register buttons
 * add, edit and delete clients, import them from a DBF table and export them. Every action runs
 * through guarded, and every change goes through RunClientStatement followed by RefreshList, which
 * reopens the query and enables the buttons by row count. FormCreate loads Countries before the
 * list because the proxy's country column and the shared edit dialog read it. Dialogs and the file
 * picker are reached through replaceable function members.
 */
#include "clients/PartClients.h"

#include "clients/client_state.h"
#include "clients/DBGridSS.h"
#include "clients/PartClientsDlgs.h"
#include "clients/client_boxes.h"
#include "clients/client_query.h"
#include "clients/client_sql.h"
#include "clients/register_frame.h"
#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/zaq_table_model.h"
#include "link/dialogs/report_shell.h"
#include "reports/RptSession.h"
#include "platform/files/RepUtils.h"
#include "platform/files/dbf_writer.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QAbstractButton>
#include <QTableView>
#include <QVBoxLayout>

#include <stdexcept>

namespace clients {

namespace {

// The proxy's extra column goes at index 8, directly after the source's columns when the query
// returns eight (0–7), as the nine header titles expect.
constexpr int kCountryColumn = 8; // the derived "Страна"

// Titles, the type's text, the person's text and the country's name.
class OldListProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    const CountryList *Countries = nullptr;
    // Adds the column only when the source has columns, so a closed query shows none at all.
    int columnCount(const QModelIndex &parent = {}) const override
    {
        const int n = QIdentityProxyModel::columnCount(parent);
        return n > 0 ? n + 1 : 0;
    }
    // The derived column has no source cell, so its top-level index is made directly after a row
    // range check.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        if (column == kCountryColumn && !parent.isValid() && row >= 0 && row < rowCount())
            return createIndex(row, column);
        return QIdentityProxyModel::index(row, column, parent);
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    // Returns an invalid index for the derived column, so nothing tries to reach a source column
    // that does not exist.
    QModelIndex mapToSource(const QModelIndex &i) const override
    {
        if (i.isValid() && i.column() == kCountryColumn)
            return {};
        return QIdentityProxyModel::mapToSource(i);
    }
    // The derived column can be selected but not edited.
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        return i.column() == kCountryColumn ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : QIdentityProxyModel::flags(i);
    }
    // Other roles of the derived column are empty. For display, column 1 maps a type letter to the
    // text at the same position in the parallel OldTypeTexts(); an unknown letter shows nothing.
    // Column 7 maps "0"/"1" to the person kinds. The country column looks up the code in source
    // column 4.
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role != Qt::DisplayRole || !i.isValid())
            return i.column() == kCountryColumn ? QVariant() : QIdentityProxyModel::data(i, role);
        const auto src = [&](int c) { return sourceModel()->index(i.row(), c).data().toString().trimmed(); };
        switch (i.column()) {
        case 1: {
            const int pos = OldTypeLetters().indexOf(src(1));
            return pos < 0 ? QString() : OldTypeTexts().value(pos);
        }
        case 7: return src(7) == QLatin1String("0")   ? QStringLiteral("физич.")
                       : src(7) == QLatin1String("1") ? QStringLiteral("юрид.")
                                                      : QString();
        case kCountryColumn: {
            const int pos = Countries ? Countries->indexOfCode(src(4)) : -1;
            return pos < 0 ? QString() : Countries->names.value(pos);
        }
        default: return QIdentityProxyModel::data(i, role);
        }
    }
    // titles.value gives an empty title for any section past the ninth.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const QStringList titles = {QStringLiteral("Торг. код"),
                                           QStringLiteral("Тип"),
                                           QStringLiteral("Идентификационный код "),
                                           QStringLiteral("Комментарий"),
                                           QStringLiteral("Код страны"),
                                           QStringLiteral("Идентификационный код УДУ"),
                                           QStringLiteral("Регистрационный код"),
                                           QStringLiteral("Лицо"),
                                           QStringLiteral("Страна")};
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return titles.value(section);
        return QIdentityProxyModel::headerData(section, o, role);
    }
};

} // namespace

// Each action's function is wrapped in guarded. The proxy is a child of the form, while m_model is
// owned by a unique_ptr.
TPartClientsForm::TPartClientsForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PartClientsForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Клиенты и учредители доверительного управления"));
    PartId = reports::RptSession.PartId;
    auto *h = new QHBoxLayout(this);
    auto *buttons = new QVBoxLayout;
    h->addLayout(buttons);
    auto *right = new QVBoxLayout;
    h->addLayout(right, 1);
    const auto action = [&](const char *name, const QString &caption, const QKeySequence &key,
                            std::function<void()> fn) {
        return AddRegisterAction(this, buttons, name, caption, key, [this, fn] { guarded(fn); });
    };
    AddClient = action("AddClient", QStringLiteral("&Добавить"), QKeySequence(Qt::Key_Insert), [this] { AddClientExecute(); });
    EditClient = action("EditClient", QStringLiteral("&Редактировать"), {}, [this] { EditClientExecute(); });
    DelClient = action("DelClient", QStringLiteral("&Удалить"), QKeySequence(Qt::Key_Delete), [this] { DelClientExecute(); });
    DelAllClients = action("DelAllClients", QStringLiteral("Удалить &всех"), {}, [this] { DelAllClientsExecute(); });
    Import = action("Import", QStringLiteral("&Импорт"), {}, [this] { ImportExecute(); });
    Export = action("Export", QStringLiteral("&Экспорт"), {}, [this] { ExportExecute(); });
    SearchAction = action("Search", QStringLiteral("&Поиск"), {}, [this] { SearchExecute(); });
    Searcher = new TDBGridSpeedSearcher(this);
    buttons->addWidget(Searcher);
    buttons->addStretch();

    List = new xlink::TZAQQuery(this);
    List->SetSQL(sql::ListOld);
    m_model = std::make_unique<xlink::ZAQTableModel>(List);
    auto *proxy = new OldListProxy(this);
    proxy->Countries = &Countries;
    proxy->setSourceModel(m_model.get());
    Grid = NewRegisterGrid(this, proxy, [this] { EditClient->trigger(); });
    connect(Grid, &QTableView::doubleClicked, this, [this] { EditClient->trigger(); });
    // Runs on each reset of the proxy, meaning each reopen of the query. It hides the country code
    // (column 4), because the derived name is shown instead, and moves sections into order[]. For
    // example, order[4] = 7 puts "Лицо" at visual position 4. A closed query has no columns and is
    // skipped.
    connect(proxy, &QAbstractItemModel::modelReset, this, [this] {
        // "Торг. код", "Тип", "Идентификационный код ", "Комментарий", "Лицо", "Страна", the founder's code,
        // the registration code
        const int order[] = {0, 1, 2, 3, 7, kCountryColumn, 5, 6};
        if (Grid->model()->columnCount() <= kCountryColumn)
            return;
        Grid->setColumnHidden(4, true);
        for (int v = 0; v < 8; ++v)
            Grid->horizontalHeader()->moveSection(Grid->horizontalHeader()->visualIndex(order[v]), v);
        Grid->setColumnWidth(0, 56);
        Grid->setColumnWidth(1, 133);
        Grid->setColumnWidth(3, 183);
        Grid->setColumnWidth(7, 51);
        Grid->setColumnWidth(kCountryColumn, 120);
        DelClientUpdate();
    });
    right->addWidget(Grid);
    ProgressBar = NewRegisterProgress(this);
    right->addWidget(ProgressBar);
    SetUpRegisterSearcher(*Searcher, Grid);
    // Defaults for the replaceable hooks: modal dialogs and a native open-file dialog.
    ExecEdit = [](TPartClientsEditForm &f) { return f.exec(); };
    OpenDialog = [this] {
        return QFileDialog::getOpenFileName(this, import_text::OpenTitle, QString(), import_text::OpenFilter);
    };
    ExecExport = [](TPartClientsExportForm &f) { return f.exec(); };
    ShowLog = [](TPartClientsAddLogForm &f) { f.exec(); };
    resize(900, 500);
    DelClientUpdate();
}

// m_model, a member, is destroyed before the child proxy and the view, so the view is detached
// from the model first.
TPartClientsForm::~TPartClientsForm()
{
    Grid->setModel(nullptr);
}

TPartClientsEditForm *TPartClientsForm::EditForm()
{
    return ClientsSession.PartClientsEditForm;
}

TPartClientsAddLogForm *TPartClientsForm::Log() const
{
    return m_log;
}

void TPartClientsForm::guarded(const std::function<void()> &fn)
{
    RunGuarded(this, fn);
}

// Countries must be filled before RefreshList, since the proxy's country column reads it.
void TPartClientsForm::FormCreate()
{
    QCoreApplication::processEvents();
    Countries = LoadCountries();
    RefreshList();
}

// The query is closed before its connection and part_id are set again. When there are rows, the
// first one becomes current.
void TPartClientsForm::RefreshList()
{
    List->Close();
    UseClientConnection(*List);
    List->ParamByName(QStringLiteral("part_id")).SetAsInteger(PartId);
    List->Open();
    if (RowCount() > 0)
        Grid->setCurrentIndex(Grid->model()->index(0, 0));
    DelClientUpdate();
}

// AddClient and Import stay enabled even when the list is empty.
void TPartClientsForm::DelClientUpdate()
{
    const bool rows = RowCount() > 0;
    for (QAction *a : {EditClient, DelClient, DelAllClients, Export, SearchAction})
        a->setEnabled(rows);
}

int TPartClientsForm::RowCount() const
{
    return m_model->rowCount();
}

ClientRow TPartClientsForm::Row(int row) const
{
    return ReadClientRow(*List, *m_model, row);
}

// Falls back to row 0 when nothing is current; callers check RowCount first.
ClientRow TPartClientsForm::CurrentClient() const
{
    const QModelIndex i = Grid->currentIndex();
    return Row(i.isValid() ? i.row() : 0);
}

// A linear scan comparing the trimmed column 0 with the code; the first match becomes current. On
// false the current cell is unchanged.
bool TPartClientsForm::LocateCode(const QString &code)
{
    for (int r = 0; r < RowCount(); ++r)
        if (RowText(Row(r), 0).trimmed() == code) {
            Grid->setCurrentIndex(Grid->model()->index(r, 0));
            return true;
        }
    return false;
}

// The dialog is created once per session with the shell's current window as parent, so it outlives
// this form. Its combos are filled only here, with the Countries loaded at that moment.
void TPartClientsForm::CreateEditForm()
{
    if (ClientsSession.PartClientsEditForm)
        return;
    ClientsSession.PartClientsEditForm = new TPartClientsEditForm(xlink::ReportShell::CurrentWindow());
    ClientsSession.PartClientsEditForm->IdentTypeCB->addItems(OldTypeTexts());
    ClientsSession.PartClientsEditForm->CountriesCB->addItems(Countries.names);
    ClientsSession.PartClientsEditForm->DefaultCountryIndex = Countries.indexOfCode(kDefaultCountry);
}

// The loop reopens the dialog after a duplicate trade code or identifier so the entry can be
// corrected. Other failing codes reopen it without a message. Empty optional fields are sent as an
// empty ParamValue. A country name with no code falls back to kDefaultCountry. doc_mem "0" and "1"
// match the proxy's column 7.
void TPartClientsForm::AddClientExecute()
{
    CreateEditForm();
    TPartClientsEditForm &d = *ClientsSession.PartClientsEditForm;
    d.SetEditMode(false);
    for (;;) {
        if (ExecEdit(d) != QDialog::Accepted)
            return;
        const auto orNone = [](const QString &s) { return s.isEmpty() ? ParamValue() : ParamValue(s); };
        const QString country = Countries.codeOfName(d.CountriesCB->currentText());
        const ParamValues p = {{"part_id", QString::number(PartId)},
                               {"code", d.TradeEdit->text()},
                               {"doc_type", OldTypeLetters().value(d.IdentTypeCB->currentIndex())},
                               {"doc_ident", orNone(d.IdentCodeEdit->text())},
                               {"comments", orNone(d.CommentsEdit->text())},
                               {"country_code_i3", country.isEmpty() ? kDefaultCountry : country},
                               {"trust_ident", orNone(d.TrustIdentCodeEdit->text())},
                               {"doc_mem", d.NaturalPersonRB->isChecked() ? QStringLiteral("0") : QStringLiteral("1")}};
        const int code = RunClientStatement(sql::AddOld, p);
        if (code == result::Ok) {
            RefreshList();
            return;
        }
        if (code == result::TradeCodeExists)
            ErrorBox(import_text::CodeExists, this);
        else if (code == result::IdentExists)
            ErrorBox(import_text::IdentExists, this);
    }
}

// The dialog is filled from the current row, but only the comments are sent to UpdOld. RefreshList
// moves to the first row, so LocateCode then reselects the edited client by its code.
void TPartClientsForm::EditClientExecute()
{
    if (RowCount() == 0)
        return;
    const ClientRow row = CurrentClient();
    const QString code = RowText(row, 0).trimmed();
    CreateEditForm();
    TPartClientsEditForm &d = *ClientsSession.PartClientsEditForm;
    d.SetEditMode(true);
    d.TradeEdit->setText(code);
    // An unknown type letter leaves the combo at its previous choice.
    const int type = OldTypeLetters().indexOf(RowText(row, 1).trimmed());
    if (type >= 0)
        d.IdentTypeCB->setCurrentIndex(type);
    d.IdentCodeEdit->setText(RowText(row, 2).trimmed());
    d.CommentsEdit->setText(RowText(row, 3).trimmed());
    d.RegCodeEdit->setText(RowText(row, 6).trimmed());
    d.CountriesCB->setCurrentIndex(Countries.indexOfCode(RowText(row, 4).trimmed()));
    const QString person = RowText(row, 7).trimmed();
    d.SetPerson(person);
    d.TrustIdentCodeEdit->setText(RowText(row, 5).trimmed());
    if (ExecEdit(d) != QDialog::Accepted)
        return;
    RunClientStatement(sql::UpdOld, {{"part_id", QString::number(PartId)},
                                     {"code", code},
                                     {"comments", d.CommentsEdit->text()}});
    RefreshList();
    LocateCode(code);
}

void TPartClientsForm::DelClientExecute()
{
    if (RowCount() == 0)
        return;
    const QString code = RowText(CurrentClient(), 0).trimmed();
    if (!Confirm(QStringLiteral("Удалить клиента с торговым кодом \"%1\" ?").arg(code), this))
        return;
    RunClientStatement(sql::DelOld, {{"part_id", QString::number(PartId)}, {"code", code}});
    RefreshList();
}

void TPartClientsForm::DelAllClientsExecute()
{
    if (!Confirm(QStringLiteral("Удалить всех клиентов?"), this))
        return;
    RunClientStatement(sql::DelAllOld, {{"part_id", QString::number(PartId)}});
    RefreshList();
}

// Opens the search panel without searching, so its text shows but the view does not move.
void TPartClientsForm::SearchExecute()
{
    Searcher->Activate(false);
}

void TPartClientsForm::ImportExecute()
{
    const QString path = OpenDialog();
    if (!path.isEmpty())
        importFile(path);
}

// Imports every record of the chosen DBF table, one statement per record, logging each result per
// trade code. A table missing a required field, or one with no first record, is reported as having
// no data.
void TPartClientsForm::importFile(const QString &path)
{
    static const QStringList required = {"code", "doc_type", "doc_ident", "comments", "country_i3", "trust_id", "doc_mem"};
    // the table is read record by record as the import goes: every record of
    // it, however long it is
    auto opened = DbfReader::Open(path);
    if (!opened) {
        // a table that cannot be read says why (a damaged one which record)
        ErrorBox(opened.error().text, this);
        return;
    }
    DbfReader &table = *opened.value();
    bool complete = true;
    for (const QString &f : required)
        complete = complete && table.fields().contains(f);
    DbfRecord r;
    if (complete) {
        auto first = table.next(r);
        if (!first) {
            ErrorBox(first.error().text, this);
            return;
        }
        // r now holds the first record, which the loop below processes before it reads any other.
        complete = first.value();
    }
    if (!complete) {
        ErrorBox(import_text::NoData, this);
        return;
    }
    if (!m_log)
        m_log = new TPartClientsAddLogForm(this);
    m_log->Clear();
    ProgressBar->setRange(0, table.recordCount());
    ProgressBar->setValue(0);
    ProgressBar->show();
    const auto orNone = [](const QString &s) { return s.isEmpty() ? ParamValue() : ParamValue(s); };
    // the record after r; false at the end. One that cannot be read ends the
    // import there, as an error of the server does: the rows added stay.
    const auto advance = [&] {
        auto more = table.next(r);
        if (!more)
            throw std::runtime_error(more.error().text.toStdString());
        return more.value();
    };
    try {
        // continue still runs advance(), so a record missing its code, type or identifier is
        // skipped without a log line.
        for (bool more = true; more; more = advance()) {
            if (r.value("code").isEmpty() || r.value("doc_type").isEmpty() || r.value("doc_ident").isEmpty())
                continue;
            const int res = RunClientStatement(
                sql::AddOld, {{"part_id", QString::number(PartId)},
                              {"code", r.value("code")},
                              {"doc_type", r.value("doc_type")},
                              {"doc_ident", r.value("doc_ident")},
                              {"comments", orNone(r.value("comments"))},
                              {"country_code_i3", r.value("country_i3").isEmpty() ? kDefaultCountry : r.value("country_i3")},
                              {"trust_ident", orNone(r.value("trust_id"))},
                              {"doc_mem", orNone(r.value("doc_mem"))}});
            QString text;
            // Result codes without a text get no log line.
            switch (res) {
            case result::Ok: text = import_text::Ok; break;
            case result::TradeCodeExists: text = import_text::CodeExists; break;
            case result::IdentExists: text = import_text::IdentExists; break;
            case result::BadData: text = import_text::BadClientType; break;
            case result::BadPerson: text = import_text::BadPerson; break;
            default: break;
            }
            if (!text.isEmpty())
                m_log->AddLine(r.value("code"), text);
            ProgressBar->setValue(ProgressBar->value() + 1);
            // Lets the progress bar repaint between records.
            QCoreApplication::processEvents();
        }
    } catch (...) {
        ProgressBar->hide();
        throw; // to the application's error handler; the rows added stay
    }
    RefreshList();
    ProgressBar->hide();
    ShowLog(*m_log);
}

// The export form is created once and reused. Format 2 writes a dBase III table, and any other
// format writes text, with the flag set for format 1. The client that was current before the
// export is located again afterwards, whether or not the write succeeded.
void TPartClientsForm::ExportExecute()
{
    if (!m_export)
        m_export = new TPartClientsExportForm(this);
    if (ExecExport(*m_export) != QDialog::Accepted)
        return;
    const QString path = m_export->FileNameEdit->text();
    reportfiles::CreateDirLevels(QFileInfo(path).absolutePath());
    const QString chosen = RowText(CurrentClient(), 0).trimmed();
    QVector<ClientRow> rows;
    for (int r = 0; r < RowCount(); ++r)
        rows << Row(r);
    platform::Status st;
    if (m_export->Format() == 2) {
        QList<QVector<QVariant>> records;
        for (const ClientRow &r : rows)
            records << OldDbfRecord(r);
        st = reportfiles::WriteDbf(path, OldDbfFields(), records, reportfiles::DbfVersion::DBase3);
    } else {
        st = WriteWholeFile(path, OldTextExport(rows, m_export->Format() == 1));
    }
    LocateCode(chosen);
    if (!st) {
        ErrorBox(st.error().text, this);
        return;
    }
    ClientBox(QStringLiteral("Экспорт спиcка клиентов завершен успешно!"), BoxKind::Information, ClientButtons::Ok,
              this);
}

} // namespace clients
