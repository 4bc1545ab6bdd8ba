#pragma once

// The updater's engine, without widgets: the settings of freshen.ini, the
// check of the update server's list, the download of a group (resuming an
// interrupted one), the checks made before installation (size, CRC-32, the
// exchange's signature bound to the file's name) and the installation of a
// group as a whole, with a backup of each replaced file. One run at a time
// works in an installation folder. The window and the unattended run drive it
// and show what it reports.

#include "link/common/Logfiles.h"
#include "update/UpdateList.h"
#include "update/command_line.h"
#include "update/file_ops.h"
#include "update/http_client.h"
#include "update/move_script.h"
#include "update/soft_signature.h"

#include <QObject>

#include <functional>
#include <map>
#include <set>

namespace platform {
class IniFile;
}

namespace freshen {

// The settings file, in the installation folder.
inline const QString kIniName = QStringLiteral("freshen.ini");

// The text of a check that found nothing to update.
QString NoUpdatesText();
// The text of a run that installed everything.
QString AllInstalledText();

// The sidecar of a download, "<file>.cfg" beside it in the update folder: the
// listed version, date and CRC ("Version", "DateTime", "CRC") the bytes
// already there belong to, so that a download cut off resumes only for the
// same listed file. One "name=value" line each, names in any case; lines of
// other names are kept as they are.
constexpr qint64 kMaxSidecarSize = 64 * 1024;
// The non-blank lines of the sidecar at path, trimmed, in file order; none
// when it cannot be read, is a symbolic link or is larger than kMaxSidecarSize.
QStringList ReadSidecar(const QString &path);
// The value of the first line named name; empty when there is none.
QString SidecarValue(const QStringList &lines, const QString &name);
// Replaces the first line named name, or adds one.
void SetSidecarValue(QStringList &lines, const QString &name, const QString &value);
// Writes the lines whole, each ended by CR LF, in the place of whatever
// stands at path (a link there is replaced, not followed).
platform::Status WriteSidecar(const QString &path, const QStringList &lines);

class TUpdateEngine : public QObject {
    Q_OBJECT
public:
    // What the engine reports; any member may be left empty.
    struct Observer {
        std::function<void(const QString &)> status; // the status line
        std::function<void(TFileInfo &)> fileStatus; // a file's Status changed
        std::function<void(qint64 value, qint64 maximum)> progress;
        std::function<void(const QString &)> error; // a failure the user is to see
        std::function<void(const QString &)> warning;
        std::function<void()> pump;        // lets the caller's events through
        std::function<void()> busyChanged; // a check or an update run began or ended
    };

    // workDir: the installation folder.
    explicit TUpdateEngine(QString workDir, QObject *parent = nullptr);
    ~TUpdateEngine() override;

    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // Opens the log beside freshen.ini and reads AppCode; the error text when
    // the file holds no settings for the updater.
    platform::Status ReadAppCode(const platform::IniFile &ini);
    // Reads the other [Options] and creates the two folders; the error text
    // of a folder that cannot be created.
    platform::Status Configure(const platform::IniFile &ini);
    // freshen.ini holds the update server's password: takes away the rights
    // of the group and of others (mode 0600). The reason when that failed; a
    // link in its place is not followed (what it points at is not changed).
    static platform::Status ProtectSettingsFile(const QString &path);
    // Whether freshen.ini can be read as a settings file: a regular file
    // (a link to one is read through); anything else is refused unopened,
    // with what stands there.
    static platform::Status CheckSettingsFile(const QString &path);

    // Holds the installation folder for this engine (a lock on "freshen.lock"
    // in it, which ends with the process at the latest, and which the
    // replacement script holds too; the holder writes its process number
    // into it); the error text when another run or the script holds it or a
    // link stands at the lock's name. An update run holds it by itself while
    // it runs.
    platform::Status HoldFolder();
    void ReleaseFolder();

    // Asks the server for the list and judges every listed file; each group
    // that needs an update is checked. The error text when the check failed;
    // a check cancelled while the answer came ends without one. A list that
    // names a file of the updater's own (freshen.ini, freshen.lock,
    // freshen.log, movefile.sh) or a place in the update or the backup
    // folder is refused whole, whatever RequireSignature says.
    platform::Status Check();
    // Downloads, checks and installs every checked group that needs an
    // update; the closing status text.
    QString Update();
    // Cancels a running check or update run (the transfer in progress fails).
    void Cancel();

    // Downloads the group's files in list order and checks each one's
    // signature as soon as the file and its signature are in. A file refused
    // for its signature is deleted at once with its signature, and the group
    // stops there: false, with the refusal reported. A failed transfer goes
    // on to the next file and keeps its partial for the next run.
    bool DownloadGroup(TGroupInfo &group);
    // The checks before installation of a downloaded group: every file in,
    // and every pair of a file and its signature of which a part is to be
    // installed checked; false, with the refusal reported, when one fails.
    bool VerifyGroup(TGroupInfo &group);
    // Installs the group's downloaded files, each only when it is still the
    // file that was checked; when one cannot be moved into place, the files
    // already moved are taken back and the old ones restored. The program's
    // own file that cannot be replaced now waits for the script with its
    // signature.
    void InstallGroup(TGroupInfo &group);

    bool AnyCheckedPending() const;
    TGroupList &Groups() { return m_groups; }
    const TGroupList &Groups() const { return m_groups; }
    bool Checking() const { return m_checking; }
    bool Updating() const { return m_updating; }
    bool Busy() const { return m_checking || m_updating; }
    bool CancelRequested() const { return m_cancelRequested; }
    bool SelfUpdatePending() const { return m_selfUpdatePending; }
    // An error was reported since the last check began.
    bool Failed() const { return m_failed; }
    QString UpdateDir() const { return m_updateDir; }
    QString BackupDir() const { return m_backupDir; }

