/*
 * Builds the per-market clients window: a column of buttons and actions beside a grid over a query
 * that lists the participant's clients for one market letter. Add, change, view and removal all go
 * through one modal card shared in ClientsSession, and every action runs inside guarded, which
 * hands it to RunGuarded. reopen rereads the query with the session's participant id and market;
 * the model's reset then hides all columns but the shown ones, orders those, and re-enables the
 * actions. The card actions call CreateEditForm, fill the card's model, load its bases list and
 * then loop on execCard until the user cancels or the server statement returns Ok. Import reads a
 * DBF table record by record, logs its checks and stores records with the same add statement,
 * while export writes every row as text or DBF.
 */
#include "clients/PartClients2015.h"

#include "clients/client_state.h"
#include "clients/DBGridSS.h"
#include "clients/PartClientsDlgs.h"
#include "clients/PartClientsEdit2015.h"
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

#include <QLabel>
#include <QLineEdit>
#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace clients {

namespace {

const QString kTitle = QStringLiteral("Клиенты и учредители доверительного управления -  ");
const QString kCardTitle = QStringLiteral("Информация о клиенте (учредителе ДУ)  - ");
const QString kBasisError = QStringLiteral("Не корректные данные в Basis !!!");
const QString kAskRemove = QStringLiteral("Удалить клиента с торговым кодом \"%1\" ?");
const QString kAskRemoveAll = QStringLiteral("Удалить всех клиентов?");
const QString kNotUpdated = QStringLiteral("Не удалось обновить запись !!!");
const QString kNotDeleted = QStringLiteral("Не удалось удалить запись !!!");
const QString kExported = QStringLiteral("Экспорт спиcка клиентов завершен успешно!");
const QString kLabelAdd = QStringLiteral("Основания для регистрации");
const QString kLabelDel = QStringLiteral("Основания для удаления");

// The shown columns and their titles.
const QList<QPair<int, QString>> &shownColumns()
{
    // Each pair is a model column and its header title; the list's order is the visual order the
    // grid gets on each reset. Column 8 is also the column every current-index change in this file
    // points at, so it must stay among the shown ones.
    static const QList<QPair<int, QString>> c = {{7, QStringLiteral("Код Участника торгов")},
                                                 {8, QStringLiteral("Торговый Код Клиента")},
                                                 {1, QStringLiteral("Статус")},
                                                 {2, QStringLiteral("Дата регистрации")},
                                                 {5, QStringLiteral("Пользователь")},
                                                 {52, QStringLiteral("Комментарий")},
                                                 {53, QStringLiteral("Регистрационный код")}};
    return c;
}

// Being an identity proxy, it keeps the source's row and column numbers, so
// Grid->model()->index(r, 8) names source column 8. Only horizontal display headers of sections in
// Titles are replaced; any other header comes from the source.
class TitleProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QHash<int, QString> Titles;
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && Titles.contains(section))
            return Titles.value(section);
        return QIdentityProxyModel::headerData(section, o, role);
    }
};

} // namespace

// IdentExists and DuplicateIndex share one message. Ok and any unlisted code give an empty string,
// which the callers take as "show no box".
QString ClientResultText(int code)
{
    switch (code) {
    case result::TradeCodeExists: return import_text::CodeExists;
    case result::IdentExists:
    case result::DuplicateIndex: return import_text::IdentExists;
    case result::BadData: return QStringLiteral("Ошибка: не корректно заполнены данные!!!");
    case result::NotStored: return import_text::NotStored;
    default: return {};
    }
}

TPartClientsForm2015 *TPartClientsForm2015::CreateForMarket(const QString &market, const QString &menuCaption,
                                                            QWidget *parent)
{
    return new TPartClientsForm2015(market, menuCaption, parent);
}

