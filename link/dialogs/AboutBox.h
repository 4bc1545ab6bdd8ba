#pragma once

// The About box that every window program shares, and the product and
// version texts the programs build their titles from.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace xlink {

// Which program shows the box: the workstation or one of the report programs.
enum class ProgramKind { Workstation,
                         Reports };

void GetProductVersionText(QString &S);                                        // "LURA v.11.1"
void GetProgramTitle(QString &S, ProgramKind kind = ProgramKind::Workstation); // "LURA v.11.1 : Рабочее место трейдера"
QString ProgramKindText(ProgramKind kind);

// One row of the file-version tab.
struct FileVersionRow {
    QString File;
    QString Version;
};

// The version of this build (the project version, e.g. "11.1.0").
QString BuildVersion();
// Our programs and the libraries built into them, as the build knows them.
QStringList BuildPrograms();
QStringList BuildLibraries();

// Linux files carry no version resource, so the tab lists what the build knows:
// the programs of this build found in folder (in name order), then the shared
// libraries (*.so*) in folder (ours with the build's version, others with the
// version of their file name), then the libraries built into every program.
std::vector<FileVersionRow> ListFileVersions(const QString &folder);

class TAboutBoxDlg : public QDialog {
    Q_OBJECT
public:
    // contactLines: the maker's postal address, telephone and web address, one
    // per line (site data, [About] of the shared settings file).
    explicit TAboutBoxDlg(ProgramKind kind = ProgramKind::Workstation, const QStringList &contactLines = {},
                          QWidget *parent = nullptr);

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QPlainTextEdit *ProgramMemo = nullptr;
    QPlainTextEdit *TARVOMemo = nullptr;
    QTableWidget *FileVersionsGrid = nullptr;
    QPushButton *BitBtn1 = nullptr;

    // The folder listed on the file-version tab (default: the program's folder).
    QString ProgramFolder;

    void TabSheet3Show();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate(ProgramKind kind, const QStringList &contactLines);
    void FormActivate();
};

} // namespace xlink
