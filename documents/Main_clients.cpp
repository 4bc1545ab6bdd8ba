// TfrmMain's client page: the participant's old register of clients and
// trust-management founders on the trade-server connection. The page is
// created hidden and disabled and stays so: the privilege rule allows it, but
// its tab is enabled only while shown, and nothing in the program shows it.
#include "documents/Main.h"

#include "clients/PartClients.h"
#include "clients/DBGridSS.h"
#include "clients/client_query.h"
#include "link/sqlrelay/DODQuery.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace documents {

namespace {

// The grid's columns (source columns of the list) and their widths; "Лицо" is not shown.
constexpr int kCountryColumn = 8, kPersonColumn = 7, kCodeColumn = 4;
constexpr struct {
    int column, width;
} kGridColumns[] = {{0, 39}, {1, 11}, {2, 144}, {3, 134}, {kCountryColumn, 176}, {5, 150}, {6, 494}};

void layoutGrid(QTableView *grid)
{
    if (grid->model()->columnCount() <= kCountryColumn)
        return;
    grid->setColumnHidden(kPersonColumn, true);
    grid->setColumnHidden(kCodeColumn, true);
    QHeaderView *h = grid->horizontalHeader();
    h->setMinimumSectionSize(1); // the type column is narrower than the style's least width
    for (int v = 0; v < int(std::size(kGridColumns)); ++v) {
        h->moveSection(h->visualIndex(kGridColumns[v].column), v);
        grid->setColumnWidth(kGridColumns[v].column, kGridColumns[v].width);
    }
}

} // namespace

void TfrmMain::buildClientPage()
{
    auto *layout = new QVBoxLayout(TS2);
    layout->setContentsMargins(0, 0, 0, 0);
    ClientsForm = new clients::TPartClientsForm(TS2);
    ClientsForm->setAttribute(Qt::WA_DeleteOnClose, false);
    ClientsForm->setWindowFlags(Qt::Widget);
    layout->addWidget(ClientsForm);
    const auto button = [this](const char *name) { return ClientsForm->findChild<QPushButton *>(name); };
    // the page's names for the register's buttons and grid
    const std::pair<const char *, const char *> names[] = {
        {"AddClientBtn", "AddBtn"}, {"EditClientBtn", "EditBtn"}, {"DelClientBtn", "DelBtn"}, {"DelAllClientsBtn", "DelAllBtn"}, {"ImportBtn", "ImportBtn"}, {"ExportBtn", "ExportBtn"}, {"SearchBtn", "SearchBtn"}};
    for (const auto &[from, to] : names)
        if (QPushButton *b = button(from))
            b->setObjectName(QString::fromLatin1(to));
    ClientsForm->Grid->setObjectName(QStringLiteral("ClientsGrid"));
    // no export here: the button stays disabled and does nothing
    if (QPushButton *exportBtn = button("ExportBtn")) {
        exportBtn->disconnect();
        disconnect(ClientsForm->Export, nullptr, exportBtn, nullptr);
        exportBtn->setText(QStringLiteral("&Экспорт отчета в XML"));
        exportBtn->setToolTip(QStringLiteral("Сохранить отчетв виде XML файла"));
        exportBtn->setEnabled(false);
    }
    // the search: a find dialog for the current column instead of the incremental
    // search, which stays off as well as out of sight: typed keys are the grid's
    ClientsForm->Searcher->hide();
    ClientsForm->Searcher->SetSearchEnabled(false);
    disconnect(ClientsForm->SearchAction, &QAction::triggered, nullptr, nullptr);
    connect(ClientsForm->SearchAction, &QAction::triggered, this, [this] {
        QTableView *grid = ClientsForm->Grid;
        const int column = grid->currentIndex().isValid() ? grid->currentIndex().column() : 0;
        QInputDialog find(this);
        find.setObjectName(QStringLiteral("FindDialog"));
        find.setWindowTitle(QStringLiteral("Поиск"));
        find.setLabelText(grid->model()->headerData(column, Qt::Horizontal).toString());
        find.setInputMode(QInputDialog::TextInput);
        if (find.exec() != QDialog::Accepted)
            return;
        const QString text = find.textValue();
        if (text.isEmpty())
            return;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, column).data().toString().contains(text, Qt::CaseInsensitive)) {
                grid->setCurrentIndex(grid->model()->index(r, column));
                return;
            }
    });
    ClientsForm->OpenDialog = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Выбор dbf файла для импорта списка клиентов на ОРЦБ"),
                                            QString(),
                                            QStringLiteral("Таблицы БД (*.dbf);;Все файлы (*.*)"));
    };
    connect(ClientsForm->Grid->model(), &QAbstractItemModel::modelReset, this,
            [this] { layoutGrid(ClientsForm->Grid); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl->widget(index) == TS2)
            Guarded([this] { clientPageShown(); });
    });
}

void TfrmMain::ShowClientPage(bool shown)
{
    // Qt's keys move to every enabled tab, shown or not: a hidden tab is disabled too
    PageControl->setTabVisible(1, shown);
    PageControl->setTabEnabled(1, shown && ClientPageAllowed);
}

// The first activation prepares the page's statements on the trade-server connection.
void TfrmMain::clientPageShown()
{
    if (ClientsPrepared)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    clients::SetClientConnection(DODConnectionSQL);
    ClientsForm->PartId = PartID;
    ClientsForm->FormCreate();
    ClientsPrepared = true;
}

} // namespace documents