TPartClientsForm2015::TPartClientsForm2015(const QString &market, const QString &menuCaption, QWidget *parent)
    : QWidget(parent), FMarket(market.left(1))
{
    setObjectName(QStringLiteral("PartClientsForm2015_") + FMarket);
    setAttribute(Qt::WA_DeleteOnClose);
    FTitle = kTitle + QLatin1Char('"') + FMarket + QLatin1Char('"') + QStringLiteral(" - ") + menuCaption;
    setWindowTitle(FTitle);
    // The session's ids and firm code are read once here, so a change of RptSession after the
    // window opens is not seen by this window.
    Session.partId = reports::RptSession.PartId;
    Session.userId = reports::RptSession.UserId;
    Session.firmCode = reports::RptSession.FirmCode.trimmed();
    Session.market = FMarket;

    auto *h = new QHBoxLayout(this);
    auto *buttons = new QVBoxLayout;
    h->addLayout(buttons);
    auto *right = new QVBoxLayout;
    h->addLayout(right, 1);
    // Wraps each handler in guarded. EditClient is the only action made with button false, so it
    // gets no button in the left column.
    const auto action = [&](const char *name, const QString &caption, const QKeySequence &key, bool button,
                            std::function<void()> fn) {
        return AddRegisterAction(this, button ? buttons : nullptr, name, caption, key, [this, fn] { guarded(fn); });
    };
    AddClient = action("AddClient", QStringLiteral("&Добавить"), QKeySequence(Qt::Key_Insert), true,
                       [this] { AddClientExecute(); });
    EditClient = action("EditClient", QStringLiteral("&Редактировать"), {}, false, [this] { EditClientExecute(); });
    ViewClient = action("ViewClient", QStringLiteral("Просмотр"), {}, true, [this] { ViewClientExecute(); });
    UpdBtn = new QPushButton(QStringLiteral("Обновить"), this);
    UpdBtn->setObjectName(QStringLiteral("UpdBtn"));
    // UpdBtn is a plain button, not an action, so UpdateActions never disables it, even on an
    // empty list.
    connect(UpdBtn, &QPushButton::clicked, this, [this] { guarded([this] { UpdBtnClick(); }); });
    buttons->addWidget(UpdBtn);
    DelClient = action("DelClient", QStringLiteral("&Удалить"), QKeySequence(Qt::Key_Delete), true,
                       [this] { RemoveClient(); });
    DelAllClients = action("DelAllClients", QStringLiteral("Удалить &всех"), {}, true, [this] { DelAllClientsExecute(); });
    Export = action("Export", QStringLiteral("&Экспорт"), {}, true, [this] { ExportExecute(); });
    Import = action("Import", QStringLiteral("&Импорт"), {}, true, [this] { ImportExecute(); });
    SearchAction = action("Search", QStringLiteral("&Поиск"), {}, true, [this] { SearchExecute(); });
    Searcher = new TDBGridSpeedSearcher(this);
    buttons->addWidget(Searcher);
    buttons->addStretch();

    List = new xlink::TZAQQuery(this);
    List->SetSQL(sql::List2015);
    // The model is owned by m_model rather than by a Qt parent; the destructor detaches the grid
    // from it.
    m_model = std::make_unique<xlink::ZAQTableModel>(List);
    auto *proxy = new TitleProxy(this);
    proxy->setSourceModel(m_model.get());
    for (const auto &[col, title] : shownColumns())
        proxy->Titles.insert(col, title);
    // The grid's activation goes to EditClient, which has no button of its own.
    Grid = NewRegisterGrid(this, proxy, [this] { EditClient->trigger(); });
    connect(Grid, &QTableView::doubleClicked, this, [this] {
        // ViewClientExecute sets FViewMode as well, so the flag set here only matters to code that
        // reads it before the trigger runs.
        FViewMode = true;
        ViewClient->trigger();
    });
    // Runs on each reset of the model, that is on each reread of List. Example: with column 7 at
    // visual 5, moveSection brings it to visual 0, then column 8 to 1, column 1 to 2 and so on; a
    // shown column beyond the model's column count is skipped without taking a visual slot.
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] {
        // the shown columns in their order, the rest hidden
        for (int c = 0; c < m_model->columnCount(); ++c)
            Grid->setColumnHidden(c, true);
        int visual = 0;
        for (const auto &sc : shownColumns()) {
            if (sc.first >= m_model->columnCount())
                continue;
            Grid->setColumnHidden(sc.first, false);
            Grid->horizontalHeader()->moveSection(Grid->horizontalHeader()->visualIndex(sc.first), visual++);
            Grid->resizeColumnToContents(sc.first);
        }
        UpdateActions();
    });
    right->addWidget(Grid);
    ProgressBar = NewRegisterProgress(this);
    right->addWidget(ProgressBar);
    SetUpRegisterSearcher(*Searcher, Grid);
    // Default seams; tests replace these to avoid modal dialogs.
    ExecCard = [](TPartClientsEditForm2015 &card) { return card.exec(); };
    OpenDialog = [this] {
        return QFileDialog::getOpenFileName(this, import_text::OpenTitle, QString(), import_text::OpenFilter);
    };
    ExecExport = [](TPartClientsExportForm &f) { return f.exec(); };
    ShowLog = [](TPartClientsAddLogForm &f) { f.exec(); };
    // Opens at 900 by 500 from sizeHint; widenToColumns may widen it later.
    resize(sizeHint());
    UpdateActions();
}

