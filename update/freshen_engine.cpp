#include "update/freshen_engine.h"

#include "link/pki/pki_trust.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/thread_handoff.h"
#include "platform/whole_file.h"
#include "platform/files/RepUtils.h"
#include "update/file_ops.h"
#include "update/move_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace freshen {

namespace {

const QString &kScriptName = kMoveScriptName;
const QString &kLogName = kMoveLogName;
const QString &kLockName = kFolderLockName;
// Earlier versions kept the listed versions of installed files here and
// refused lower ones; the list is not signed, so it is no longer read.
const QString kVersionsName = QStringLiteral("freshen.versions");
const QString kOptions = QStringLiteral("Options");
constexpr qint64 kMaxListSize = 16 * 1024 * 1024;
constexpr int kScriptAttempts = 30;

TUpdateEngine::ProcessStarter &starter()
{
    static TUpdateEngine::ProcessStarter s;
    return s;
}

QString sysReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A listed file and its signature "<file>.sig" (null when the list has none).
struct SignedPair {
    TFileInfo *data = nullptr;
    TFileInfo *sig = nullptr;
};

SignedPair pairOf(const TGroupInfo &group, TFileInfo &file)
{
    if (file.Path.endsWith(QLatin1String(".sig")))
        if (TFileInfo *data = group.FindByPath(file.Path.chopped(4)))
            return {data, &file};
    return {&file, group.FindByPath(file.Path + QStringLiteral(".sig"))};
}

// Where the bytes of a listed file are for its signature check.
enum class Place { none,
                   updates,     // downloaded whole, waiting for installation
                   installed }; // the installed file is the listed one

Place whereBytesAre(const TFileInfo &f)
{
    switch (f.Status) {
    case fsReady:
    case fsInstallError: return Place::updates;
    case fsCurrent:
    case fsInstalled: return Place::installed;
    default: return Place::none;
    }
}

// The sidecar of the listed file.
QStringList sidecarFor(const TFileInfo &file)
{
    QStringList side;
    SetSidecarValue(side, QStringLiteral("Version"), VersionToStr(file.Version));
    SetSidecarValue(side, QStringLiteral("DateTime"), DateTimeText(file.Date));
    SetSidecarValue(side, QStringLiteral("CRC"), file.CrcText());
    return side;
}

QString statusAfterRun(bool cancelled, bool pending)
{
    if (cancelled)
        return QStringLiteral("Процесс обновления прерван пользователем");
    if (pending)
        return QStringLiteral("Обновления выполнены не полностью");
    return AllInstalledText();
}

} // namespace

QStringList ReadSidecar(const QString &path)
{
    // a link in its place is no sidecar of ours
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !platform::checkOwnFile(st, platform::RegularFile).ok()) {
        ::close(fd);
        return {};
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    if (f.size() > kMaxSidecarSize)
        return {};
    QStringList lines;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromLatin1(l.trimmed());
    return lines;
}

QString SidecarValue(const QStringList &lines, const QString &name)
{
    for (const QString &l : lines)
        if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return l.section(QLatin1Char('='), 1).trimmed();
    return QString();
}

void SetSidecarValue(QStringList &lines, const QString &name, const QString &value)
{
    for (QString &l : lines)
        if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            l = name + QLatin1Char('=') + value;
            return;
        }
    lines << name + QLatin1Char('=') + value;
}

platform::Status WriteSidecar(const QString &path, const QStringList &lines)
{
    return platform::writeFileReplacing(path, lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n", QStringLiteral("%1: %2"), kDownloadMode);
}

QString NoUpdatesText()
{
    return QStringLiteral("Обновлений нет - все файлы имеют последнюю версию");
}

QString AllInstalledText()
{
    return QStringLiteral("Все обновления установлены успешно");
}

TUpdateEngine::TUpdateEngine(QString workDir, QObject *parent)
    : QObject(parent), m_workDir(QDir(workDir).absolutePath()), m_ownName(OwnProgramName())
{
}

TUpdateEngine::~TUpdateEngine()
{
    ReleaseFolder();
}

// ---- settings --------------------------------------------------------------

QString TUpdateEngine::folderSetting(const platform::IniFile &ini, const QString &key, const QString &def) const
{
    const QString v = ini.readString(kOptions, key, QString()).trimmed();
    if (v.isEmpty())
        return m_workDir + QLatin1Char('/') + def;
    return QDir::isAbsolutePath(v) ? QDir::cleanPath(v) : QDir::cleanPath(m_workDir + QLatin1Char('/') + v);
}

platform::Status TUpdateEngine::ReadAppCode(const platform::IniFile &ini)
{
    // the log is the updater's own: a link or a second name at its name is
    // replaced by a new log, a FIFO there is never waited for nor written
    m_log.SetFollowLinks(false);
    m_log.SetNewFileMode(kNewFileMode);
    m_log.SetReplacedTexts(QStringLiteral("На месте файла %1 стояла символическая ссылка, она заменена журналом"),
                           QStringLiteral("У файла %1 было другое имя (жесткая ссылка), он заменен журналом"));
    m_log.SetDaysToStore(30);
    m_log.SetActive(true);
    m_log.SetFileName(m_workDir + QLatin1Char('/') + kLogName);
    m_appCode = ini.readInteger(kOptions, QStringLiteral("AppCode"), 0);
    if (m_appCode == 0)
        return platform::Error{1, QStringLiteral("Файл конфигурации %1 не содержит настроек для программы обновления").arg(ini.fileName())};
    return {};
}

platform::Status TUpdateEngine::Configure(const platform::IniFile &ini)
{
    m_updateDir = folderSetting(ini, QStringLiteral("UpdateDir"), QStringLiteral("Updates"));
    m_backupDir = folderSetting(ini, QStringLiteral("BackupDir"), QStringLiteral("Backup"));
    // nothing is made in an installation another user can change
    if (const QString why = OthersCanChangeFolder(m_workDir); !why.isEmpty())
        return platform::Error{1, QStringLiteral("Каталог установки %1 не годится: %2").arg(ShownName(m_workDir), why)};
    // nor in a folder another user can change: the folders on the way to one
    // still to be made are looked at before it is made
    const struct {
        QString key, what, path;
    } made[] = {{QStringLiteral("UpdateDir"), QStringLiteral("загрузок"), m_updateDir},
                {QStringLiteral("BackupDir"), QStringLiteral("резервных копий"), m_backupDir}};
    for (const auto &f : made) {
        QString existing = f.path;
        while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
            existing = QFileInfo(existing).absolutePath();
        if (existing == f.path)
            continue; // looked at whole below
        if (const QString why = OthersCanChangeFolder(existing, true); !why.isEmpty())
            return platform::Error{1, QStringLiteral("Каталог %1 %2 (%3 в файле %4) не годится: %5").arg(f.what, ShownName(f.path), f.key, kIniName, why)};
    }
    // a folder made here is written by the user alone, whatever the umask lets others do
    for (const QString &dir : {m_updateDir, m_backupDir})
        if (!MakeFolders(dir))
            return platform::Error{1, QStringLiteral("Не могу создать каталог %1").arg(ShownName(dir))};
    if (auto st = checkFolders(); !st)
        return st;
    m_host = ini.readString(kOptions, QStringLiteral("Host"));
    m_port = ini.readInteger(kOptions, QStringLiteral("Port"), 80);
    HttpSettings s;
    s.proxyHost = ini.readString(kOptions, QStringLiteral("ProxyServer"));
    s.proxyPort = ini.readInteger(kOptions, QStringLiteral("ProxyPort"), 0);
    s.proxyUserName = ini.readString(kOptions, QStringLiteral("ProxyUsername"));
    s.proxyPassword = ini.readString(kOptions, QStringLiteral("ProxyPassword"));
    s.userName = ini.readString(kOptions, QStringLiteral("UserName"), QStringLiteral("su_user"));
    s.password = ini.readString(kOptions, QStringLiteral("Password"));
    m_http.SetSettings(s);
    m_requireSignature = ini.readInteger(kOptions, QStringLiteral("RequireSignature"), 1) != 0;
    m_requireSignedName = ini.readInteger(kOptions, QStringLiteral("RequireSignedName"), 1) != 0;
    QStringList bad;
    m_trust.rootPins = xlink::ParsePinList(ini.readString(kOptions, QStringLiteral("RootPins")), &bad);
    for (const QString &b : bad)
        Log(xlink::lmtWarning, QStringLiteral("RootPins: \"%1\" не является отпечатком SHA-256").arg(b));
    return {};
}

platform::Status TUpdateEngine::checkFolders() const
{
    // Downloads wait in the update folder and replaced files in the backup
    // folder: another user who can write there could put his own bytes in
    // place of a download, or have a backup overwrite his files. Nor may he
    // write into the installation, where the replacement script is written
    // and run, nor rename any of these folders or one above them: a folder
    // of his own put in the place of one between a check and the use of
    // what was checked would have the program give owners and modes, or run
    // a script, as he chose (the installation folder is looked at first, in
    // Configure).
    const QString work = QFileInfo(m_workDir).canonicalFilePath();
    const QString update = QFileInfo(m_updateDir).canonicalFilePath();
    const QString backup = QFileInfo(m_backupDir).canonicalFilePath();
    const struct {
        QString key, what, path, canonical;
    } folders[] = {{QStringLiteral("UpdateDir"), QStringLiteral("загрузок"), m_updateDir, update},
                   {QStringLiteral("BackupDir"), QStringLiteral("резервных копий"), m_backupDir, backup}};
    for (const auto &f : folders) {
        const QString head = QStringLiteral("Каталог %1 %2 (%3 в файле %4) не годится: ").arg(f.what, ShownName(f.path), f.key, kIniName);
        if (f.canonical == work)
            return platform::Error{1, head + QStringLiteral("это каталог установки")};
        struct stat st {};
        if (::stat(QFile::encodeName(f.canonical).constData(), &st) != 0)
            return platform::Error{1, head + sysReason(errno)};
        if (st.st_uid != ::geteuid())
            return platform::Error{1, head + QStringLiteral("он принадлежит другому пользователю (uid %1)").arg(st.st_uid)};
        // others' write on the folder itself, and on the folders and links above it
        if (const QString why = OthersCanChangeFolder(f.path); !why.isEmpty())
            return platform::Error{1, head + why};
    }
    if (update == backup)
        return platform::Error{1, QStringLiteral("Каталоги загрузок (UpdateDir) и резервных копий (BackupDir) в файле %1 совпадают: %2").arg(kIniName, ShownName(m_updateDir))};
    return {};
}

platform::Status TUpdateEngine::ProtectSettingsFile(const QString &path)
{
    // the file is taken as it stands: a link there is not followed, what it points at is not ours to change
    // nor is a file of several names: the other names' rights are not ours to change
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    QString reason;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (const auto own = platform::checkOwnFile(st, platform::OneName); !own.ok())
            reason = platform::notOwnFileText(own);
        else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
            err = errno;
        ::close(fd);
    }
    if (err)
        reason = platform::ownFileOpenText(err);
    if (!reason.isEmpty())
        return platform::Error{1, QStringLiteral("Права файла %1 не сужены до владельца (в нем пароль сервера обновлений): %2").arg(ShownName(path), reason)};
    return {};
}

