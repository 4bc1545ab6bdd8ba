#pragma once

// The updater's window: the tree of groups and files that need an update with
// their total size, the buttons that check the list and start the update run,
// progress and cancelling. The work itself is the engine's (freshen_engine.h).

#include "update/UpdateList.h"
#include "update/command_line.h"
#include "update/freshen_engine.h"

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class IniFile;
}

namespace freshen {

class StatusPanel;

class TFreshenMainForm : public QWidget {
    Q_OBJECT
public:
    // workDir: the installation folder (the program's current folder).
    TFreshenMainForm(TCommandLine commandLine, QString workDir, QWidget *parent = nullptr);
    ~TFreshenMainForm() override;

    // Reads freshen.ini and sets the window up; false after a configuration
    // error (shown), after which the program ends (FormDestroy still runs).
    bool FormCreate();
    // The exit steps: window settings, the self-replacement script, the RUN
    // command. Runs once; the destructor runs it when nobody did.
    void FormDestroy();

    void CheckExecute();
    void UpdateExecute();
    void CancelExecute();

    void ShowTotalSize();
    void ShowFileStatus(TFileInfo &file);
    bool AnyCheckedPending() const { return m_engine.AnyCheckedPending(); }

    static bool RunCommand(const QString &commandLine, const QString &dir, bool wait)
    {
        return TUpdateEngine::RunCommand(commandLine, dir, wait);
    }
    using ProcessStarter = TUpdateEngine::ProcessStarter;
    static void SetProcessStarter(ProcessStarter starter) { TUpdateEngine::SetProcessStarter(std::move(starter)); }

    // The file name the own program file is recognised by (tests set it).
    void SetOwnProgramName(const QString &name) { m_engine.SetOwnProgramName(name); }
    const TGroupList &Groups() const { return m_engine.Groups(); }
    TUpdateEngine &Engine() { return m_engine; }
    int ExitCode() const { return m_exitCode; }

signals:
    // The program is to end with this exit code.
    void terminateRequested(int exitCode);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    // The designed width of each column.
    std::vector<int> columnWidths() const;
    bool fatalConfigError(const QString &text);
    void readWindowSettings();
    void writeWindowSettings();
    void applySectionsOrder(const QString &text);
    QString sectionsOrder() const;
    void updateActions();
    void fillTree();
    void GFTreeItemChecked(QTreeWidgetItem *item);
    void showError(const QString &text);
    void showWarning(const QString &text);
    void terminate(int exitCode);
    void letMessagesThrough();

    TCommandLine m_cmd;
    QString m_workDir;
    std::unique_ptr<platform::IniFile> m_ini;
    TUpdateEngine m_engine;
    int m_exitCode = 0;
    bool m_destroyed = false;
    bool m_closeWhenIdle = false;
    bool m_filling = false;
    std::map<const TFileInfo *, QTreeWidgetItem *> m_rows;
    std::map<const QTreeWidgetItem *, TGroupInfo *> m_groupRows;
    std::map<int, int> m_hiddenWidths;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    QTreeWidget *GFTree = nullptr;
    StatusPanel *ProcessPanel = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *CheckBtn = nullptr;
    QPushButton *StartBtn = nullptr;
    QPushButton *CloseBtn = nullptr;
    QAction *Check = nullptr;
    QAction *Update = nullptr;
    QAction *Cancel = nullptr;
    QAction *Props = nullptr;
};

} // namespace freshen