QSize TPartClientsForm2015::sizeHint() const
{
    return {900, 500};
}

TPartClientsForm2015::~TPartClientsForm2015()
{
    // m_model is destroyed when this body ends, before the QWidget destructor deletes the grid and
    // proxy, so the grid drops its model here first.
    Grid->setModel(nullptr);
}

TPartClientsAddLogForm *TPartClientsForm2015::Log() const
{
    return m_log;
}

TPartClientsEditForm2015 *TPartClientsForm2015::Card()
{
    return ClientsSession.PartClientsEditForm2015;
}

void TPartClientsForm2015::guarded(const std::function<void()> &fn)
{
    RunGuarded(this, fn);
}

void TPartClientsForm2015::FormCreate()
{
    // Lets queued events run before the loads below block the event loop.
    QCoreApplication::processEvents();
    // Countries must be loaded before the first card is built, because CreateEditForm copies them
    // into the card only when it creates it.
    Countries = LoadCountries();
    reopen();
    FViewMode = false;
    widenToColumns();
}

void TPartClientsForm2015::widenToColumns()
{
    // the shown columns as the list's first reading sized them, and room for
    // the scroll bar a longer list brings
    int columns = Grid->verticalHeader()->sizeHint().width() + 2 * Grid->frameWidth() +
                  Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid);
    for (const auto &sc : shownColumns())
        if (sc.first < Grid->model()->columnCount() && !Grid->isColumnHidden(sc.first))
            columns += Grid->columnWidth(sc.first);
    // Example: columns 950 against a grid 700 wide gives more = 250, so the frame grows by 250
    // pixels; zero or less leaves the size alone.
    const int more = columns - Grid->width();
    if (more <= 0)
        return;
    // the frame of the main area (or the window itself), kept inside the area
    QWidget *frame = parentWidget() ? parentWidget() : this;
    QWidget *area = frame->isWindow() ? nullptr : frame->parentWidget();
    int width = frame->width() + more;
    // The width is capped at the area's width and the frame moved left to keep its right edge
    // inside: an area 1000 wide with the frame at x 300 and 850 wide moves it to x 150.
    if (area) {
        width = std::min(width, area->width());
        if (frame->x() + width > area->width())
            frame->move(std::max(0, area->width() - width), frame->y());
    }
    frame->resize(width, frame->height());
}

void TPartClientsForm2015::reopen()
{
    // The query is closed before its parameters change and opened again with the participant id
    // and market letter.
    List->Close();
    List->ParamByName(QStringLiteral("part_id")).SetAsInteger(Session.partId);
    List->ParamByName(QStringLiteral("market")).SetAsString(FMarket);
    List->Open();
    // the row the actions take is the row the grid marks: the first one
    // after a fill, as a data grid has it
    if (RowCount() > 0)
        Grid->setCurrentIndex(Grid->model()->index(0, 8));
    UpdateActions();
}

int TPartClientsForm2015::RowCount() const
{
    return m_model->rowCount();
}

ClientRow TPartClientsForm2015::Row(int row) const
{
    return ReadClientRow(*List, *m_model, row);
}

int TPartClientsForm2015::CurrentRow() const
{
    const QModelIndex i = Grid->currentIndex();
    // With no current index the first row stands in; an empty list gives -1.
    return i.isValid() ? i.row() : (RowCount() > 0 ? 0 : -1);
}

bool TPartClientsForm2015::LocateClient(const QString &number)
{
    for (int r = 0; r < RowCount(); ++r) {
        // The first row whose trimmed column 0 equals number wins; callers pass an already trimmed
        // number.
        if (RowText(Row(r), 0).trimmed() == number) {
            Grid->setCurrentIndex(Grid->model()->index(r, 8));
            return true;
        }
    }
    return false;
}