platform::Status TUpdateEngine::CheckSettingsFile(const QString &path)
{
    // read through a link as any settings file, but never waited for: a
    // FIFO or a device at its name would hold the run before it began
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return platform::Error{1, QStringLiteral("Файл конфигурации %1 не читается: %2").arg(ShownName(path), sysReason(err))};
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    const int err = errno;
    ::close(fd);
    if (!statted)
        return platform::Error{1, QStringLiteral("Файл конфигурации %1 не читается: %2").arg(ShownName(path), sysReason(err))};
    if (const auto own = platform::checkOwnFile(st, platform::RegularFile); !own.ok())
        return platform::Error{1, QStringLiteral("Файл конфигурации %1 не читается: %2").arg(ShownName(path), platform::notOwnFileText(own))};
    return {};
}

platform::Status TUpdateEngine::HoldFolder()
{
    if (m_lockFd >= 0)
        return {};
    const QString path = m_workDir + QLatin1Char('/') + kLockName;
    // not handed on to the programs started at the end; a link in its place
    // is not followed (nothing is made where it points) and stops the run
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        return platform::Error{1, QStringLiteral("Не могу открыть файл %1: %2").arg(ShownName(path), platform::ownFileOpenText(err))};
    }
    // a lock on anything but a file of its own would hold something else, or nothing
    struct stat st {};
    QString notOwn;
    if (::fstat(fd, &st) != 0)
        notOwn = sysReason(errno);
    else if (const auto own = platform::checkOwnFile(st, platform::OneName); !own.ok())
        notOwn = platform::notOwnFileText(own);
    if (!notOwn.isEmpty()) {
        ::close(fd);
        return platform::Error{1, QStringLiteral("Не могу открыть файл %1: %2").arg(ShownName(path), notOwn)};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        const LockHolder holder = ReadLockHolder(fd);
        ::close(fd);
        // the holder is named only while it runs: the line may be left by a process that has ended
        const bool runs = err == EWOULDBLOCK && LockHolderRuns(holder);
        if (runs && holder.name == kMoveScriptName)
            return platform::Error{1, QStringLiteral("В каталоге %1 работает %2 (процесс %3): он заменяет файлы, оставленные прошлым запуском программы обновления")
                                          .arg(ShownName(m_workDir), kMoveScriptName)
                                          .arg(holder.pid)};
        if (runs)
            return platform::Error{1, QStringLiteral("В каталоге %1 уже работает другая копия программы обновления").arg(ShownName(m_workDir))};
        if (err == EWOULDBLOCK)
            return platform::Error{1, QStringLiteral("В каталоге %1 файл блокировки %2 держит другой процесс: программа обновления не запускается, пока он его не освободит")
                                          .arg(ShownName(m_workDir), kLockName)};
        return platform::Error{1, QStringLiteral("Не могу заблокировать файл %1: %2").arg(ShownName(path), sysReason(err))};
    }
    // who holds it, for a copy of the replacement script that waits for it
    // (its own program's name, as /proc names the program it runs: see LockHolderRuns)
    const QByteArray who = LockHolderLine(QCoreApplication::applicationPid(), OwnProgramName());
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, who.constData(), size_t(who.size()), 0) != who.size())
        Log(xlink::lmtWarning, QStringLiteral("В файл %1 не записан номер процесса: %2").arg(ShownName(path), sysReason(errno)));
    m_lockFd = fd;
    return {};
}

