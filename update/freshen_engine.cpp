#include "update/freshen_engine.h"

#include "link/pki/pki_trust.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "platform/whole_file.h"
#include "platform/files/RepUtils.h"
#include "update/file_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <map>

namespace freshen {

namespace {

const QString kIniName = QStringLiteral("freshen.ini");
const QString kScriptName = QStringLiteral("movefile.sh");
// The versions of the files installed from the list, "path=a.b.c.d" per line.
const QString kVersionsName = QStringLiteral("freshen.versions");
const QString kOptions = QStringLiteral("Options");
constexpr qint64 kMaxListSize = 16 * 1024 * 1024;
constexpr int kScriptAttempts = 30;
constexpr char kSidecarSuffix[] = ".cfg";

TUpdateEngine::ProcessStarter &starter()
{
    static TUpdateEngine::ProcessStarter s;
    return s;
}

QString shellQuote(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

bool isSignatureOf(const TGroupInfo &group, const TFileInfo &file)
{
    return file.Path.endsWith(QLatin1String(".sig")) && group.FindByPath(file.Path.chopped(4));
}

bool older(const TFileVersion &a, const TFileVersion &b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The recorded versions of installed files, by path.
std::map<QString, TFileVersion> readVersions(const QString &path)
{
    std::map<QString, TFileVersion> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        if (auto v = ParseVersion(line.mid(eq + 1)); v && v.value() != TFileVersion{})
            out[line.left(eq)] = v.value();
    }
    return out;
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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxSidecarSize)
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
    return platform::writeFileWhole(path, lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
}

QString AllInstalledText()
{
    return QStringLiteral("Все обновления установлены успешно");
}

TUpdateEngine::TUpdateEngine(QString workDir, QObject *parent)
    : QObject(parent), m_workDir(QDir(workDir).absolutePath()), m_ownName(OwnProgramName())
{
}

TUpdateEngine::~TUpdateEngine() = default;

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
    m_log.SetFileName(m_workDir + QStringLiteral("/freshen.log"));
    m_log.SetActive(true);
    m_log.SetDaysToStore(30);
    m_appCode = ini.readInteger(kOptions, QStringLiteral("AppCode"), 0);
    if (m_appCode == 0)
        return platform::Error{1, QStringLiteral("Файл конфигурации %1 не содержит настроек для программы обновления").arg(ini.fileName())};
    return {};
}

platform::Status TUpdateEngine::Configure(const platform::IniFile &ini)
{
    m_updateDir = folderSetting(ini, QStringLiteral("UpdateDir"), QStringLiteral("Updates"));
    m_backupDir = folderSetting(ini, QStringLiteral("BackupDir"), QStringLiteral("Backup"));
    for (const QString &dir : {m_updateDir, m_backupDir})
        if (!QDir().mkpath(dir))
            return platform::Error{1, QStringLiteral("Не могу создать каталог %1").arg(dir)};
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

// ---- reports ---------------------------------------------------------------

void TUpdateEngine::Log(xlink::TLogMessageType type, const QString &text)
{
    if (!m_log.Active())
        return;
    // a log file that cannot be written leaves the line on the standard error
    if (const auto st = m_log.Log(type, QLatin1Char('F'), text); !st)
        qWarning("freshen: %s: %s", qPrintable(st.error().text), qPrintable(text));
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
        m_observer.status(text);
}

void TUpdateEngine::progress(qint64 value, qint64 maximum)
{
    if (m_observer.progress)
        m_observer.progress(value, maximum);
}

void TUpdateEngine::reportError(const QString &text)
{
    m_failed = true;
    Log(xlink::lmtError, text);
    if (m_observer.error)
        m_observer.error(text);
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
    m_groups.Clear();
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
        } else {
            m_groups = std::move(list.value());
            for (const auto &g : m_groups.Groups)
                g->Checked = g->NeedsUpdate();
        }
    }
    setBusy(false, false);
    if (!error.isEmpty()) {
        m_failed = true;
        Log(xlink::lmtError, error);
        return platform::Error{1, error};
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
    setBusy(false, true);
    m_cancelRequested = false;
    m_http.Reopen();
    pump();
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
        // a listed version older than the installed one is not even fetched
        if (!checkGroupVersions(*g))
            continue;
        DownloadGroup(*g);
        if (!m_cancelRequested && VerifyGroup(*g))
            InstallGroup(*g);
    }
    const QString text = statusAfterRun(m_cancelRequested, AnyCheckedPending());
    showStatus(text);
    Log(xlink::lmtInfo, text);
    setBusy(false, false);
    return text;
}

bool TUpdateEngine::checkGroupVersions(TGroupInfo &group)
{
    for (const auto &f : group.Files) {
        if (!f->NeedsUpdate() || f->Status == fsPostponed)
            continue;
        if (auto st = checkVersion(*f); !st) {
            f->Reason = st.error().text;
            refuseGroup(group, QStringLiteral("Файл %1 отклонен: %2. Файлы группы \"%3\" не установлены.").arg(f->Path, st.error().text, group.Name));
            return false;
        }
    }
    return true;
}

void TUpdateEngine::DownloadGroup(TGroupInfo &group)
{
    for (const auto &f : group.Files) {
        if (m_cancelRequested)
            break;
        if (f->Status == fsRecommended || f->Status == fsRequired || f->Status == fsLoadError)
            downloadFile(*f);
    }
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
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString version = VersionToStr(file.Version);
    const QString dateText = DateTimeText(file.Date);
    QStringList side;
    bool resume = false;
    if (QFileInfo::exists(target) && QFileInfo::exists(sidecar)) {
        side = ReadSidecar(sidecar);
        if (SidecarValue(side, QStringLiteral("Version")) == version &&
            SidecarValue(side, QStringLiteral("DateTime")) == dateText &&
            SidecarValue(side, QStringLiteral("CRC")) == file.CrcText()) {
            if (reportfiles::GetFileSizeByName(target) == file.Size && FileListCrc(target).valueOr(~file.CRC) == file.CRC) {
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
    QFile out(target);
    // unbuffered: what came is on disk, whenever the program ends
    bool opened = resume ? out.open(QIODevice::ReadWrite | QIODevice::Unbuffered)
                         : out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    // a partial file as long as the listed one or longer cannot be resumed
    if (opened && resume && out.size() >= file.Size)
        opened = out.resize(0);
    FileSink sink;
    sink.crc = kListCrcStart;
    if (opened && out.size() > 0) {
        // the bytes already there count in the CRC
        auto prefix = FileListCrc(target);
        opened = prefix.ok() && out.seek(out.size());
        sink.crc = prefix.valueOr(kListCrcStart);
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
    platform::Status st = opened ? platform::Status() : platform::Status(platform::Error{1, out.errorString()});
    if (st) {
        QList<QByteArray> headers;
        if (start != 0)
            headers << QByteArray("Content-Range: bytes ") + QByteArray::number(start) + '-' + QByteArray::number(file.Size) + "/*";
        sink.file = &out;
        sink.position = start;
        sink.limit = file.Size;
        TFileInfo *current = &file;
        sink.progress = [this, current, showProgress](qint64 pos) {
            QMetaObject::invokeMethod(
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
    if (QFileInfo::exists(target))
        SetFileTimes(target, false, file.Date);
    const qint64 got = QFileInfo(target).size();
    std::uint8_t status = fsReady;
    bool discard = false; // a whole transfer of the wrong bytes is not resumed
    if (m_cancelRequested) {
        status = fsLoadError;
        file.Reason = QStringLiteral("загрузка прервана");
    } else if (!st) {
        status = fsLoadError;
        file.TransferFailed = true;
        file.Reason = st.error().text;
    } else if (got != file.Size) {
        status = fsLoadError;
        discard = true;
        file.Reason = QStringLiteral("размер %1 байт, в списке %2").arg(got).arg(file.Size);
    } else if (sink.crc != file.CRC) {
        status = fsLoadError;
        discard = true;
        file.Reason = QStringLiteral("контрольная сумма CRC-32 %1, в списке %2").arg(std::int32_t(sink.crc)).arg(file.CrcText());
    }
    Log(status == fsReady ? xlink::lmtInfo : xlink::lmtWarning,
        QStringLiteral("Загрузка %1 с позиции %2%3: %4%5")
            .arg(file.Path)
            .arg(start)
            .arg(sink.restarted ? QStringLiteral(" (сервер передал файл заново)") : QString(), UpdateStatusText(status),
                 file.Reason.isEmpty() ? QString() : QStringLiteral(" (") + file.Reason + QLatin1Char(')')));
    if (discard) {
        QFile::remove(target);
        QFile::remove(sidecar);
    } else if (auto w = WriteSidecar(sidecar, side); !w) {
        Log(xlink::lmtWarning, w.error().text);
    }
    m_currentFile = nullptr;
    setStatus(file, status);
}

platform::Status TUpdateEngine::checkVersion(const TFileInfo &file) const
{
    auto target = PathInside(m_workDir, file.Path);
    if (!target || !QFileInfo(target.value()).isFile())
        return {};
    TFileVersion installed{};
    if (const auto recorded = readVersions(m_workDir + QLatin1Char('/') + kVersionsName); recorded.count(file.Path))
        installed = recorded.at(file.Path);
    if (const std::optional<TFileVersion> resource = FileVersions().Read(target.value()); resource && older(installed, *resource))
        installed = *resource;
    if (installed != TFileVersion{} && older(file.Version, installed)) {
        const QString listed = VersionToStr(file.Version);
        return platform::Error{1, QStringLiteral("версия %1 в списке старше установленной %2")
                                      .arg(listed.isEmpty() ? QStringLiteral("0.0.0.0") : listed, VersionToStr(installed))};
    }
    return {};
}

platform::Status TUpdateEngine::checkFileSignature(const TGroupInfo &group, const TFileInfo &file)
{
    const TFileInfo *sig = group.FindByPath(file.Path + QStringLiteral(".sig"));
    if (!sig)
        return platform::Error{1, QStringLiteral("нет подписи (в списке нет файла %1.sig)").arg(file.Path)};
    QString sigPath;
    if (sig->Status == fsReady || sig->Status == fsInstallError) {
        auto p = PathInside(m_updateDir, sig->Path);
        if (!p)
            return p.error();
        sigPath = p.value();
    } else if (sig->Status == fsCurrent || sig->Status == fsInstalled) {
        auto p = PathInside(m_workDir, sig->Path);
        if (!p)
            return p.error();
        sigPath = p.value();
    } else {
        return platform::Error{1, QStringLiteral("подпись %1 не загружена").arg(sig->Path)};
    }
    auto dataPath = PathInside(m_updateDir, file.Path);
    if (!dataPath)
        return dataPath.error();
    return CheckSoftwareSignatureFile(dataPath.value(), sigPath, QFileInfo(file.Path).fileName(), m_requireSignedName, m_trust,
                                      QDateTime::currentDateTimeUtc());
}

bool TUpdateEngine::VerifyGroup(TGroupInfo &group)
{
    // the group goes in whole: every file it lacks stops it
    for (const auto &f : group.Files) {
        if (!f->NeedsUpdate() || f->Status == fsReady || f->Status == fsInstallError || f->Status == fsPostponed)
            continue;
        const QString reason = f->Reason.isEmpty() ? UpdateStatusText(f->Status) : f->Reason;
        refuseGroup(group, QStringLiteral("Файл %1 %2: %3. Файлы группы \"%4\" не установлены.")
                               .arg(f->Path, f->TransferFailed ? QStringLiteral("не загружен") : QStringLiteral("отклонен"), reason, group.Name));
        return false;
    }
    if (!m_requireSignature)
        return true;
    for (const auto &f : group.Files) {
        if (f->Status != fsReady && f->Status != fsInstallError)
            continue;
        if (isSignatureOf(group, *f))
            continue;
        showStatus(QStringLiteral("Проверка подписи файла %1").arg(f->Path));
        pump();
        if (auto st = checkFileSignature(group, *f); !st) {
            f->Reason = st.error().text;
            refuseGroup(group, QStringLiteral("Файл %1 отклонен: %2. Файлы группы \"%3\" не установлены.").arg(f->Path, st.error().text, group.Name));
            return false;
        }
        Log(xlink::lmtInfo, QStringLiteral("Подпись файла %1 верна").arg(f->Path));
    }
    return true;
}

void TUpdateEngine::refuseGroup(TGroupInfo &group, const QString &text)
{
    for (const auto &f : group.Files)
        if (f->Status == fsReady || f->Status == fsInstallError)
            setStatus(*f, fsLoadError);
    reportError(text);
}

void TUpdateEngine::InstallGroup(TGroupInfo &group)
{
    showStatus(QStringLiteral("Установка файлов группы \"%1\"").arg(group.Name));
    const qint64 last = qMax<qint64>(0, qint64(group.Files.size()) - 1);
    qint64 step = 0;
    progress(0, last);
    pump();
    struct Moved {
        TFileInfo *file;
        QString source, target, backup;
        bool hadOld;
    };
    std::vector<Moved> moved;
    std::vector<TFileInfo *> postponed;
    QString failure;
    TFileInfo *failed = nullptr;
    for (const auto &f : group.Files) {
        if (m_cancelRequested)
            break;
        if (f->Status != fsReady && f->Status != fsInstallError)
            continue;
        progress(++step, last);
        pump();
        if (m_installPauseMs > 0) {
            QEventLoop pause;
            QTimer::singleShot(m_installPauseMs, &pause, &QEventLoop::quit);
            pause.exec();
        }
        auto source = PathInside(m_updateDir, f->Path);
        auto target = PathInside(m_workDir, f->Path);
        auto backup = PathInside(m_backupDir, f->Path);
        if (!source || !target || !backup) {
            failed = f.get();
            failure = (!source ? source.error() : !target ? target.error()
                                                          : backup.error())
                          .text;
            break;
        }
        const bool hadOld = QFileInfo(target.value()).isFile();
        if (hadOld) {
            // the old file is kept: without its copy the group could not be taken back
            QDir().mkpath(QFileInfo(backup.value()).absolutePath());
            if (auto st = CopyFileReplace(target.value(), backup.value()); !st) {
                failed = f.get();
                failure = QStringLiteral("резервная копия не сделана: %1").arg(st.error().text);
                break;
            }
        }
        QDir().mkpath(QFileInfo(target.value()).absolutePath());
        CarryFileMode(source.value(), target.value());
        const platform::Status st = MoveFileReplace(source.value(), target.value());
        if (st) {
            moved.push_back({f.get(), source.value(), target.value(), backup.value(), hadOld});
            setStatus(*f, fsInstalled);
            continue;
        }
        if (QFileInfo(f->Path).fileName().compare(m_ownName, Qt::CaseInsensitive) == 0) {
            m_postponedSource = source.value();
            m_postponedTarget = target.value();
            postponed.push_back(f.get());
            Log(xlink::lmtWarning, QStringLiteral("Установка %1 отложена до выхода: %2").arg(f->Path, st.error().text));
            setStatus(*f, fsPostponed);
            continue;
        }
        failed = f.get();
        failure = st.error().text;
        break;
    }
    if (!failed && !m_cancelRequested) {
        for (const Moved &m : moved) {
            QFile::remove(m.source + QLatin1String(kSidecarSuffix));
            Log(xlink::lmtInfo, QStringLiteral("Установлен %1").arg(m.file->Path));
        }
        if (!postponed.empty()) {
            QFile::remove(m_postponedSource + QLatin1String(kSidecarSuffix));
            m_selfUpdatePending = true;
        }
        recordVersions(group);
        return;
    }
    // take the group back: the new files return to the update folder, the old ones to their places
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        if (auto st = MoveFileReplace(it->target, it->source); !st)
            Log(xlink::lmtError, QStringLiteral("Файл %1 не возвращен в каталог обновлений: %2").arg(it->file->Path, st.error().text));
        if (it->hadOld) {
            if (auto st = CopyFileReplace(it->backup, it->target); !st)
                Log(xlink::lmtError, QStringLiteral("Файл %1 не восстановлен из резервной копии: %2").arg(it->file->Path, st.error().text));
        }
        setStatus(*it->file, fsReady);
    }
    for (TFileInfo *f : postponed)
        setStatus(*f, fsReady);
    if (failed) {
        failed->Reason = failure;
        setStatus(*failed, fsInstallError);
        reportError(QStringLiteral("Файл %1 не установлен: %2. Файлы группы \"%3\" не установлены.").arg(failed->Path, failure, group.Name));
    } else {
        Log(xlink::lmtWarning, QStringLiteral("Установка группы \"%1\" прервана, прежние файлы восстановлены").arg(group.Name));
    }
}

void TUpdateEngine::recordVersions(const TGroupInfo &group)
{
    const QString path = m_workDir + QLatin1Char('/') + kVersionsName;
    std::map<QString, TFileVersion> versions = readVersions(path);
    bool changed = false;
    for (const auto &f : group.Files)
        if ((f->Status == fsInstalled || f->Status == fsPostponed) && f->Version != TFileVersion{}) {
            versions[f->Path] = f->Version;
            changed = true;
        }
    if (!changed)
        return;
    QByteArray text;
    for (const auto &[p, v] : versions)
        text += (p + QLatin1Char('=') + VersionToStr(v)).toUtf8() + '\n';
    if (auto st = platform::writeFileWhole(path, text); !st)
        Log(xlink::lmtError, st.error().text);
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
        RunCommand(runOnExit, m_workDir, false);
    }
}

void TUpdateEngine::SelfUpdate()
{
    // The running program keeps its old file open; the move is repeated until
    // the program has ended and the file can be replaced, at most 30 times.
    const QString script = QStringLiteral(
                               "#!/bin/sh\n"
                               "n=0\n"
                               "while [ \"$n\" -lt %1 ]; do\n"
                               "  if mv -f %2 %3; then\n"
                               "    rm -f %4\n"
                               "    exit 0\n"
                               "  fi\n"
                               "  n=$((n + 1))\n"
                               "  sleep 1\n"
                               "done\n"
                               "exit 1\n")
                               .arg(kScriptAttempts)
                               .arg(shellQuote(m_postponedSource), shellQuote(m_postponedTarget), shellQuote(kScriptName));
    const QString path = m_workDir + QLatin1Char('/') + kScriptName;
    if (auto st = platform::writeFileWhole(path, script.toUtf8()); !st) {
        reportError(st.error().text);
        return;
    }
    RunCommand(QStringLiteral("/bin/sh ./") + kScriptName, m_workDir, false);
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
    auto say = [](const QString &text) {
        std::fprintf(stderr, "freshen: %s\n", text.toLocal8Bit().constData());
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
    } else {
        platform::IniFile ini(iniPath);
        platform::Status st = engine.ReadAppCode(ini);
        if (st)
            st = engine.Configure(ini);
        if (st)
            st = engine.Check();
        if (!st) {
            engine.Log(xlink::lmtError, st.error().text);
            say(st.error().text);
            rc = 1;
        } else if (engine.Groups().AnyNeedsUpdate()) {
            const QString text = engine.Update();
            if (text != AllInstalledText())
                say(text);
            if (engine.Failed())
                rc = 1;
        }
    }
    engine.Finish(commandLine.RunOnExit);
    return rc;
}

} // namespace freshen
