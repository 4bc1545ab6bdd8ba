#pragma once

// TfrmMain: the single window of Report. On the report programs' main window
// (the shell that logs the user in to the report and trade servers through
// the crypto gate, the status panels, the About box and the close) it shows
// the tree of reports the
// exchange lists for the user, hosts the selected report's parameter page,
// and sends the prepared report to the printer, the embedded preview, a DBF
// table or a text file. The report runs in the report thread.

#include "documents/ReportList.h"
#include "documents/template_report.h"
#include "link/dialogs/report_shell.h"

#include <QDate>
#include <QHash>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace clients {
class TPartClientsForm;
}

class QAction;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPrintPreviewWidget;
class QPrinter;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace documents {

class TkwReportThread;
class TPartFrame;

// What the output buttons ask for.
namespace output_type {
inline constexpr int Printer = 0, Preview = 1, Dbf = 2, Text = 3, TreasuryXml = 4, PensionFundXml = 5, Excel = 6;
}
// XMLFile's output for a report kind of the list.
int XmlOutputType(int reportKind);

// [Pathes] of Report.ini.
struct ReportPaths {
    QString ReportsPath, ReportsPathKaznaXML, ReportsPathPfrXML, PartClientsTxtFile, PartClientsDbfFile;
};
ReportPaths ReadReportPaths(const QString &iniFile);
void WriteReportPaths(const QString &iniFile, const ReportPaths &p);

// The user's names from v1_priv_user's columns 4 to 6: "Surname I. O." and "I.O. Surname".
void MakeUserNames(const QString &surname, const QString &first, const QString &middle, QString *shortName,
                   QString *maklerInitials);

class TfrmMain : public xlink::ReportMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Layout
    QTabWidget *PageControl = nullptr;
    QWidget *TS1 = nullptr, *TS2 = nullptr;
    QTreeWidget *ElTree = nullptr;
    QSplitter *Splitter = nullptr;
    QWidget *Panel2 = nullptr, *PPreview = nullptr, *PDialog = nullptr, *PBottom = nullptr;
    QToolBar *ToolBar = nullptr;
    QGroupBox *GBDialog = nullptr;
    QAction *PrintReport = nullptr, *PreviewReport = nullptr, *DBFFile = nullptr, *TxtFile = nullptr,
            *XMLFile = nullptr, *XLSFile = nullptr;
    QToolButton *ReportToXMLButton = nullptr, *ReportToXLSButton = nullptr;
    QTimer *Timer = nullptr;
    // The client page: the old register on the trade-server connection.
    clients::TPartClientsForm *ClientsForm = nullptr;
    bool ClientsPrepared = false;
    // The privilege rule's answer: the user may work on the client page.
    bool ClientPageAllowed = false;
    QWidget *PreviewForm = nullptr;
    QToolBar *PreviewBar = nullptr;
    QPrintPreviewWidget *PreviewArea = nullptr;
    QSpinBox *PreviewPageNo = nullptr;
    QLabel *PreviewPageCount = nullptr;
    QLineEdit *PreviewFindText = nullptr;

    // Session
    int UserID = 0;
    int PartID = 0;
    QDate TradeDate;
    QString UserShortName, MaklerInitials, FirmName;
    bool TradeServerConnected = false;
    int LoginFailures = 0;
    QString TemplateFolder;
    ReportPaths Paths;

    // Report run
    int OutputType = output_type::Printer;
    int FinstrID = 0;
    QString ModeID, LimModeID;
    std::optional<QVector<TemplateVariable>> SavedVariables;
    QVector<ReportListRow> ReportList;
    TemplateReport frxReport;
    TPartFrame *PartFrame = nullptr;
    std::unique_ptr<TkwReportThread> ReportThread;
    QString LastOutputFile;  // the file the last output wrote
    QStringList OutputFiles; // every file the last output wrote

    // Seams: the program folder (Report.ini, FReports), the clock and the
    // save dialog.
    QString ProgramDir;
    QString CacheRoot; // the parent of FReports
    std::function<QDateTime()> Clock;
    std::function<QString(const QString &title, const QString &folder, const QString &name, const QString &filter)>
        AskSaveFile;
    // Opens a written workbook with the desktop's program for it; false when none opens it.
    std::function<bool(const QString &file)> OpenDocument;

    bool FormCreate();
    bool StartUp();
    bool LoadPrivileges();
    // Shows or hides the client page's tab. The program keeps it hidden; the
    // tab is enabled only while it is shown and the privilege rule allows the
    // page, so no key (Ctrl+Tab, Ctrl+PgDn, the arrows) selects a hidden page.
    void ShowClientPage(bool shown);
    void LoadReportTree();
    QString EnsureTemplate(int reportId);
    void DownloadTemplate(int reportId, const QString &fileName);
    const ReportListRow *ReportRow(int reportId) const;
    const ReportListRow *CurrentRow() const;

    void UpdateReportActions();
    void RunReport();
    void CancelPendingRun();
    void RestartDialog();
    void SaveReportVariables();
    void SetReportVariables();
    void OutputClicked(int type);

    void WMReportPrepared();
    void WMReportFailed(std::exception_ptr error);
    bool ExportDbf(int reportId);
    // The treasury's and the pension fund's documents of the prepared report.
    void ExportExec_KaznaXML();
    void ExportExec_PfrXML();
    // The document's number from the report server, or -1 (with an error box).
    int Ins_KaznaDocXML(const QString &list, int traderId, const QDateTime &moment);
    // The workbook of the current report (the XLS button).
    void ExportExec_XLS();
    bool CreateXLSFromDescription(const QString &reportCode);
    void ExportCsv();
    void ShowPreview();
    void PreviewClosed();
    void ExportPreviewPdf();
    // The preview's page navigation, find (the page of the next match, 0
    // when none) and page setup.
    void GoToPreviewPage(int page);
    int FindInPreview(const QString &text);
    void PreviewPageSetup();

    void ReadPaths();
    void WritePaths();
    void ReadLayout();
    void WriteLayout();

signals:
    // An output finished: its type and the file it wrote (empty for the preview).
    void outputDone(int type, const QString &file);

protected:
    void CloseSession() override;

private:
    void buildLayout();
    void buildPreview();
    void showPreviewPage();
    void buildThread();
    void hostDialogPage();
    void orderTabs();
    void showPageWindow(int index);
    void buildClientPage();
    void clientPageShown();
    void exportXml(int receiver);
    QString textVariable(const QString &name) const;
    QDateTime now() const;
    QString iniName() const;

    void markPreviewMatch(int page, int item);
    void paintPreview(QPrinter &printer);
    QString printPrepared();

    QString m_pdfName;
    std::optional<std::pair<int, int>> m_found; // the marked match: page and item, from 0
    double m_previewDotsPerMm = 0;              // the preview's pages: device pixels per millimetre
    QPointF m_previewPaintOrigin;               // and the paint area's corner on the sheet
    QPointer<QDialog> m_pageWindow;             // a later dialog page, while it waits
    QPointer<QWidget> m_focusBeforePreview;     // where the keyboard was when the preview showed
    QHash<QAction *, QAction *> m_buttonSlots;  // an action and its tool button's place in the bar
    bool m_restartAfterCancel = false;
};

} // namespace documents
