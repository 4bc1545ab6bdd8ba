#pragma once

// The common frame of the report windows: the output choice, the run of one
// report (wait box, query, output by the choice, close), the save dialog with
// folder memory, and the report folders of tarvo_rp.ini.

#include "platform/report/report_engine.h"
#include "platform/result.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QDateEdit;
class QLabel;
class QProgressBar;

namespace platform {
class RadioGroup;
}

namespace reports {

// The report folders and the client register's default files ([Pathes] of
// tarvo_rp.ini). Folders end in "/".
struct TReportFolders {
    QString RalRep; // the report root; the fixed-name files go here
    QString CommonReps;
    QString ETSReps;
    QString FutReps;
    QString PartClientsTxtFile;
    QString PartClientsDbfFile;
};

// "tarvo_rp.ini" in the folder.
QString ReportIniName(const QString &folder);
// Reads [Pathes]: RalRep (default "~/ral_rep/") is the default of the other
// keys; the folder keys get a trailing "/".
TReportFolders ReadReportFolders(const QString &iniFile);
platform::Status WriteReportFolders(const QString &iniFile, const TReportFolders &f);
// The folder part of a path: up to and including the last "/".
QString FolderOf(const QString &path);

// The wait box: one for the program, hidden until a report runs.
class TWtBox : public QDialog {
public:
    explicit TWtBox(QWidget *parent = nullptr);
    QLabel *Label1 = nullptr;
    // Shows the box and lets messages through until the desktop shows it
    // with its text (a little while at most): the calls it waits for block
    // the program, which paints nothing until they have ended.
    void ShowPainted();
};
TWtBox *WtBox();
void SetWtBox(TWtBox *box);

// The program's wait box (when it has one) shown for a scope and hidden when
// the scope ends, by an exception too, so that the error box that follows
// stands alone; Hide() ends it before a box that tells how the work ended.
// Any box that asks or tells within the scope (a question of the output, an
// error, a notice) ends the wait first and stands alone as well.
class TWaitShown {
public:
    TWaitShown();
    ~TWaitShown();
    TWaitShown(const TWaitShown &) = delete;
    TWaitShown &operator=(const TWaitShown &) = delete;
    void Hide();

private:
    QPointer<TWtBox> m_box;
    std::function<void()> m_beforeBox; // what went before a box outside the scope
};

// Output choices of RG.
enum class TOutput { Printer = 0,
                     File = 1,
                     PreView = 2,
                     DBF = 3 };

// One report of a window: how to open its data, its form and its writers.
struct TReportJob {
    using Writer = std::function<platform::Status(const reportengine::DataSource &, const QString &chosen,
                                                  const std::function<void(int)> &progress)>;
    QString Name;
    // Creates the form's query with its parameters and opens it (blocking);
    // raises what the relay raises.
    std::function<std::unique_ptr<reportengine::DataSource>()> Open;
    // The banded form (Printer, PreView).
    std::function<reportengine::ReportForm(const reportengine::DataSource &)> Form;
    // The text writer (File): the name part of the proposal and the writer,
    // given the chosen name as it is and a progress step.
    QString TextNamePart;
    // The proposal when it depends on the rows (replaces TextNamePart).
    std::function<QString(const reportengine::DataSource &)> TextNameFor;
    std::function<platform::Status(const reportengine::DataSource &, const QString &chosen,
                                   const std::function<void(int)> &progress)>
        WriteText;
    // The DBF writer (DBF): the name part ends in ".dbf".
    // A text file under a fixed name, without a dialog: the writer is given
    // the name (empty: the frame asks as usual).
    std::function<platform::Result<QString>(const reportengine::DataSource &)> FixedTextName;
    QString DbfNamePart;
    std::function<platform::Status(const reportengine::DataSource &, const QString &chosen,
                                   const std::function<void(int)> &progress)>
        WriteDbf;
    // The DBF proposal when it depends on the rows (replaces DbfNamePart).
    std::function<QString(const reportengine::DataSource &)> DbfNameFor;
    // The DBF choice only shows this text in a "Внимание" box (no table).
    QString DbfMessage;
    // Shown in a "Внимание" box once the DBF table is written and the
    // progress bar has gone.
    QString DbfDoneMessage;
    // The wait box stays up until the output has ended.
    bool WaitThroughOutput = false;
    // Checked before the form prints or previews: a non-empty answer is an
    // error that stops the report.
    std::function<QString(const reportengine::DataSource &)> CheckForm;
};

// What a run did (for the report windows and their tests).
enum class TRunResult { Empty,
                        Printed,
                        Previewed,
                        Written,
                        Cancelled,
                        NoWriter,
                        Failed };

class TReportWindow : public QWidget {
    Q_OBJECT
public:
    // folder: the main window's folder field this window remembers.
    TReportWindow(const QString &caption, QString *folder, QWidget *parent = nullptr);
    ~TReportWindow() override;

    // "Устройство вывода": Tab lands on the chosen output, an arrow chooses
    platform::RadioGroup *RG = nullptr;
    QDateEdit *DTP = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

    TOutput Output() const;
    void SetOutput(TOutput o);

    // The save dialog (asks before overwriting, no read-only box); empty for
    // Cancel. Tests replace it.
    std::function<QString(const QString &proposal)> SaveDialog1;
    // What the printer and the preview do with the laid-out report (tests
    // replace them; by default the engine prints and previews).
    std::function<platform::Status(const reportengine::Document &)> PrintDocument;
    std::function<void(const reportengine::Document &)> PreviewDocument;
    // An error of a writer or of the printer: shown in the program's error box.
    void ShowError(const QString &text);

    // The run of one report.
    TRunResult RunReport(const TReportJob &job);

private:
    QString askFile(const QString &namePart);
    void makeOwnFolder();
    void progressStart(int max);
    // The engine's print of doc, its questions over parent; without a printer
    // the PDF is proposed in the window's folder, which keeps the folder chosen.
    platform::Status printFrom(const reportengine::Document &doc, QWidget *parent, QString *pdf = nullptr);

    QString *m_folder;
    bool m_printDeclined = false; // no printer, and no PDF wanted
};

// The one error box of the report windows: every error a report window meets
// (a file that cannot be written, a printer, a form's value, a server error)
// ends here, captioned "Ошибка", over the window.
void ShowReportError(const QString &text, QWidget *parent);

// Shows a report window as a child of the main window's MDI area, freed when
// it closes; without an MDI area (a test's parent) as a window of its own.
void ShowInMainArea(QWidget *mdiParent, QWidget *w);
// Brings a report window that is already open to the front when its menu
// item is chosen again: its frame in the main area is shown (restored when
// minimised), raised and made the active one, also behind a maximised window.
void BringBackInMainArea(QWidget *w);

} // namespace reports