void TUpdateEngine::ReleaseFolder()
{
    // the file stays: removing it could part two runs that opened it
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

// ---- reports ---------------------------------------------------------------

void TUpdateEngine::Log(xlink::TLogMessageType type, const QString &text)
{
    if (m_log.FileName().isEmpty())
        return; // not opened yet
    // a log file that cannot be written leaves the line on the standard error
    const platform::Status st = m_log.Active() ? m_log.Log(type, QLatin1Char('F'), EscapeControls(text))
                                               : platform::Status(platform::Error{1, QStringLiteral("cannot create %1").arg(m_log.FileName())});
    if (!st)
        qWarning("freshen: %s: %s", qPrintable(EscapeControls(st.error().text)), qPrintable(EscapeControls(text)));
}

void TUpdateEngine::notice(const QString &text)
{
    Log(xlink::lmtWarning, text);
    std::fprintf(stderr, "freshen: %s\n", EscapeControls(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

void TUpdateEngine::setStatus(TFileInfo &file, std::uint8_t status)
{
    file.Status = status;
    if (m_observer.fileStatus)
        m_observer.fileStatus(file);
    pump();
}

void TUpdateEngine::showStatus(const QString &text)
{
    if (m_observer.status)
        m_observer.status(EscapeControls(text));
}

void TUpdateEngine::progress(qint64 value, qint64 maximum)
{
    if (m_observer.progress)
        m_observer.progress(value, maximum);
}

void TUpdateEngine::reportError(const QString &text)
{
    // one log line for each line of the report, each line escaped by itself
    m_failed = true;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        Log(xlink::lmtError, line);
        line = EscapeControls(line);
    }
    if (m_observer.error)
        m_observer.error(lines.join(QLatin1Char('\n')));
}

QString TUpdateEngine::whatBecameOf(const TGroupInfo &group, const TFileInfo *named) const
{
    // every other file of the group that is not in place, and why
    QString out;
    for (const auto &f : group.Files) {
        if (f.get() == named || !f->NeedsUpdate())
            continue;
        QString why;
        switch (f->Status) {
        case fsGroupRefused: why = QStringLiteral("группа отклонена, загруженный файл ждет следующего запуска"); break;
        case fsReady: why = QStringLiteral("установка группы отменена, загруженный файл ждет следующего запуска"); break;
        case fsRecommended:
        case fsRequired: why = QStringLiteral("группа отклонена, файл не загружался"); break;
        default: why = f->Reason.isEmpty() ? UpdateStatusText(f->Status) : f->Reason; break;
        }
        out += QStringLiteral("\nФайл %1 не установлен: %2").arg(f->Path, why);
    }
    return out;
}

void TUpdateEngine::setBusy(bool checking, bool updating)
{
    m_checking = checking;
    m_updating = updating;
    if (m_observer.busyChanged)
        m_observer.busyChanged();
}

void TUpdateEngine::pump()
{
    if (m_observer.pump)
        m_observer.pump();
}

// ---- check -----------------------------------------------------------------

platform::Status TUpdateEngine::Check()
{
    if (Busy())
        return {};
    setBusy(true, false);
    m_cancelRequested = false;
    m_failed = false;
    m_http.Reopen();
    showStatus(QStringLiteral("Получение информации об обновлениях..."));
    pump();
    // the list goes; what waits for the script keeps its path and what was checked
    for (Postponed &p : m_postponed)
        p.file = nullptr;
    m_groups.Clear();
    m_verified.clear();
    m_sealed.clear();
    const QString url = QStringLiteral("http://%1:%2/softupdate/?ac=%3").arg(m_host).arg(m_port).arg(m_appCode);
    Log(xlink::lmtInfo, QStringLiteral("Проверка обновлений: %1").arg(url));
    auto answer = m_http.Get(url, kMaxListSize);
    QString error;
    if (m_cancelRequested && answer.ok()) {
        // cancelled while the answer came: end quietly
    } else if (!answer.ok()) {
        error = answer.error().text;
    } else {
        const QString firstLine = platform::fromCp1251(answer.value()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (firstLine.contains(QLatin1String("Error"))) {
            error = QStringLiteral("Ошибка сервера : %1").arg(firstLine);
        } else if (auto list = ParseUpdateList(answer.value(), m_workDir); !list) {
            error = list.error().text;
        } else if (auto targets = checkInstallTargets(list.value()); !targets) {
            error = targets.error().text;
        } else {
            m_groups = std::move(list.value());
            for (const auto &g : m_groups.Groups)
                g->Checked = g->NeedsUpdate();
            if (!m_groups.AnyNeedsUpdate())
                Log(xlink::lmtInfo, NoUpdatesText());
        }
    }
    setBusy(false, false);
    if (!error.isEmpty()) {
        m_failed = true;
        Log(xlink::lmtError, error);
        return platform::Error{1, EscapeControls(error)};
    }
    return {};
}

platform::Status TUpdateEngine::checkInstallTargets(const TGroupList &list) const
{
    const QString own[] = {kIniName, kLockName, kLogName, kScriptName};
    for (const auto &g : list.Groups)
        for (const auto &f : g->Files) {
            const QString target = inInstallation(f->Path);
            for (const QString &name : own)
                if (SamePlace(target, m_workDir + QLatin1Char('/') + name))
                    return platform::Error{1, ListErrorText(QStringLiteral("файл %1 - собственный файл программы обновления (%2), он не устанавливается")
                                                                .arg(f->Path, name))};
            if (PathIsOrIsBelow(target, m_updateDir))
                return platform::Error{1, ListErrorText(QStringLiteral("файл %1 лежит в каталоге загрузок %2").arg(f->Path, ShownName(m_updateDir)))};
            if (PathIsOrIsBelow(target, m_backupDir))
                return platform::Error{1, ListErrorText(QStringLiteral("файл %1 лежит в каталоге резервных копий %2").arg(f->Path, ShownName(m_backupDir)))};
        }
    return {};
}

bool TUpdateEngine::AnyCheckedPending() const
{
    for (const auto &g : m_groups.Groups)
        if (g->Checked && g->NeedsUpdate())
            return true;
    return false;
}

void TUpdateEngine::Cancel()
{
    if (!Busy())
        return;
    m_cancelRequested = true;
    m_http.Close();
}

// ---- update run ------------------------------------------------------------

QString TUpdateEngine::Update()
{
    if (Busy())
        return QString();
    const bool heldBefore = m_lockFd >= 0;
    if (auto st = HoldFolder(); !st) {
        showStatus(st.error().text);
        reportError(st.error().text);
        return st.error().text;
    }
    setBusy(false, true);
    m_cancelRequested = false;
    m_verified.clear();
    // the downloads of an earlier run are checked again (a group taken back moved its files)
    m_sealed.clear();
    m_revocationNoted = false;
    // A file postponed by an earlier run in this window waits for the script
    // until this run takes it again: a run after a new check downloads,
    // checks and postpones it anew (once), a run without one leaves it
    // waiting as it is.
    std::vector<Postponed> waiting;
    for (const Postponed &p : m_postponed)
        if (!takenAgain(p))
            waiting.push_back(p);
    m_postponed = std::move(waiting);
    m_selfUpdatePending = !m_postponed.empty();
    m_http.Reopen();
    pump();
    dropLeftovers();
    if (!m_requireSignature) {
        const QString text = QStringLiteral("Подписи файлов обновления не проверяются (RequireSignature=0 в файле %1)").arg(kIniName);
        Log(xlink::lmtWarning, text);
        if (m_observer.warning)
            m_observer.warning(text);
    }
    for (const auto &g : m_groups.Groups) {
        if (m_cancelRequested)
            break;
        if (!g->NeedsUpdate() || !g->Checked)
            continue;
        if (DownloadGroup(*g) && !m_cancelRequested && VerifyGroup(*g))
            InstallGroup(*g);
    }
    const QString text = statusAfterRun(m_cancelRequested, AnyCheckedPending());
    showStatus(text);
    Log(xlink::lmtInfo, text);
    if (!heldBefore)
        ReleaseFolder();
    setBusy(false, false);
    return text;
}

bool TUpdateEngine::takenAgain(const Postponed &p) const
{
    // still in the list that postponed it: this run passes it by
    if (p.file)
        return p.file->Status != fsPostponed;
    // listed anew: taken again when its group is in this run
    for (const auto &g : m_groups.Groups)
        if (g->FindByPath(p.path))
            return g->Checked && g->NeedsUpdate();
    return false;
}

void TUpdateEngine::dropLeftovers()
{
    const QString versions = m_workDir + QLatin1Char('/') + kVersionsName;
    if (QFileInfo::exists(versions)) {
        if (QFile::remove(versions))
            Log(xlink::lmtInfo, QStringLiteral("Файл %1 больше не используется и удален").arg(kVersionsName));
        else
            Log(xlink::lmtWarning, QStringLiteral("Файл %1 больше не используется, но не удален").arg(kVersionsName));
    }
    auto listed = [this](const QString &path) {
        for (const auto &g : m_groups.Groups)
            if (g->FindByPath(path))
                return true;
        return false;
    };
    // the sidecar of a listed file that has gone (a run ended between the move
    // of the file and the removal of its sidecar), in a folder of the user's own
    for (const auto &g : m_groups.Groups)
        for (const auto &f : g->Files) {
            if (listed(f->Path + QLatin1String(kSidecarSuffix)) || !PathInside(m_updateDir, f->Path))
                continue;
            auto folder = ownFolderFor(m_updateDir, f->Path, false);
            if (!folder)
                continue;
            const int dir = folder.value().fd();
            const QByteArray name = QFile::encodeName(QFileInfo(f->Path).fileName());
            const QByteArray sidecar = name + kSidecarSuffix;
            struct stat st {};
            if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                continue;
            if (::fstatat(dir, sidecar.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (::unlinkat(dir, sidecar.constData(), 0) == 0)
                Log(xlink::lmtInfo, QStringLiteral("Удален файл %1 без загруженного файла").arg(ShownName(folder.value().pathOf(QFile::decodeName(sidecar)))));
        }
}

bool TUpdateEngine::DownloadGroup(TGroupInfo &group)
{
    for (const auto &f : group.Files) {
        if (m_cancelRequested)
            break;
        if (f->Status == fsRecommended || f->Status == fsRequired || f->Status == fsLoadError || f->Status == fsGroupRefused)
            downloadFile(*f);
        // checked as soon as it and its signature are in; a refusal stops the group
        if (m_requireSignature && !checkWhenIn(group, *f))
            return false;
    }
    return true;
}

void TUpdateEngine::downloadFile(TFileInfo &file)
{
    file.Reason.clear();
    file.TransferFailed = false;
    auto targetPath = PathInside(m_updateDir, file.Path);
    if (!targetPath) {
        file.Reason = targetPath.error().text;
        Log(xlink::lmtError, file.Reason);
        setStatus(file, fsLoadError);
        return;
    }
    const QString target = targetPath.value();
    const QString sidecar = target + QLatin1String(kSidecarSuffix);
    // the folders the download goes into are the user's own: made here, or
    // refused before anything is written in them or asked of the server
    auto folder = ownFolderFor(m_updateDir, file.Path, true);
    if (!folder) {
        file.Reason = folder.error().text;
        file.TransferFailed = true;
        Log(xlink::lmtError, QStringLiteral("Загрузка %1: %2").arg(file.Path, file.Reason));
        setStatus(file, fsLoadError);
        return;
    }
    const int dir = folder.value().fd();
    const QByteArray native = QFile::encodeName(QFileInfo(target).fileName());
    auto standing = [&] {
        struct stat st {};
        return ::fstatat(dir, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const QString version = VersionToStr(file.Version);
    const QString dateText = DateTimeText(file.Date);
    QStringList side;
    bool resume = false;
    if (standing() && QFileInfo::exists(sidecar)) {
        side = ReadSidecar(sidecar);
        if (SidecarValue(side, QStringLiteral("Version")) == version &&
            SidecarValue(side, QStringLiteral("DateTime")) == dateText &&
            SidecarValue(side, QStringLiteral("CRC")) == file.CrcText()) {
            if (sealDownload(file)) {
                setStatus(file, fsReady);
                if (auto w = WriteSidecar(sidecar, side); !w)
                    Log(xlink::lmtWarning, w.error().text);
                return;
            }
            resume = true;
        } else {
            side.clear();
        }
    }
    // A download is resumed only from a partial the program left itself: a
    // regular file of the user's own with one name. Anything else at that
    // name (a file planted there, a hard link to another file, a link, a
    // FIFO) is replaced by a new file, never filled in place.
    int fd = -1;
    if (resume) {
        fd = ::openat(dir, native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !platform::checkOwnFile(st, platform::OwnFile).ok() || st.st_size >= file.Size)) {
            // a partial file as long as the listed one or longer cannot be resumed either
            ::close(fd);
            fd = -1;
        }
    }
    int openError = 0;
    if (fd < 0) {
        if (::unlinkat(dir, native.constData(), 0) != 0 && errno != ENOENT)
            openError = errno;
        else if ((fd = ::openat(dir, native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kDownloadMode)) < 0)
            openError = errno;
    }
    QFile out;
    // unbuffered: what came is on disk, whenever the program ends
    bool opened = fd >= 0 && out.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    if (fd >= 0 && !opened)
        ::close(fd);
    FileSink sink;
    sink.crc = kListCrcStart;
    if (opened && out.size() > 0) {
        // the bytes already there count in the CRC
        auto prefix = ContentOf(out.handle(), target);
        opened = prefix.ok() && prefix.value().size == out.size() && out.seek(out.size());
        sink.crc = prefix.ok() ? prefix.value().crc : kListCrcStart;
    }
    // the sidecar goes first: a download killed half way is resumed
    SetSidecarValue(side, QStringLiteral("Version"), version);
    SetSidecarValue(side, QStringLiteral("DateTime"), dateText);
    SetSidecarValue(side, QStringLiteral("CRC"), file.CrcText());
    if (opened) {
        if (auto w = WriteSidecar(sidecar, side); !w)
            Log(xlink::lmtWarning, w.error().text);
    }
    m_currentFile = &file;
    setStatus(file, fsLoading);
    const qint64 start = opened ? out.pos() : 0;
    const qint64 size = qMax<std::int32_t>(file.Size, 0);
    auto showProgress = [this, &file, size](qint64 pos) {
        if (file.Size != 0)
            showStatus(QStringLiteral("Загрузка файла %1... %2%").arg(file.Path).arg(qRound64(100.0 * double(pos) / double(file.Size))));
        progress(qMin(pos, size), size);
    };
    showProgress(start);
    pump();
    platform::Status st = opened ? platform::Status()
                                 : platform::Status(platform::Error{1, QStringLiteral("%1: %2").arg(ShownName(target), openError ? sysReason(openError) : out.errorString())});
    if (st) {
        QList<QByteArray> headers;
        if (start != 0)
            headers << QByteArray("Content-Range: bytes ") + QByteArray::number(start) + '-' + QByteArray::number(file.Size) + "/*";
        sink.file = &out;
        sink.path = target;
        sink.position = start;
        sink.limit = file.Size;
        TFileInfo *current = &file;
        sink.progress = [this, current, showProgress](qint64 pos) {
            platform::invokeHandedOff(
                this, [this, current, showProgress, pos] {
                    if (m_currentFile == current)
                        showProgress(pos);
                },
                Qt::QueuedConnection);
        };
        st = m_http.GetToFile(QStringLiteral("http://%1:%2/softupdate/?id=%3").arg(m_host).arg(m_port).arg(file.Id), headers, sink);
    }
    if (out.isOpen() && !out.flush() && st)
        st = platform::Error{1, out.errorString()};
    out.close();
    pump();
    if (standing())
        SetFileTimes(target, false, file.Date);
    qint64 got = 0;
    if (struct stat st{}; ::fstatat(dir, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        got = qint64(st.st_size);
    std::uint8_t status = fsReady;
    bool discard = false; // a whole transfer of the wrong bytes is not resumed
    if (m_cancelRequested) {
        status = fsLoadError;
        file.Reason = QStringLiteral("загрузка прервана");
    } else if (!st) {
        status = fsLoadError;
        file.TransferFailed = true;
        file.Reason = st.error().text;
        // more than listed: the bytes are not those of the listed file
        discard = sink.exceeded;
    } else if (got < file.Size && sink.closeDelimited) {
        // a body without a length ends with the connection: cut off early,
        // it looks whole, so it is kept as a partial and resumed
        status = fsLoadError;
        file.TransferFailed = true;
        file.Reason = QStringLiteral("передача оборвалась: получено %1 байт из %2").arg(got).arg(file.Size);
    } else if (got != file.Size) {
        status = fsLoadError;
        discard = true;
        file.Reason = QStringLiteral("размер %1 байт, в списке %2").arg(got).arg(file.Size);
    } else if (sink.crc != file.CRC) {
        status = fsLoadError;
        discard = true;
        file.Reason = QStringLiteral("контрольная сумма CRC-32 %1, в списке %2").arg(std::int32_t(sink.crc)).arg(file.CrcText());
    } else if (auto sealed = sealDownload(file); !sealed) {
        // the bytes whose size and CRC held, read again as they stand now
        status = fsLoadError;
        discard = true;
        file.Reason = sealed.error().text;
    }
    Log(status == fsReady ? xlink::lmtInfo : xlink::lmtWarning,
        QStringLiteral("Загрузка %1 с позиции %2%3: %4%5")
            .arg(file.Path)
            .arg(start)
            .arg(sink.restarted ? QStringLiteral(" (сервер передал файл заново)") : QString(), UpdateStatusText(status),
                 file.Reason.isEmpty() ? QString() : QStringLiteral(" (") + file.Reason + QLatin1Char(')')));
    // a download that received nothing leaves nothing behind; one that holds
    // bytes waits for the next run, unless it holds as many as the list says
    // or more (a body longer than listed, cut off): such a partial is never
    // resumed, so keeping it would only keep bytes nobody checked
    if (status != fsReady && got >= file.Size && got > 0)
        discard = true;
    if (discard || (status != fsReady && got == 0)) {
        ::unlinkat(dir, native.constData(), 0);
        ::unlinkat(dir, (native + kSidecarSuffix).constData(), 0);
        removeEmptyFolders(target);
    } else if (auto w = WriteSidecar(sidecar, side); !w) {
        Log(xlink::lmtWarning, w.error().text);
    }
    m_currentFile = nullptr;
    setStatus(file, status);
}

bool TUpdateEngine::checkWhenIn(TGroupInfo &group, TFileInfo &file)
{
    const SignedPair pair = pairOf(group, file);
    if (m_verified.count(pair.data))
        return true;
    const Place dataAt = whereBytesAre(*pair.data);
    const Place sigAt = pair.sig ? whereBytesAre(*pair.sig) : Place::none;
    // nothing of the pair is to be installed, or a part is not in yet
    if ((dataAt != Place::updates && sigAt != Place::updates) || dataAt == Place::none || (pair.sig && sigAt == Place::none))
        return true;
    // the file named is the one to be installed
    const TFileInfo &named = dataAt == Place::updates ? *pair.data : *pair.sig;
    showStatus(QStringLiteral("Проверка подписи файла %1").arg(named.Path));
    pump();
    const platform::Status st = pair.sig ? checkPairSignature(*pair.data, *pair.sig)
                                         : platform::Status(platform::Error{1, QStringLiteral("нет подписи (в списке нет файла %1.sig)").arg(pair.data->Path)});
    if (st) {
        m_verified.insert(pair.data);
        Log(xlink::lmtInfo, QStringLiteral("Подпись файла %1 верна").arg(named.Path));
        return true;
    }
    // the refused bytes leave the update folder at once
    for (TFileInfo *f : {pair.data, pair.sig})
        if (f && whereBytesAre(*f) == Place::updates) {
            removeDownload(*f);
            f->Reason = st.error().text;
            setStatus(*f, fsLoadError);
        }
    refuseGroup(group, &named, QStringLiteral("Файл %1 отклонен: %2. Файлы группы \"%3\" не установлены.").arg(named.Path, st.error().text, group.Name));
    return false;
}

platform::Status TUpdateEngine::checkPairSignature(TFileInfo &data, TFileInfo &sig)
{
    // Each file opened once in its folder, which is held to the rule before
    // anything in it is read: a download in its folder below the update
    // folder, an installed file in its folder of the installation (an
    // administrator's link followed as the install follows it). An installed
    // file is the listed one its status found current: it is read no further
    // than the list's size.
    auto open = [this](const TFileInfo &f) -> platform::Result<OpenedFile> {
        const bool downloaded = whereBytesAre(f) == Place::updates;
        if (downloaded)
            if (auto path = PathInside(m_updateDir, f.Path); !path)
                return path.error();
        auto folder = downloaded ? ownFolderFor(m_updateDir, f.Path, false) : ownFolderFor(m_workDir, f.Path, false, FolderLinks::Followed);
        if (!folder)
            return folder.error();
        auto file = OpenedFile::Open(folder.value(), QFileInfo(f.Path).fileName());
        if (file && !downloaded && file.value().Opened().size != f.Size)
            return platform::Error{1, QStringLiteral("файл %1 изменился: размер %2 байт, в списке %3")
                                          .arg(ShownName(file.value().path()))
                                          .arg(file.value().Opened().size)
                                          .arg(f.Size)};
        return file;
    };
    // the signature is checked over the downloads whose size and CRC held, and they stay as they were
    for (TFileInfo *f : {&data, &sig})
        if (whereBytesAre(*f) == Place::updates)
            if (auto st = ensureSealed(*f); !st)
                return st;
    auto dataIn = open(data);
    if (!dataIn)
        return dataIn.error();
    auto sigIn = open(sig);
    if (!sigIn)
        return platform::Error{1, QStringLiteral("подпись не читается (%1)").arg(sigIn.error().text)};
    const auto unchanged = [this](const TFileInfo &f) -> platform::Status {
        if (whereBytesAre(f) == Place::updates)
            if (auto content = checkSeal(f); !content)
                return content.error();
        return {};
    };
    QString revocationUnchecked;
    platform::Status st = CheckSoftwareSignatureFile(dataIn.value(), sigIn.value(), QFileInfo(data.Path).fileName(), m_requireSignedName,
                                                     m_trust, QDateTime::currentDateTimeUtc(), &revocationUnchecked);
    if (st)
        st = unchanged(data);
    if (st)
        st = unchanged(sig);
    if (st && !revocationUnchecked.isEmpty() && !m_revocationNoted) {
        m_revocationNoted = true;
        notice(QStringLiteral("Отзыв сертификата подписи файла %1 не проверен: в хранилище корневых сертификатов (ROOT) %2. "
                              "Файлы устанавливаются без этой проверки.")
                   .arg(data.Path, revocationUnchecked));
    }
    return st;
}

void TUpdateEngine::removeDownload(const TFileInfo &file)
{
    // only from a folder of the user's own: nothing of another's is touched
    auto folder = ownFolderFor(m_updateDir, file.Path, false);
    if (!folder)
        return;
    const QString name = QFileInfo(file.Path).fileName();
    for (const QString &n : {name, name + QLatin1String(kSidecarSuffix)})
        if (::unlinkat(folder.value().fd(), QFile::encodeName(n).constData(), 0) != 0 && errno != ENOENT)
            Log(xlink::lmtError, QStringLiteral("Не могу удалить файл %1").arg(ShownName(folder.value().pathOf(n))));
}

void TUpdateEngine::removeEmptyFolders(const QString &file)
{
    const QString top = QDir::cleanPath(m_updateDir);
    for (QString dir = QFileInfo(file).absolutePath(); dir.startsWith(top + QLatin1Char('/')); dir = QFileInfo(dir).absolutePath())
        if (!QDir().rmdir(dir))
            break;
}

QString TUpdateEngine::inInstallation(const QString &listedPath) const
{
    return m_workDir + QLatin1Char('/') + listedPath;
}

platform::Result<OpenedFolder> TUpdateEngine::ownFolderFor(const QString &top, const QString &listedPath, bool make, FolderLinks links) const
{
    // the top folder (the installation, the update or the backup folder)
    // was held to the start-up rule; those below it are taken one by one,
    // none of them through a link
    auto root = OpenedFolder::Open(top);
    if (!root)
        return root.error();
    const qsizetype slash = listedPath.lastIndexOf(QLatin1Char('/'));
    return root.value().OwnBelow(slash < 0 ? QString() : listedPath.left(slash), make, links);
}

platform::Status TUpdateEngine::sealDownload(TFileInfo &file)
{
    auto folder = ownFolderFor(m_updateDir, file.Path, false);
    if (!folder)
        return folder.error();
    const QString name = QFileInfo(file.Path).fileName();
    auto opened = OpenedFile::Open(folder.value(), name);
    if (!opened)
        return opened.error();
    const QString path = folder.value().pathOf(name);
    auto before = opened.value().Identity();
    if (!before)
        return before.error();
    // a download is a file the program made itself: of the user's own, with one name
    if (const auto own = before.value().OwnCheck(); !own.ok())
        return platform::Error{1, QStringLiteral("%1: файл не загружен этой программой: %2").arg(ShownName(path), platform::notOwnFileText(own))};
    if (before.value().size != file.Size)
        return platform::Error{1, QStringLiteral("размер %1 байт, в списке %2").arg(before.value().size).arg(file.Size)};
    auto content = opened.value().Content();
    if (!content)
        return content.error();
    if (content.value().crc != file.CRC)
        return platform::Error{1, QStringLiteral("контрольная сумма CRC-32 %1, в списке %2").arg(std::int32_t(content.value().crc)).arg(file.CrcText())};
    // the CRC is of these bytes only when nothing wrote them meanwhile; the
    // file sealed is the one read, and each later look (checkSeal) opens the
    // name anew and takes only this file there
    const auto after = opened.value().Identity();
    if (!after || !(after.value() == before.value()) || content.value().size != file.Size)
        return platform::Error{1, QStringLiteral("файл изменился во время проверки")};
    m_sealed[&file] = {before.value(), content.value()};
    return {};
}

platform::Status TUpdateEngine::ensureSealed(TFileInfo &file)
{
    if (m_sealed.count(&file))
        return {};
    if (auto path = PathInside(m_updateDir, file.Path); !path)
        return path.error();
    return sealDownload(file);
}

platform::Result<TUpdateEngine::CheckedDownload> TUpdateEngine::checkSeal(const TFileInfo &file) const
{
    // the file as it stands and what it holds now: a write through a mapping
    // made before the checks changes neither its inode nor its times. It is
    // opened once, in its folder held open: the owner and mode it gets are
    // given through the same descriptor, and it is moved from that folder,
    // whatever is renamed into its place or the folder's meanwhile.
    const platform::Error changed{1, QStringLiteral("загруженный файл изменился после проверки")};
    const auto sealed = m_sealed.find(&file);
    if (sealed == m_sealed.end())
        return changed;
    auto folder = ownFolderFor(m_updateDir, file.Path, false);
    if (!folder)
        return folder.error();
    auto opened = OpenedFile::Open(folder.value(), QFileInfo(file.Path).fileName());
    if (!opened)
        return changed;
    const auto now = opened.value().Identity();
    if (!now || !(now.value() == sealed->second.identity))
        return changed;
    const auto content = opened.value().Content();
    if (!content || content.value().size != file.Size || content.value().crc != file.CRC || !(content.value() == sealed->second.content))
        return changed;
    return CheckedDownload{std::move(folder).value(), std::move(opened).value(), content.value()};
}

bool TUpdateEngine::VerifyGroup(TGroupInfo &group)
{
    // the group goes in whole: every file it lacks stops it
    for (const auto &f : group.Files) {
        if (!f->NeedsUpdate() || f->Status == fsReady || f->Status == fsInstallError || f->Status == fsPostponed)
            continue;
        const QString reason = f->Reason.isEmpty() ? UpdateStatusText(f->Status) : f->Reason;
        refuseGroup(group, f.get(), QStringLiteral("Файл %1 %2: %3. Файлы группы \"%4\" не установлены.").arg(f->Path, f->TransferFailed ? QStringLiteral("не загружен") : QStringLiteral("отклонен"), reason, group.Name));
        return false;
    }
    // what goes in is what was downloaded whole: the size and CRC of the list, checked again for a download of an earlier run
    for (const auto &f : group.Files) {
        if (whereBytesAre(*f) != Place::updates)
            continue;
        if (auto st = ensureSealed(*f); !st) {
            removeDownload(*f);
            f->Reason = st.error().text;
            setStatus(*f, fsLoadError);
            refuseGroup(group, f.get(), QStringLiteral("Файл %1 отклонен: %2. Файлы группы \"%3\" не установлены.").arg(f->Path, f->Reason, group.Name));
            return false;
        }
    }
    if (!m_requireSignature)
        return true;
    // nothing goes in that was not checked: a signature with the file it signs, the file with its signature
    for (const auto &f : group.Files) {
        if (whereBytesAre(*f) != Place::updates)
            continue;
        if (!checkWhenIn(group, *f))
            return false;
        if (!m_verified.count(pairOf(group, *f).data)) {
            f->Reason = QStringLiteral("подпись не проверена");
            refuseGroup(group, f.get(), QStringLiteral("Файл %1 отклонен: %2. Файлы группы \"%3\" не установлены.").arg(f->Path, f->Reason, group.Name));
            return false;
        }
    }
    return true;
}

void TUpdateEngine::refuseGroup(TGroupInfo &group, const TFileInfo *named, const QString &text)
{
    // the group's downloads that were fine wait for the next run
    for (const auto &f : group.Files)
        if (f->Status == fsReady || f->Status == fsInstallError)
            setStatus(*f, fsGroupRefused);
    reportError(text + whatBecameOf(group, named));
}

namespace {

// Whether a file stands at the name in the folder that is kept when it is
// replaced: a regular file, or a symbolic link (kept as the link it is).
bool standsAt(const OpenedFolder &folder, const QString &name)
{
    struct stat st {};
    return ::fstatat(folder.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool toInstall(const TFileInfo &f)
{
    return f.Status == fsReady || f.Status == fsInstallError;
}

// The group's files to be installed, in list order, but each signature of a
// file that is installed too right after that file: a signature follows its
// file, also into the script when the file has to wait for it.
std::vector<TFileInfo *> installOrder(const TGroupInfo &group)
{
    std::vector<TFileInfo *> order;
    std::set<const TFileInfo *> placed;
    auto place = [&](TFileInfo *f) {
        if (placed.insert(f).second)
            order.push_back(f);
    };
    for (const auto &f : group.Files) {
        if (!toInstall(*f))
            continue;
        const SignedPair pair = pairOf(group, *f);
        if (pair.sig == f.get() && pair.data != f.get() && toInstall(*pair.data))
            continue; // placed after its file
        place(f.get());
        if (pair.data == f.get() && pair.sig && toInstall(*pair.sig))
            place(pair.sig);
    }
    // a signature of a signature follows too
    for (const auto &f : group.Files)
        if (toInstall(*f))
            place(f.get());
    return order;
}

} // namespace

void TUpdateEngine::InstallGroup(TGroupInfo &group)
{
    showStatus(QStringLiteral("Установка файлов группы \"%1\"").arg(group.Name));
    const qint64 last = qMax<qint64>(0, qint64(group.Files.size()) - 1);
    qint64 step = 0;
    progress(0, last);
    pump();
    // Every file moves between folders held open: its download's folder and
    // its backup's, each of the user's own, and its target's in the
    // installation. What is moved, copied or taken back is named relative to
    // them, never found again by a path.
    struct Moved {
        TFileInfo *file;
        OpenedFolder from, to;              // the download's folder, the target's
        std::optional<OpenedFolder> backup; // the old file's copy, when there was one
        QString name;
    };
    std::vector<Moved> moved;
    const size_t postponedBefore = m_postponed.size();
    QString failure;
    TFileInfo *failed = nullptr;
    bool changed = false; // the failed file is not the one that was checked
    // the old file at name in to, copied into the backup folder
    auto keepOld = [this](const TFileInfo &f, const OpenedFolder &to, const QString &name) -> platform::Result<OpenedFolder> {
        auto backup = ownFolderFor(m_backupDir, f.Path, true);
        if (!backup)
            return platform::Error{1, QStringLiteral("резервная копия не сделана: %1").arg(backup.error().text)};
        if (auto st = CopyFileReplace(to, name, backup.value(), name); !st)
            return platform::Error{1, QStringLiteral("резервная копия не сделана: %1").arg(st.error().text)};
        return std::move(backup).value();
    };
    for (TFileInfo *f : installOrder(group)) {
        if (m_cancelRequested)
            break;
        progress(++step, last);
        pump();
        if (m_installPauseMs > 0) {
            QEventLoop pause;
            QTimer::singleShot(m_installPauseMs, &pause, &QEventLoop::quit);
            pause.exec();
        }
        auto source = PathInside(m_updateDir, f->Path);
        auto backupPath = PathInside(m_backupDir, f->Path);
        if (!source || !backupPath) {
            failed = f;
            failure = (!source ? source.error() : backupPath.error()).text;
            break;
        }
        // the path in the installation as the script names it; what it
        // leads to is held by the walk below, not by its text
        const QString target = inInstallation(f->Path);
        const QString name = QFileInfo(target).fileName();
        const QString sidecar = source.value() + QLatin1String(kSidecarSuffix);
        // the folder it goes into is opened level by level from the
        // installation's own, each of the user's own (made here, or refused
        // by name before anything is copied from it, made or moved in it),
        // a link there only as the administrator's (see OwnBelow); all that
        // is done there is done relative to it
        auto to = ownFolderFor(m_workDir, f->Path, true, FolderLinks::Followed);
        if (!to) {
            failed = f;
            failure = to.error().text;
            break;
        }
        if (m_targetChecked)
            m_targetChecked(f->Path);
        // the signature of a file that waits for the script waits with it
        const SignedPair pair = pairOf(group, *f);
        if (pair.sig == f && pair.data != f && pair.data->Status == fsPostponed) {
            auto checked = checkSeal(*f);
            if (!checked) {
                failed = f;
                failure = checked.error().text;
                changed = true;
                break;
            }
            // the signature it replaces is kept as every replaced file is,
            // and the new one waits with the owner and mode it is to have
            if (standsAt(to.value(), name)) {
                if (auto kept = keepOld(*f, to.value(), name); !kept) {
                    failed = f;
                    failure = kept.error().text;
                    break;
                }
            }
            if (auto given = CarryFileMode(checked.value().file.fd(), to.value(), name); !given) {
                ReclaimDownload(checked.value().file.fd());
                failed = f;
                failure = given.error().text;
                break;
            }
            QFile::remove(sidecar);
            m_postponed.push_back({{f->Path, source.value(), target, true, checked.value().content}, f});
            // the script moves it only with the owner and mode given to it now
            NoteOwnerAndMode(m_postponed.back(), checked.value().file.fd());
            f->Reason = QStringLiteral("ждет замены файла %1").arg(pair.data->Path);
            Log(xlink::lmtWarning, QStringLiteral("Установка %1 отложена до выхода вместе с файлом %2").arg(f->Path, pair.data->Path));
            setStatus(*f, fsPostponed);
            continue;
        }
        std::optional<OpenedFolder> backup;
        if (standsAt(to.value(), name)) {
            // the old file is kept: without its copy the group could not be taken back
            auto kept = keepOld(*f, to.value(), name);
            if (!kept) {
                failed = f;
                failure = kept.error().text;
                break;
            }
            backup = std::move(kept).value();
        }
        // what goes in is the file whose size, CRC and signature were checked,
        // read again right before its move, from the folder it was read in
        auto checked = checkSeal(*f);
        if (!checked) {
            failed = f;
            failure = checked.error().text;
            changed = true;
            break;
        }
        const int fd = checked.value().file.fd();
        if (auto given = CarryFileMode(fd, to.value(), name); !given) {
            // what the old file's ACL gave could not be given: it does not go in
            ReclaimDownload(fd);
            failed = f;
            failure = given.error().text;
            break;
        }
        const platform::Status st = MoveFileReplace(checked.value().folder, name, to.value(), name, fd);
        if (st) {
            // the sidecar goes with its file: a run killed here leaves none behind
            QFile::remove(sidecar);
            moved.push_back({f, std::move(checked.value().folder), std::move(to).value(), std::move(backup), name});
            Log(xlink::lmtInfo, QStringLiteral("Установлен %1").arg(f->Path));
            setStatus(*f, fsInstalled);
            continue;
        }
        if (QFileInfo(f->Path).fileName().compare(m_ownName, Qt::CaseInsensitive) == 0) {
            QFile::remove(sidecar);
            m_postponed.push_back({{f->Path, source.value(), target, false, checked.value().content}, f});
            // the script moves it only with the owner and mode given to it now
            NoteOwnerAndMode(m_postponed.back(), checked.value().file.fd());
            f->Reason = st.error().text;
            Log(xlink::lmtWarning, QStringLiteral("Установка %1 отложена до выхода: %2").arg(f->Path, st.error().text));
            setStatus(*f, fsPostponed);
            continue;
        }
        // back in the update folder as the download it was
        ReclaimDownload(fd);
        failed = f;
        failure = st.error().text;
        break;
    }
    if (!failed && !m_cancelRequested) {
        if (m_postponed.size() > postponedBefore)
            m_selfUpdatePending = true;
        return;
    }
    // take the group back: the new files return to the update folder with their sidecars, the old ones to their places
    auto keepForNextRun = [this](const TFileInfo &f, const QString &source) {
        if (auto w = WriteSidecar(source + QLatin1String(kSidecarSuffix), sidecarFor(f)); !w)
            Log(xlink::lmtWarning, w.error().text);
    };
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        if (auto st = MoveFileReplace(it->to, it->name, it->from, it->name); !st) {
            Log(xlink::lmtError, QStringLiteral("Файл %1 не возвращен в каталог обновлений: %2").arg(it->file->Path, st.error().text));
        } else {
            // in its folder of the user's own, held open: the file at its name is the one moved back
            ReclaimDownload(it->from, it->name);
            keepForNextRun(*it->file, it->from.pathOf(it->name));
        }
        if (it->backup) {
            if (auto st = CopyFileReplace(*it->backup, it->name, it->to, it->name); !st)
                Log(xlink::lmtError, QStringLiteral("Файл %1 не восстановлен из резервной копии: %2").arg(it->file->Path, st.error().text));
        }
        Log(xlink::lmtInfo, QStringLiteral("Установка %1 отменена").arg(it->file->Path));
        setStatus(*it->file, fsReady);
    }
    for (size_t i = postponedBefore; i < m_postponed.size(); ++i) {
        ReclaimDownload(m_postponed[i].source);
        keepForNextRun(*m_postponed[i].file, m_postponed[i].source);
        setStatus(*m_postponed[i].file, fsReady);
    }
    m_postponed.resize(postponedBefore);
    if (changed) {
        // bytes nobody checked are not kept for the next run
        removeDownload(*failed);
        failed->Reason = failure;
        setStatus(*failed, fsLoadError);
        reportError(QStringLiteral("Файл %1 не установлен: %2. Файлы группы \"%3\" не установлены.").arg(failed->Path, failure, group.Name) +
                    whatBecameOf(group, failed));
    } else if (failed) {
        failed->Reason = failure;
        setStatus(*failed, fsInstallError);
        reportError(QStringLiteral("Файл %1 не установлен: %2. Файлы группы \"%3\" не установлены.").arg(failed->Path, failure, group.Name) +
                    whatBecameOf(group, failed));
    } else {
        Log(xlink::lmtWarning, QStringLiteral("Установка группы \"%1\" прервана, прежние файлы восстановлены").arg(group.Name));
    }
}

// ---- exit ------------------------------------------------------------------

void TUpdateEngine::Finish(const QString &runOnExit)
{
    if (m_finished)
        return;
    m_finished = true;
    m_groups.Clear();
    if (m_selfUpdatePending)
        SelfUpdate();
    if (!runOnExit.isEmpty()) {
        Log(xlink::lmtInfo, QStringLiteral("Запуск: %1").arg(runOnExit));
        if (!RunCommand(runOnExit, m_workDir, false))
            Log(xlink::lmtError, QStringLiteral("Команда не запущена: %1").arg(runOnExit));
    }
}

void TUpdateEngine::SelfUpdate()
{
    // The script moves each waiting file in its place once the program has
    // ended (see MoveScriptText); it appends its results to the log itself.
    const std::vector<ScriptMove> moves(m_postponed.begin(), m_postponed.end());
    QStringList names;
    for (const Postponed &p : m_postponed)
        if (!p.follows)
            names << p.path;
    const QByteArray script = MoveScriptText(moves, QCoreApplication::applicationPid(), kScriptAttempts);
    const QString name = EscapeControls(names.join(QStringLiteral(", ")));
    const QString path = m_workDir + QLatin1Char('/') + kScriptName;
    if (auto st = platform::writeFileReplacing(path, script, QStringLiteral("%1: %2"), kScriptMode); !st) {
        reportError(QStringLiteral("Файл %1 не будет заменен: %2").arg(name, st.error().text));
        return;
    }
    Log(xlink::lmtInfo, QStringLiteral("Запуск %1: замена файла %2 после выхода программы").arg(kScriptName, name));
    if (!RunCommand(QStringLiteral("/bin/sh ./") + kScriptName, m_workDir, false))
        reportError(QStringLiteral("Файл %1 не будет заменен: не могу запустить %2").arg(name, kScriptName));
}

void TUpdateEngine::SetProcessStarter(ProcessStarter s)
{
    starter() = std::move(s);
}

bool TUpdateEngine::RunCommand(const QString &commandLine, const QString &dir, bool wait)
{
    if (commandLine.isEmpty())
        return false;
    if (starter())
        return starter()(commandLine, dir, wait);
    const QStringList args{QStringLiteral("-c"), commandLine};
    if (!wait)
        return QProcess::startDetached(QStringLiteral("/bin/sh"), args, dir);
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("/bin/sh"), args);
    if (!p.waitForStarted())
        return false;
    p.waitForFinished(-1);
    return true;
}

// ---- the unattended run ----------------------------------------------------

int RunUnattended(const TCommandLine &commandLine, const QString &workDir)
{
    // a report of several lines (a refused group names each of its files) gives one line each
    auto say = [](const QString &text) {
        for (const QString &line : text.split(QLatin1Char('\n')))
            std::fprintf(stderr, "freshen: %s\n", EscapeControls(line).toLocal8Bit().constData());
        std::fflush(stderr);
    };
    TUpdateEngine engine(workDir);
    TUpdateEngine::Observer o;
    o.error = say;
    o.warning = say;
    engine.SetObserver(o);
    engine.SetInstallPause(0);
    int rc = 0;
    const QString iniPath = QDir(workDir).absoluteFilePath(kIniName);
    if (!QFileInfo::exists(iniPath)) {
        say(QStringLiteral("Не найден файл конфигурации %1").arg(kIniName));
        rc = 1;
    } else if (auto usable = TUpdateEngine::CheckSettingsFile(iniPath); !usable) {
        say(usable.error().text);
        rc = 1;
    } else {
        platform::IniFile ini(iniPath);
        platform::Status st = engine.ReadAppCode(ini);
        if (st) {
            // a failure here leaves the password readable, but the run goes on
            if (auto mode = TUpdateEngine::ProtectSettingsFile(iniPath); !mode) {
                engine.Log(xlink::lmtWarning, mode.error().text);
                say(mode.error().text);
            }
            st = engine.Configure(ini);
        }
        // the whole run holds the folder
        if (st)
            st = engine.HoldFolder();
        if (!st)
            engine.Log(xlink::lmtError, st.error().text);
        // the check logs its own error
        if (st)
            st = engine.Check();
        if (!st) {
            say(st.error().text);
            rc = 1;
        } else if (engine.Groups().AnyNeedsUpdate()) {
            const QString text = engine.Update();
            // the own program file that could not be replaced now
            for (const auto &g : engine.Groups().Groups)
                for (const auto &f : g->Files)
                    if (f->Status == fsPostponed) {
                        const QString line = QStringLiteral("Файл %1 не установлен: %2. Его замену после выхода программы попробует %3, итог будет записан в %4")
                                                 .arg(f->Path, f->Reason, kScriptName, kLogName);
                        engine.Log(xlink::lmtError, line);
                        say(line);
                        rc = 1;
                    }
            if (text != AllInstalledText())
                say(text);
            if (engine.Failed())
                rc = 1;
        }
    }
    engine.Finish(commandLine.RunOnExit);
    // the replacement script could not be written or started
    if (engine.Failed())
        rc = 1;
    return rc;
}

} // namespace freshen