    // The pause after each installed file (the window's 100 ms lets the
    // progress be seen; the unattended run needs none).
    void SetInstallPause(int ms) { m_installPauseMs = ms; }
    // The file name the own program file is recognised by (tests set it).
    void SetOwnProgramName(const QString &name) { m_ownName = name; }
    // Called with a file's listed path once the folder it goes into in the
    // installation is found and checked, before anything is copied, made or
    // moved there: tests act there as another process would between the two.
    void SetTargetCheckedHook(std::function<void(const QString &path)> hook) { m_targetChecked = std::move(hook); }
    // The floor of a transfer's speed (HttpClient::SetLowSpeedFloor; tests
    // shorten the minute).
    void SetLowSpeedFloor(long bytesPerSecond, long seconds) { m_http.SetLowSpeedFloor(bytesPerSecond, seconds); }

    // The exit steps: the self-replacement script when the own program file
    // waits, then the RUN command.
    void Finish(const QString &runOnExit);
    void SelfUpdate();

    // Starts the command line through /bin/sh -c in folder dir; with wait,
    // waits for it to end. False when it could not be started.
    static bool RunCommand(const QString &commandLine, const QString &dir, bool wait);
    // Tests replace the starter to see the commands without running them.
    using ProcessStarter = std::function<bool(const QString &commandLine, const QString &dir, bool wait)>;
    static void SetProcessStarter(ProcessStarter starter);

    void Log(xlink::TLogMessageType type, const QString &text);

private:
    // A file the script moves (what was checked, and nothing else), and the
    // list entry that postponed it while that list lasts (a check or the exit
    // drops it).
    struct Postponed : ScriptMove {
        TFileInfo *file = nullptr;
    };

    // whether the update run starting now takes the postponed file again
    bool takenAgain(const Postponed &p) const;
    platform::Status checkInstallTargets(const TGroupList &list) const;
    platform::Status checkFolders() const;
    // The folder of a listed path below the installation, the update or the
    // backup folder (top), held open: each folder below the top one opened
    // without following a link and the user's own (made when make is set,
    // else refused naming it); with FolderLinks::Followed a link of root's
    // or the user's own is followed to a folder held to the start-up rule
    // (OpenedFolder::OwnBelow).
    platform::Result<OpenedFolder> ownFolderFor(const QString &top, const QString &listedPath, bool make, FolderLinks links = FolderLinks::Refused) const;
    // The listed path in the installation, as its folder's path names it.
    QString inInstallation(const QString &listedPath) const;
    platform::Status ensureSealed(TFileInfo &file);
    platform::Status sealDownload(TFileInfo &file);
    // the download opened once in its folder, and what it holds now, when it is still what was sealed
    struct CheckedDownload {
        OpenedFolder folder;
        OpenedFile file;
        FileContent content;
    };
    platform::Result<CheckedDownload> checkSeal(const TFileInfo &file) const;
    void removeEmptyFolders(const QString &file);
    void notice(const QString &text);
    void downloadFile(TFileInfo &file);
    bool checkWhenIn(TGroupInfo &group, TFileInfo &file);
    platform::Status checkPairSignature(TFileInfo &data, TFileInfo &sig);
    void removeDownload(const TFileInfo &file);
    void refuseGroup(TGroupInfo &group, const TFileInfo *named, const QString &text);
    QString whatBecameOf(const TGroupInfo &group, const TFileInfo *named) const;
    void dropLeftovers();
    void setStatus(TFileInfo &file, std::uint8_t status);
    void showStatus(const QString &text);
    void progress(qint64 value, qint64 maximum);
    void reportError(const QString &text);
    void pump();
    void setBusy(bool checking, bool updating);
    QString folderSetting(const platform::IniFile &ini, const QString &key, const QString &def) const;

    QString m_workDir;
    Observer m_observer;
    std::int32_t m_appCode = 0;
    QString m_updateDir;
    QString m_backupDir;
    QString m_host;
    std::int32_t m_port = 80;
    bool m_requireSignature = true;
    bool m_requireSignedName = true;
    SignatureTrust m_trust;
    TGroupList m_groups;
    TFileInfo *m_currentFile = nullptr;
    std::set<const TFileInfo *> m_verified; // files whose signature held in this run
    // the downloads whose size and CRC held in this run, as they were then
    struct Sealed {
        FileIdentity identity;
        FileContent content;
    };
    std::map<const TFileInfo *, Sealed> m_sealed;
    bool m_revocationNoted = false;
    int m_lockFd = -1;
    bool m_checking = false;
    bool m_updating = false;
    bool m_cancelRequested = false;
    bool m_selfUpdatePending = false;
    bool m_failed = false;
    bool m_finished = false;
    int m_installPauseMs = 100;
    std::vector<Postponed> m_postponed; // waiting in the update folder for the script
    QString m_ownName;
    std::function<void(const QString &)> m_targetChecked;
    HttpClient m_http;
    xlink::TLogFile m_log; // freshen.log, taken as it stands at its name
};

// The unattended run (AUTO): no window and no message box, so no display is
// needed. Check, update and end; every failure is written to the standard
// error with its reason. The exit code: 0 when nothing failed, 1 otherwise.
int RunUnattended(const TCommandLine &commandLine, const QString &workDir);

} // namespace freshen
