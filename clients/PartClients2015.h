#pragma once

// TPartClientsForm2015: the register of the participant's clients and
// trust-management founders on one market ("F" stock, "C" currency): the
// list, add, change, view and removal through the card, remove all, refresh,
// DBF import, text and DBF export and the incremental search.

#include "clients/client_card_model.h"
#include "clients/client_files.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QProgressBar;
class QPushButton;
class QTableView;

namespace xlink {
class TZAQQuery;
class ZAQTableModel;
} // namespace xlink

namespace clients {

class TDBGridSpeedSearcher;
class TPartClientsEditForm2015;
class TPartClientsExportForm;
class TPartClientsAddLogForm;

// The message of an add or change result, empty when it has none.
QString ClientResultText(int code);

class TPartClientsForm2015 : public QWidget {
    Q_OBJECT
public:
    // The window for a market letter and the caption of the menu item that opens it.
    static TPartClientsForm2015 *CreateForMarket(const QString &market, const QString &menuCaption,
                                                 QWidget *parent = nullptr);
    TPartClientsForm2015(const QString &market, const QString &menuCaption, QWidget *parent = nullptr);
    ~TPartClientsForm2015() override;
    // The size the window opens at (the main area's frame takes it from here;
    // the layout alone asks for a few hundred pixels); the first reading of
    // the list then widens it to its columns.
    QSize sizeHint() const override;

    QString FMarket;
    QString FTitle;
    bool FViewMode = false;
    ClientSession Session;
    CountryList Countries;

    QTableView *Grid = nullptr;
    xlink::TZAQQuery *List = nullptr;
    QProgressBar *ProgressBar = nullptr;
    TDBGridSpeedSearcher *Searcher = nullptr;
    QAction *AddClient = nullptr, *EditClient = nullptr, *ViewClient = nullptr, *DelClient = nullptr,
            *DelAllClients = nullptr, *Export = nullptr, *Import = nullptr, *SearchAction = nullptr;
    QPushButton *UpdBtn = nullptr;

    // Seams (tests replace them): the modal card, the open dialog of the
    // import, the export dialog and the import log.
    std::function<int(TPartClientsEditForm2015 &)> ExecCard;
    std::function<QString()> OpenDialog;
    std::function<int(TPartClientsExportForm &)> ExecExport;
    std::function<void(TPartClientsAddLogForm &)> ShowLog;

    static TPartClientsEditForm2015 *Card();
    TPartClientsAddLogForm *Log() const;

    void FormCreate();
    void RefreshList(); // reread, last row
    void UpdBtnClick(); // reread, first row
    void CreateEditForm();
    bool LoadBasisList(const QString &tbI, const QString &tbD);
    void AddClientExecute();
    void EditClientExecute();
    void ViewClientExecute();
    void SaveClient();
    void RemoveClient();
    void DelAllClientsExecute();
    void ImportExecute();
    void ExportExecute();
    void SearchExecute();

    // The list's rows (all columns) and the current one.
    int RowCount() const;
    ClientRow Row(int row) const;
    int CurrentRow() const;
    ClientRow CurrentClient() const { return Row(CurrentRow()); }
    // Moves to the row of a client number; false when it is not listed.
    bool LocateClient(const QString &number);
    void UpdateActions();

private:
    void reopen();
    // Widens the window (within the main area) until the list's shown
    // columns are all in view beside the buttons.
    void widenToColumns();
    // Runs fn at the guarded edge (the main window's error handler).
    void guarded(const std::function<void()> &fn);
    int runStatement(const QString &sql, const ParamValues &values);
    void execProc(const QString &sql, const ParamValues &values);
    int execCard();
    void importFile(const QString &path);

    std::unique_ptr<xlink::ZAQTableModel> m_model;
    QPointer<TPartClientsExportForm> m_export;
    QPointer<TPartClientsAddLogForm> m_log;
};

} // namespace clients
