#pragma once

// TPartClientsForm: the older register of the participant's clients and
// trust-management founders on the organised securities market: the list
// with the type's text and the country's name, add, change of the comment,
// delete one or all, a DBF import with its log, the export and the search.

#include "clients/client_card_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QProgressBar;
class QTableView;

namespace xlink {
class TZAQQuery;
class ZAQTableModel;
} // namespace xlink

namespace clients {

class TDBGridSpeedSearcher;
class TPartClientsEditForm;
class TPartClientsExportForm;
class TPartClientsAddLogForm;

class TPartClientsForm : public QWidget {
    Q_OBJECT
public:
    explicit TPartClientsForm(QWidget *parent = nullptr);
    ~TPartClientsForm() override;

    int PartId = 0;
    CountryList Countries;
    QTableView *Grid = nullptr;
    xlink::TZAQQuery *List = nullptr;
    QProgressBar *ProgressBar = nullptr;
    TDBGridSpeedSearcher *Searcher = nullptr;
    QAction *AddClient = nullptr, *EditClient = nullptr, *DelClient = nullptr, *DelAllClients = nullptr,
            *Import = nullptr, *Export = nullptr, *SearchAction = nullptr;

    // Seams (tests replace them).
    std::function<int(TPartClientsEditForm &)> ExecEdit;
    std::function<QString()> OpenDialog;
    std::function<int(TPartClientsExportForm &)> ExecExport;
    std::function<void(TPartClientsAddLogForm &)> ShowLog;

    static TPartClientsEditForm *EditForm();
    TPartClientsAddLogForm *Log() const;

    void FormCreate();
    void RefreshList();
    void CreateEditForm();
    void AddClientExecute();
    void EditClientExecute();
    void DelClientExecute();
    void DelAllClientsExecute();
    void ImportExecute();
    void ExportExecute();
    void SearchExecute();
    void DelClientUpdate();

    int RowCount() const;
    ClientRow Row(int row) const;
    ClientRow CurrentClient() const;
    bool LocateCode(const QString &code);

private:
    void guarded(const std::function<void()> &fn);
    void importFile(const QString &path);
    std::unique_ptr<xlink::ZAQTableModel> m_model;
    QPointer<TPartClientsExportForm> m_export;
    QPointer<TPartClientsAddLogForm> m_log;
};

} // namespace clients