void TPartClientsForm2015::UpdateActions()
{
    const bool rows = RowCount() > 0;
    // Every action that needs a row is disabled on an empty list; adding and importing are always
    // possible.
    for (QAction *a : {EditClient, ViewClient, DelClient, DelAllClients, Export, SearchAction})
        a->setEnabled(rows);
    AddClient->setEnabled(true);
    Import->setEnabled(true);
}

// reopen has already marked row 0; this moves the mark to the last row.
void TPartClientsForm2015::RefreshList()
{
    reopen();
    if (RowCount() > 0)
        Grid->setCurrentIndex(Grid->model()->index(RowCount() - 1, 8));
}

void TPartClientsForm2015::UpdBtnClick()
{
    reopen();
    if (RowCount() > 0)
        Grid->setCurrentIndex(Grid->model()->index(0, 8));
}

void TPartClientsForm2015::CreateEditForm()
{
    // One card serves the whole session, across windows and markets: its countries and default
    // country are set only when it is first built, while the title is set on every call to this
    // window's title.
    if (!ClientsSession.PartClientsEditForm2015) {
        ClientsSession.PartClientsEditForm2015 = new TPartClientsEditForm2015(xlink::ReportShell::CurrentWindow());
        CardModel &m = ClientsSession.PartClientsEditForm2015->Model;
        m.Countries = Countries;
        m.DefaultCountryIndex = Countries.indexOfCode(kDefaultCountry);
        m.DefaultCountryCode = kDefaultCountry.toInt();
        m.setText(QStringLiteral("Country_i3"), kDefaultCountry);
    }
    ClientsSession.PartClientsEditForm2015->setWindowTitle(kCardTitle + FTitle);
}

int TPartClientsForm2015::execCard()
{
    ClientsSession.PartClientsEditForm2015->Refresh();
    return ExecCard(*ClientsSession.PartClientsEditForm2015);
}

// The bases and their selection are cleared first, so a failed read leaves an empty list with
// nothing chosen. The third field of each row, trimmed, is the basis text.
bool TPartClientsForm2015::LoadBasisList(const QString &tbI, const QString &tbD)
{
    CardModel &m = ClientsSession.PartClientsEditForm2015->Model;
    m.Bases.clear();
    m.setList(QStringLiteral("CB_ResAdd"), -1);
    xlink::TZAQQuery q;
    q.SetSQL(sql::Basis);
    try {
        q.ParamByName(QStringLiteral("part_id")).SetAsInteger(Session.partId);
        q.ParamByName(QStringLiteral("market")).SetAsString(FMarket);
        q.ParamByName(QStringLiteral("tb_i")).SetAsString(tbI);
        q.ParamByName(QStringLiteral("tb_d")).SetAsString(tbD);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            m.Bases << q.Field(2)->AsString().trimmed();
        q.Close();
    } catch (const std::exception &e) {
        qWarning("clients: the bases: %s", e.what());
        m.Bases.clear();
        ErrorBox(kBasisError, this, /*cancelButton=*/true);
        q.Close();
        // the list is reread, and stays on the client the user chose
        const QString chosen = RowText(CurrentClient(), 0).trimmed();
        RefreshList();
        LocateClient(chosen);
        return false;
    }
    return true;
}

int TPartClientsForm2015::runStatement(const QString &sqlText, const ParamValues &values)
{
    return RunClientStatement(sqlText, values);
}

void TPartClientsForm2015::execProc(const QString &sqlText, const ParamValues &values)
{
    (void)runStatement(sqlText, values);
}

