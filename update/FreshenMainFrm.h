#pragma once

// The updater's window: the check of the update server's list, the tree of
// groups and files that need an update, and the update run (download, the
// signature check, installation with a backup) over the checked groups.

#include "link/common/Logfiles.h"
#include "update/UpdateList.h"
#include "update/command_line.h"
#include "update/http_client.h"
#include "update/soft_signature.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QFile;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class IniFile;
}

namespace freshen {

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

    void DownloadGroup(TGroupInfo &group);
    // The signature check of a downloaded group; false when something of it
    // was refused (nothing of the group is installed then).
    bool VerifyGroup(TGroupInfo &group);
    void InstallGroup(TGroupInfo &group);

    void ShowTotalSize();
    void ShowFileStatus(TFileInfo &file);
    bool AnyCheckedPending() const;
    void SelfUpdate();

    // Starts the command line through /bin/sh -c in folder dir; with wait,
    // waits for it to end. False when it could not be started.
    static bool RunCommand(const QString &commandLine, const QString &dir, bool wait);
    // Tests replace the starter to see the commands without running them.
    using ProcessStarter = std::function<bool(const QString &commandLine, const QString &dir, bool wait)>;
    static void SetProcessStarter(ProcessStarter starter);

    // The file name the own program file is recognised by (tests set it).
    void SetOwnProgramName(const QString &name) { m_ownName = name; }
    const TGroupList &Groups() const { return m_groups; }
    int ExitCode() const { return m_exitCode; }

signals:
    // The program is to end with this exit code.
    void terminateRequested(int exitCode);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    bool fatalConfigError(const QString &text);
    void readOptions();
    void readWindowSettings();
    void writeWindowSettings();
    void applySectionsOrder(const QString &text);
    QString sectionsOrder() const;
    void updateActions();
    void fillTree();
    void GFTreeItemChecked(QTreeWidgetItem *item);
    void IdHTTPWork(std::int32_t fileId, qint64 position);
    void downloadFile(TFileInfo &file);
    bool installFile(TFileInfo &file);
    void refuseGroup(TGroupInfo &group, const TFileInfo &file, const QString &reason);
    platform::Status checkFileSignature(const TGroupInfo &group, const TFileInfo &file);
    void showError(const QString &text);
    void showWarning(const QString &text);
    void terminate(int exitCode);
    void log(xlink::TLogMessageType type, const QString &text);
    void letMessagesThrough();
    QString folderSetting(const QString &key, const QString &def) const;

    TCommandLine m_cmd;
    QString m_workDir;
    std::unique_ptr<platform::IniFile> m_ini;
    std::int32_t AppCode = 0;
    QString UpdateDir;
    QString BackupDir;
    QString Host;
    std::int32_t Port = 80;
    bool m_requireSignature = true;
    SignatureTrust m_trust;
    TGroupList m_groups;
    TFileInfo *CurrentFile = nullptr;
    QFile *CurrentStream = nullptr;
    bool Checking = false;
    bool Updating = false;
    bool CancelRequested = false;
    bool SelfUpdatePending = false;
    QString m_postponedSource; // the own program file waiting in the update folder
    QString m_postponedTarget;
    HttpClient m_http;
    xlink::TLogFile m_log;
    QString m_ownName;
    int m_exitCode = 0;
    bool m_destroyed = false;
    bool m_closeWhenIdle = false;
    bool m_filling = false;
    std::map<const TFileInfo *, QTreeWidgetItem *> m_rows;
    std::map<int, int> m_hiddenWidths;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    QTreeWidget *GFTree = nullptr;
    QLabel *ProcessPanel = nullptr;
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