// The bases are loaded with tbD empty; their result is not checked, so the card opens even with an
// empty list after a failed load.
void TPartClientsForm2015::AddClientExecute()
{
    FViewMode = false;
    CreateEditForm();
    CardModel &m = ClientsSession.PartClientsEditForm2015->Model;
    m.SetViewMode(false);
    m.SetEditMode(false);
    LoadBasisList(QStringLiteral("I"), QString());
    m.setList(QStringLiteral("CB_ResAdd"), 0);
    m.BasisDate = QDateTime::currentDateTime();
    ClientsSession.PartClientsEditForm2015->Label_ResAdd->setText(kLabelAdd);
    ClientsSession.PartClientsEditForm2015->BitBtnDel->setEnabled(false);
    ClientsSession.PartClientsEditForm2015->BitBtnDel->hide();
    // Any result but Accepted ends the add. A failed add shows its message when it has one and
    // opens the card again with the user's entries still in the model.
    for (;;) {
        if (execCard() != QDialog::Accepted)
            return;
        const int code = runStatement(sql::Add2015(), m.AddParams(Session));
        if (code == result::Ok) {
            RefreshList();
            return;
        }
        if (const QString text = ClientResultText(code); !text.isEmpty())
            ErrorBox(text, this);
    }
}

void TPartClientsForm2015::EditClientExecute()
{
    FViewMode = false;
    SaveClient();
}

void TPartClientsForm2015::ViewClientExecute()
{
    FViewMode = true;
    SaveClient();
}

// The row and its number are taken before LoadBasisList, whose failure path rereads the list and
// moves the current row; the card is still filled from the client the user chose.
void TPartClientsForm2015::SaveClient()
{
    if (RowCount() == 0)
        return;
    const ClientRow row = CurrentClient(); // the client the user chose
    const QString number = RowText(row, 0).trimmed();
    CreateEditForm();
    CardModel &m = ClientsSession.PartClientsEditForm2015->Model;
    m.SetViewMode(FViewMode);
    m.SetEditMode(true);
    if (FViewMode)
        m.ClearFields(); // nothing of the previously shown client stays
    ClientsSession.PartClientsEditForm2015->BitBtnDel->setEnabled(false);
    ClientsSession.PartClientsEditForm2015->BitBtnDel->hide();
    LoadBasisList(QStringLiteral("I"), QString());
    m.Fill(row);
    ClientsSession.PartClientsEditForm2015->Label_ResAdd->setText(kLabelAdd);
    // The chosen basis is the position of column 55's trimmed text in Bases, -1 when it is not
    // among them.
    m.setList(QStringLiteral("CB_ResAdd"), m.Bases.indexOf(RowText(row, 55).trimmed()));
    m.BasisDate = row.value(56).toDateTime();
    m.setText(QStringLiteral("Ed_Aggr"), RowText(row, 57));
    for (;;) {
        // In view mode the card closes without storing anything, whatever button closed it.
        if (execCard() != QDialog::Accepted || FViewMode)
            return;
        const int code = runStatement(sql::Upd2015(), m.ChangeParams(Session, number));
        if (code == result::Ok) {
            RefreshList();
            return;
        }
        if (const QString text = ClientResultText(code); !text.isEmpty())
            ErrorBox(text, this);
        // After a failed change the list is reread and the client found again, then the card
        // reopens with the user's edits.
        RefreshList();
        LocateClient(number);
    }
}

// Removal asks for bases of both kinds and drops the first entry, then chooses the last one.
// Example: bases a, b, c become b, c with index 1 chosen; an empty list gives -1.
void TPartClientsForm2015::RemoveClient()
{
    if (RowCount() == 0)
        return;
    const ClientRow row = CurrentClient();
    const QString number = RowText(row, 0).trimmed();
    FViewMode = false;
    CreateEditForm();
    CardModel &m = ClientsSession.PartClientsEditForm2015->Model;
    m.SetViewMode(false);
    m.SetEditMode(false);
    // The card is shown whatever the bases gave: a failed load has told the
    // user in its own box and left the list empty; a list that the first
    // entry's removal empties leaves no basis chosen.
    LoadBasisList(QStringLiteral("I"), QStringLiteral("D"));
    if (!m.Bases.isEmpty())
        m.Bases.removeFirst();
    m.setList(QStringLiteral("CB_ResAdd"), int(m.Bases.size()) - 1);
    // The chosen index is kept so it can be set again after Fill.
    const int basis = m.list(QStringLiteral("CB_ResAdd"));
    m.BasisDate = QDateTime::currentDateTime();
    ClientsSession.PartClientsEditForm2015->Label_ResAdd->setText(kLabelDel);
    ClientsSession.PartClientsEditForm2015->BitBtn1->hide();
    ClientsSession.PartClientsEditForm2015->BitBtn1->setEnabled(false);
    ClientsSession.PartClientsEditForm2015->BitBtnDel->setEnabled(true);
    ClientsSession.PartClientsEditForm2015->BitBtnDel->show();
    m.Fill(row);
    m.setList(QStringLiteral("CB_ResAdd"), basis);
    m.BasisDate = row.value(56).toDateTime();
    m.setText(QStringLiteral("Ed_Aggr"), RowText(row, 57));
    m.OkVisible = false;
    m.OkEnabled = false;
    for (;;) {
        // Only the card's Abort result goes on to removal; any other result ends it. Declining the
        // question opens the card again.
        if (execCard() != TPartClientsEditForm2015::Abort)
            break;
        if (!Confirm(kAskRemove.arg(RowText(row, 8).trimmed()), this))
            continue;
        // The basis text chosen in the card is stored with the client before the removal.
        const QString resum = m.listText(QStringLiteral("CB_ResAdd")).trimmed();
        // Each statement has its own try, so a failed basis update still lets the delete be
        // attempted, and each failure shows its own box.
        try {
            execProc(sql::UpdResum2015, {{"part_id", QString::number(Session.partId)},
                                         {"market", FMarket},
                                         {"cl_id", number},
                                         {"resum", resum}});
        } catch (const std::exception &e) {
            qWarning("clients: %s", e.what());
            ErrorBox(kNotUpdated, this, true);
        }
        try {
            execProc(sql::Del2015,
                     {{"part_id", QString::number(Session.partId)}, {"market", FMarket}, {"cl_id", number}});
        } catch (const std::exception &e) {
            qWarning("clients: %s", e.what());
            ErrorBox(kNotDeleted, this, true);
        }
        RefreshList();
        m.SetViewMode(false);
        m.SetEditMode(false);
        break;
    }
    // The delete button is hidden again, so the shared card does not show it on its next use.
    ClientsSession.PartClientsEditForm2015->BitBtnDel->hide();
    ClientsSession.PartClientsEditForm2015->BitBtnDel->setEnabled(false);
}

void TPartClientsForm2015::DelAllClientsExecute()
{
    // One question covers every client of this participant and market; the statement's result is
    // not read, and a thrown error reaches guarded.
    if (!Confirm(kAskRemoveAll, this))
        return;
    execProc(sql::DelAll2015, {{"part_id", QString::number(Session.partId)}, {"market", FMarket}});
    RefreshList();
}

void TPartClientsForm2015::SearchExecute()
{
    Searcher->Activate(false);
}

void TPartClientsForm2015::ExportExecute()
{
    // The export dialog is made once and kept through a QPointer, so it keeps its entries between
    // exports.
    if (!m_export)
        m_export = new TPartClientsExportForm(this);
    if (ExecExport(*m_export) != QDialog::Accepted)
        return;
    const QString path = m_export->FileNameEdit->text();
    // The target's folders are made before writing, so a path into a new folder can still be
    // written.
    reportfiles::CreateDirLevels(QFileInfo(path).absolutePath());
    // The chosen client is found again after every row has been read.
    const QString chosen = RowText(CurrentClient(), 0).trimmed();
    QVector<ClientRow> rows;
    for (int r = 0; r < RowCount(); ++r)
        rows << Row(r);
    platform::Status st;
    // Format 2 writes a dBase III table; any other format writes text, with format 1 passed as the
    // text writer's flag.
    if (m_export->Format() == 2) {
        QList<QVector<QVariant>> records;
        for (const ClientRow &r : rows)
            records << MarketDbfRecord(r);
        st = reportfiles::WriteDbf(path, MarketDbfFields(), records, reportfiles::DbfVersion::DBase3);
    } else {
        st = WriteWholeFile(path, MarketTextExport(rows, FMarket, m_export->Format() == 1));
    }
    LocateClient(chosen);
    if (!st) {
        ErrorBox(st.error().text, this);
        return;
    }
    ClientBox(kExported, BoxKind::Information, ClientButtons::Ok, this);
}

void TPartClientsForm2015::ImportExecute()
{
    const QString path = OpenDialog();
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    importFile(path);
}

void TPartClientsForm2015::importFile(const QString &path)
{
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
    // The table counts as complete only when every required field is present and it has at least
    // one record; the first record read here stays in rec for the loop.
    for (const QString &f : ImportRequired())
        complete = complete && table.fields().contains(f);
    DbfRecord rec;
    if (complete) {
        auto first = table.next(rec);
        if (!first) {
            ErrorBox(first.error().text, this);
            return;
        }
        complete = first.value();
    }
    if (!complete) {
        ErrorBox(import_text::NoData, this);
        return;
    }
    if (!m_log)
        m_log = new TPartClientsAddLogForm(this);
    m_log->Clear();
    // The bar's range is the table's record count, but it advances only on records that reach the
    // server, so skipped or refused records leave it short.
    ProgressBar->setRange(0, table.recordCount());
    ProgressBar->setValue(0);
    ProgressBar->show();
    bool errorFlag = false;
    bool refusedByServer = false;
    bool broken = false;
    const auto logAll = [this](const QVector<LogLine> &lines) {
        for (const LogLine &l : lines)
            m_log->AddLine(l.code, l.result);
    };
    // A missing import field marks the table broken: the loop below never runs and, with no error
    // flag, only the Broken box follows.
    for (const QString &f : ImportFields())
        broken = broken || !table.fields().contains(f);
    bool stopReading = false;
    if (!broken) {
        // Any line from the first record's test logs it and stops the import before any record is
        // stored.
        const QVector<LogLine> first = FirstRecordTest(rec, FMarket, Session.firmCode);
        if (!first.isEmpty()) {
            logAll(first);
            errorFlag = true;
            stopReading = true;
        }
    }
    // the record after rec; false at the end, and on a record that cannot be
    // read, which ends the import as broken
    const auto advance = [&] {
        auto more = table.next(rec);
        if (more)
            return more.value();
        qWarning("clients: the import: %s", qPrintable(more.error().text));
        broken = true;
        return false;
    };
    try {
        // The first pass uses the record already in rec; each later one comes from advance, which
        // also runs after continue.
        for (bool more = true; more && !broken && !stopReading; more = advance()) {
            ImportRecord r = ApplyImportRules(rec);
            if (r.outcome == ImportRecord::Outcome::Skip)
                continue;
            if (r.outcome == ImportRecord::Outcome::Broken) {
                broken = true;
                break;
            }
            // every record names the register's market and the participant's dealer code
            QVector<LogLine> other;
            // Market and firm code are compared exactly; the session's firm code was trimmed, the
            // record's values are not.
            if (rec.value("market") != FMarket || rec.value("firm_code") != Session.firmCode) {
                other << LogLine{import_text::FieldOfCode + rec.value("cl_code"), import_text::BadForCode};
                if (rec.value("market") != FMarket)
                    other << LogLine{QStringLiteral("Field: #market# ") + rec.value("market"), import_text::BadType};
                if (rec.value("firm_code") != Session.firmCode)
                    other << LogLine{QStringLiteral("Field: #firm_code# ") + rec.value("firm_code"),
                                     import_text::BadType};
            }
            logAll(r.log);
            logAll(other);
            // Once any record sets errorFlag, every later record is still checked and logged but
            // none is stored; records before it were already sent.
            if (r.outcome == ImportRecord::Outcome::Refused || !other.isEmpty())
                errorFlag = true;
            if (errorFlag)
                continue;
            r.params["part_id"] = QString::number(Session.partId);
            r.params["user_id"] = QString::number(Session.userId);
            const int code = runStatement(sql::Add2015(), r.params.values());
            if (const auto line = ResultLine(rec.value("cl_code"), code))
                m_log->AddLine(line->code, line->result);
            // Any result other than Ok makes the log show at the end.
            refusedByServer = refusedByServer || code != result::Ok;
            ProgressBar->setValue(ProgressBar->value() + 1);
            QCoreApplication::processEvents();
        }
    } catch (const std::exception &e) {
        qWarning("clients: the import: %s", e.what());
        broken = true;
    }
    // A check error shows the BadType box; the log is shown on any check error or refused record,
    // and on a broken table only when it has lines.
    if (errorFlag) {
        ErrorBox(import_text::BadType, this);
        ProgressBar->hide();
    }
    if (errorFlag || refusedByServer || (broken && m_log->LineCount > 0))
        ShowLog(*m_log);
    if (broken && !errorFlag)
        ErrorBox(import_text::Broken, this);
    ProgressBar->hide();
    // the list is reread once, on its last row
    RefreshList();
}

} // namespace clients
