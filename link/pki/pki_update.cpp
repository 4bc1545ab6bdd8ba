/*
 * Downloads and installs the exchange's PKI material over HTTP, one part per call: the
 * configuration file, root certificates, revocation lists or the directory of user certificates.
 * UpdatePki checks the mode, makes a private work folder and the base URL, then runs the chosen
 * part on a copy of the configuration through PartRun. The configuration part fills the lists that
 * the other parts walk. A root is accepted only when its SHA-256 is in RootPins, and a revocation
 * list only when a pinned root verifies its signature. The copy is written back whenever the part
 * reaches an outcome, and the work folder is emptied only on success.
 */
#include "link/pki/pki_update.h"

#include "link/pki/WinZip.h"
#include "link/pki/web_download.h"
#include "link/pki/pki_trust.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace xlink {

namespace {

// Cap for the configuration, change-marker and root certificate files read here.
constexpr qint64 kMaxConfigSize = 1024 * 1024;
// A revocation list is tried at most this many times, with the pause between attempts, and a retry
// happens only after a failure that set status to -1.
constexpr int kCrlAttempts = 6;
constexpr int kCrlRetryPauseMs = 100;
const QString kCrLf = QStringLiteral("\r\n");

const QString kPinSettingName = QStringLiteral("RootPins раздела [Pki] файла %1").arg(QLatin1String(kEdoIniName));

QString quoted(const QString &s)
{
    return '"' + s + '"';
}

QString lastPart(const QString &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// ok is false when the file cannot be opened or is larger than cap, and the result is then empty;
// an empty file still reads as ok.
QByteArray readCapped(const QString &fileName, qint64 cap, bool *ok)
{
    QFile f(fileName);
    *ok = f.open(QIODevice::ReadOnly) && f.size() <= cap;
    // what the file holds, which is within the cap: reading by the cap would
    // set aside the whole cap for every small file
    return *ok ? f.read(f.size()) : QByteArray();
}

// Downloads url into the working folder under the last part of path. False with
// why when the name is not a plain file name or the download fails.
bool fetch(const QString &agent, const QString &url, const QString &folder, const QString &path, QString &local,
           QString &why, int timeLimitSec)
{
    // Only the last part of path names the local file: "/crl/a.crl.zip" is saved as "a.crl.zip" in
    // folder. local is set before the download, so it names the file even when the download fails;
    // it is cleared only for a refused name.
    const QString name = lastPart(path.trimmed());
    if (!IsPlainFileName(name)) {
        why = QStringLiteral("недопустимое имя файла %1").arg(quoted(name));
        local.clear();
        return false;
    }
    local = QDir(folder).filePath(name);
    why.clear();
    return DownloadUrl(nullptr, nullptr, false, agent, url, local, &why, timeLimitSec);
}

QString orDash(const QString &s)
{
    return s.trimmed().isEmpty() ? QStringLiteral("-") : s;
}

// The roots that may vouch for a revocation list: those accepted in this run
// and those already in the store, as far as they are pinned.
QList<QByteArray> pinnedRoots(PkiInstaller &installer, const TCertPathStoreSPREDO &config, const QStringList &pins)
{
    // Roots pinned in this run come first, then pinned roots from the store that are not already
    // listed.
    QList<QByteArray> roots;
    for (const QByteArray &der : config.PinnedRoots)
        if (IsPinned(der, pins))
            roots << der;
    for (const QByteArray &der : installer.StoredRoots())
        if (IsPinned(der, pins) && !roots.contains(der))
            roots << der;
    return roots;
}

QString emptyPinsText()
{
    return QStringLiteral("Внимание! Список допущенных корневых сертификатов пуст! Укажите SHA-256 отпечатки "
                          "корневых сертификатов биржи в параметре %1. Загрузка прервана")
        .arg(kPinSettingName);
}

} // namespace

PkiSettings ReadPkiSettings(const QString &programFile)
{
    PkiSettings s;
    // The ini file sits next to the program file.
    const platform::IniFile ini(QFileInfo(programFile).absolutePath() + '/' + QLatin1String(kEdoIniName));
    const int port = ini.readInteger(QStringLiteral("Pki"), QStringLiteral("WebPort"), 80);
    // Ports outside 1..65535 fall back to 80, and a non-positive time limit falls back to the
    // default.
    s.WebPort = (port > 0 && port <= 65535) ? quint16(port) : quint16(80);
    s.RootPins = ParsePinList(ini.readString(QStringLiteral("Pki"), QStringLiteral("RootPins")), &s.BadPins);
    const int limit = ini.readInteger(QStringLiteral("Pki"), QStringLiteral("DownloadTimeLimit"),
                                      kDefaultDownloadTimeLimitSec);
    s.DownloadTimeLimitSec = limit > 0 ? limit : kDefaultDownloadTimeLimitSec;
    // Both pin lists report rejects into the same BadPins, so it gathers bad entries from RootPins
    // and ExchangePins alike.
    s.ExchangePins = ParsePinList(ini.readString(QStringLiteral("Pki"), QStringLiteral("ExchangePins")), &s.BadPins);
    s.WorkFolder = DefaultWorkFolder(programFile);
    return s;
}

QString DefaultWorkFolder(const QString &programFile)
{
    // completeBaseName drops only the last suffix: "app.v2.bin" gives "app.v2". A name that is not
    // plain is replaced, so it cannot add folder parts.
    QString program = QFileInfo(programFile).completeBaseName();
    if (!IsPlainFileName(program))
        program = QStringLiteral("tarvo");
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    // Example: with cache "/home/u/.cache" and program "app", the folder is
    // "/home/u/.cache/tarvo/app/edo/docs".
    return cache + QStringLiteral("/tarvo/") + program + QStringLiteral("/edo/docs");
}

platform::Status MakePrivateFolder(const QString &path)
{
    const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = abs.split('/', Qt::SkipEmptyParts);
    QString cur;
    // Each missing component of the absolute path is created with mode 0700; components that exist
    // are left as they are.
    for (const QString &p : parts) {
        cur += '/' + p;
        const QByteArray native = QFile::encodeName(cur);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0) {
            if (::mkdir(native.constData(), 0700) != 0)
                return platform::Error{errno, QStringLiteral("каталог не создан: %1").arg(quoted(cur))};
        }
    }
    const QByteArray native = QFile::encodeName(abs);
    struct stat st;
    // lstat does not follow a final symlink, so a link in place of the folder fails the directory
    // test. The folder must also belong to the current user.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return platform::Error{1, QStringLiteral("не каталог: %1").arg(quoted(abs))};
    if (st.st_uid != ::getuid())
        return platform::Error{1, QStringLiteral("каталог принадлежит другому пользователю: %1").arg(quoted(abs))};
    // Permission bits other than exactly 0700 are reset to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return platform::Error{errno, QStringLiteral("права каталога не изменены: %1").arg(quoted(abs))};
    return {};
}

QString PkiConfigValue(const QString &line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return {};
    const qsizetype hash = line.indexOf('#');
    if (hash < 0)
        return line.mid(eq + 1).trimmed();
    // the value ends two characters before "#": the blank in front of a
    // comment goes with it, and so does the last character when there is none
    const qsizetype len = hash - eq - 2;
    // Worked example: in "Key=abc # note", eq is 3 and hash is 8, so len is 3 and the value is
    // "abc". A "#" right after or before "=" gives len <= 0 and an empty value, as does a line
    // without "=".
    return len > 0 ? line.mid(eq + 1, len).trimmed() : QString();
}

bool ParsePkiConfig(const QString &fileName, TCertPathStoreSPREDO &config, QString &msg)
{
    bool ok = false;
    // A missing, unreadable or over-cap file leaves ok false.
    const QByteArray bytes = QFileInfo::exists(fileName) ? readCapped(fileName, kMaxConfigSize, &ok) : QByteArray();
    if (!ok) {
        msg = QStringLiteral("Файл конфигурации для установки сертификатов, не подготовлен \"%1\"").arg(fileName);
        return false;
    }
    static const QStringList sections = {"ROOT", "CRL", "CERTS", "NECESSARY_OID", "ONEOFOIDS"};
    QMap<QString, QStringList> values;
    QString current;
    // The bytes are decoded as CP1251. Blank lines and lines starting with ';' are skipped, and
    // lines before the first section header are ignored.
    for (QString line : platform::fromCp1251(bytes).split('\n')) {
        line.remove('\r');
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(';'))
            continue;
        if (t.startsWith('[') && t.contains(']')) {
            current = t.mid(1, t.indexOf(']') - 1).trimmed().toUpper();
            // A header naming anything but the five known sections aborts the parse with config
            // untouched.
            if (!sections.contains(current)) {
                msg = QStringLiteral("Внимание! Не обнаружена одна из секций в конфигур. файле сертификатов!");
                return false;
            }
            continue;
        }
        // Every line inside a section adds a value, even the empty one from a line without '='.
        if (!current.isEmpty())
            values[current] << PkiConfigValue(line);
    }

    config.RootFiles = values.value("ROOT");
    // Each stage overwrites msg, so only the last text set survives.
    msg = QStringLiteral("Получены конфигурационные данные корневых сертификатов");
    config.CrlFiles = values.value("CRL");
    // Markers and key ids get one empty string per revocation list, keeping them index-aligned
    // with CrlFiles.
    config.CrlMarkers = QStringList(config.CrlFiles.size(), QString());
    config.CrlKeyIds = QStringList(config.CrlFiles.size(), QString());
    msg = QStringLiteral("Получены конфигурационные данные списков отзывов");
    config.CertFiles = values.value("CERTS");
    msg = QStringLiteral("Получены конфигурационные данные пользовательских сертификатов");
    config.NecessaryOids = values.value("NECESSARY_OID");
    msg = QStringLiteral("Получены конфигурационные данные НЕОБХОДИМЫХ ОИДов");
    config.OneOfOids = values.value("ONEOFOIDS");
    msg = QStringLiteral("Получены конфигурационные данные одного из необходимых ОИДов");

    // A section counts only when its list is non-empty and its first value is not blank. The
    // fields above are filled even when the result is false.
    bool complete = true;
    for (const QStringList *l : {&config.RootFiles, &config.CrlFiles, &config.CertFiles, &config.NecessaryOids,
                                 &config.OneOfOids})
        complete = complete && !l->isEmpty() && !l->first().trimmed().isEmpty();
    config.Loaded = complete;
    msg = complete ? QStringLiteral("Конфигурационные данные успешно загружены в структуру и разложены")
                   : QStringLiteral("Внимание! В файле конфигурации НЕТ необходимых разделов! Обратитесь в отдел поддержки");
    return complete;
}

QString ReadChangeFile(const QString &fileName)
{
    bool ok = false;
    const QByteArray bytes = readCapped(fileName, kMaxConfigSize, &ok);
    if (!ok)
        return QStringLiteral("Ошибка доступа к файлу: %1").arg(fileName);
    // The marker is "-" followed by the first 80 characters of each line, joined without
    // separators: lines "abc" and "de" give "-abcde". A read failure returns an error text
    // instead, which then serves as the marker.
    QString text = QStringLiteral("-");
    for (QString line : platform::fromCp1251(bytes).split('\n')) {
        line.remove('\r');
        text += line.left(80);
    }
    return text;
}

bool SameMarker(const QString &a, const QString &b)
{
    // The comparison ignores case and surrounding blanks.
    return a.trimmed().toLower() == b.trimmed().toLower();
}

bool CheckCrlChange(const QString &agentName, bool useProxy, const QString &workFolder, const QString &baseUrl,
                    const QString &crlPath, QString &marker, QString &msg)
{
    (void)msg; // the outcome texts of the check are not passed on
    // A marker equal to kWildMarker skips the download and counts as unchanged.
    if (marker == QLatin1String(kWildMarker))
        return true;
    const QString path = crlPath.trimmed() + QStringLiteral(".chg");
    const QString name = lastPart(path);
    if (!IsPlainFileName(name))
        return false;
    QString local = QDir(workFolder).filePath(name);
    // The change file is fetched from baseUrl + "/pki" + path + ".chg". A bad name or failed
    // download returns false with marker untouched. A differing text is stored in marker, so the
    // next check against the same file matches.
    if (!DownloadUrl(nullptr, nullptr, useProxy, agentName, baseUrl + QStringLiteral("/pki") + path, local) ||
        !QFileInfo::exists(local))
        return false;
    const QString text = ReadChangeFile(local);
    if (SameMarker(text, marker))
        return true;
    marker = text;
    return false;
}

void RemoveArrayItem(const QStringList &list, int index, QString &msg, QStringList &result)
{
    // Out of range, only msg is set and result keeps its old value; in range, only result is set.
    if (index < 0 || index >= list.size()) {
        msg = QStringLiteral("Указанный элемент строкового массива не существует. Удалить элемени не удалось");
        return;
    }
    result = list;
    result.removeAt(index);
}

void DeleteFilesByMask(const QString &folder, const QString &mask)
{
    // mask "crl" matches "*.crl", and mask "*" removes every file.
    const QString pattern = QStringLiteral("*.") + mask;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        // Symlinks are removed whatever the mask and never followed; subfolders are searched but
        // not removed.
        if (fi.isSymLink())
            QFile::remove(fi.absoluteFilePath());
        else if (fi.isDir())
            DeleteFilesByMask(fi.absoluteFilePath(), mask);
        else if (mask == QLatin1String("*") || QDir::match(pattern, fi.fileName()))
            QFile::remove(fi.absoluteFilePath());
    }
}

QString PkiBaseUrl(const QString &host, quint16 port)
{
    QString base = QStringLiteral("http://") + host;
    if (port != 80)
        base += ':' + QString::number(port);
    return base;
}

namespace {

// What each part of an update works with. A part gives its result, or
// nothing when it stops the update (the configuration is then left as it was).
struct PartRun {
    PkiInstaller &installer;
    const PkiSettings &settings;
    // The working copy that the part fills; UpdatePki writes it back into the caller's
    // configuration.
    TCertPathStoreSPREDO &copy;
    // agent is the program file name. pkiBase is base + "/pki" and serves every download except
    // the configuration file.
    QString folder, agent, base, pkiBase;
    // The caller's message, which each part sets or extends.
    QString &msg;
};

std::optional<bool> updateConfigFile(PartRun &r, const QString &configPath)
{
    QString &msg = r.msg;
    QString local, why;
    // The configuration file is fetched from the base URL itself, without "/pki".
    const QString url = r.base + configPath.trimmed();
    if (!fetch(r.agent, url, r.folder, configPath, local, why, r.settings.DownloadTimeLimitSec)) {
        msg = QStringLiteral("Конфигурационный файл не скачан! Проверьте ссылку: \"%1\"").arg(url);
        return std::nullopt;
    }
    if (!QFileInfo::exists(local)) {
        msg = QStringLiteral("Конфигурационный файл не получен! Проверьте ссылку: \"%1\"").arg(url);
        return std::nullopt;
    }
    // The part's outcome is whether the parsed configuration is complete.
    return ParsePkiConfig(local, r.copy, msg);
}

std::optional<bool> updateRoots(PartRun &r)
{
    QString &msg = r.msg;
    TCertPathStoreSPREDO &copy = r.copy;
    PkiInstaller &installer = r.installer;
    QString local, why;
    bool result = false;
    // Without pins no root could be accepted, so the part stops and the configuration stays
    // unchanged.
    if (r.settings.RootPins.isEmpty()) {
        msg = emptyPinsText();
        return std::nullopt;
    }
    // Key ids and pinned roots are rebuilt from scratch for this run's roots.
    copy.RootKeyIds = QStringList(copy.RootFiles.size(), QString());
    copy.PinnedRoots.clear();
    for (int i = 0; i < copy.RootFiles.size(); ++i) {
        const QString path = copy.RootFiles[i];
        if (!fetch(r.agent, r.pkiBase + path.trimmed(), r.folder, path, local, why, r.settings.DownloadTimeLimitSec)) {
            msg = QStringLiteral("Файл ROOT-сертификата не был скачан! Проверьте наличие подключения: %1. ОШИБКА:%2").arg(lastPart(path.trimmed()), orDash(why));
            // A failed download only replaces msg and moves on; a file missing after a reported
            // success stops the whole part.
            continue;
        }
        if (!QFileInfo::exists(local)) {
            msg = QStringLiteral("Файл корневого сертификата не обнаружен! (\"%1\")").arg(local);
            return std::nullopt;
        }
        // only a pinned root may become a trust anchor
        bool readOk = false;
        // A file over the cap reads as empty, which CertificateDer then refuses.
        const auto der = CertificateDer(readCapped(local, kMaxConfigSize, &readOk));
        if (!der.ok()) {
            msg += kCrLf + QStringLiteral("Внимание! Файл корневого сертификата не читается (\"%1\"): %2")
                               .arg(lastPart(local), der.error().text);
            result = false;
            continue;
        }
        if (!IsPinned(der.value(), r.settings.RootPins)) {
            msg += kCrLf + QStringLiteral("Внимание! Корневой сертификат (\"%1\", SHA-256: %2) не входит в список "
                                          "допущенных (параметр %3). Установка отклонена")
                               .arg(lastPart(local), Sha256Fingerprint(der.value()), kPinSettingName);
            result = false;
            continue;
        }
        // The root is recorded as pinned before installation, so it stays in PinnedRoots for the
        // revocation-list part even if a later step fails.
        copy.PinnedRoots << der.value();
        QString serial;
        QString text;
        if (!installer.InstallRootCertificate(local, i, copy, serial, text))
            result = false;
        msg += kCrLf + text;
        text.clear();
        if (!installer.CheckRootAgainstRoots(serial, copy, text)) {
            msg += kCrLf + text;
            result = false;
        }
        text.clear();
        // result is overwritten by each root that gets this far, so the part's outcome is that of
        // the last such root's chain check. A failed check replaces msg with its text.
        if (installer.VerifyRootChain(serial, copy, text)) {
            msg += kCrLf + text;
            result = true;
        } else {
            msg = text;
            result = false;
        }
    }
    return result;
}

std::optional<bool> updateCrls(PartRun &r)
{
    QString &msg = r.msg;
    TCertPathStoreSPREDO &copy = r.copy;
    PkiInstaller &installer = r.installer;
    QString local, why;
    bool result = false;
    if (r.settings.RootPins.isEmpty()) {
        msg = emptyPinsText();
        return std::nullopt;
    }
    // The vouching roots are gathered once, before any list is installed.
    const QList<QByteArray> roots = pinnedRoots(installer, copy, r.settings.RootPins);
    // Markers and key ids are padded so that index i is valid for every list.
    while (copy.CrlMarkers.size() < copy.CrlFiles.size())
        copy.CrlMarkers << QString();
    while (copy.CrlKeyIds.size() < copy.CrlFiles.size())
        copy.CrlKeyIds << QString();
    for (int i = 0; i < copy.CrlFiles.size(); ++i) {
        const QString path = copy.CrlFiles[i].trimmed();
        // The archive is saved under the list's last path part plus ".zip", and UnzipToFolder
        // strips ".zip" again, so the unpacked file is folder/lastPart(path).
        const QString archiveName = lastPart(path) + QStringLiteral(".zip");
        int status = 0;
        bool installed = false;
        for (int attempt = 1; attempt <= kCrlAttempts; ++attempt) {
            if (attempt > 1) {
                QCoreApplication::processEvents();
                QThread::msleep(kCrlRetryPauseMs);
            }
            QString ignored;
            // The change check runs on every attempt and may update the marker. After a -1 failure
            // its match is ignored, so a retry downloads again instead of trusting the marker it
            // just stored.
            if (CheckCrlChange(r.agent, false, r.folder, r.base, path, copy.CrlMarkers[i], ignored) && status != -1) {
                msg += QStringLiteral("Файл CRL-сертификата не будет скачан, т к есть соответствие!  = %1, -").arg(path);
                result = true;
                installed = true;
                break;
            }
            status = 0;
            if (!fetch(r.agent, r.pkiBase + path + QStringLiteral(".zip"), r.folder, path + QStringLiteral(".zip"),
                       local, why, r.settings.DownloadTimeLimitSec)) {
                msg += QStringLiteral("Файл CRL-сертификата не был скачан! Проверьте наличие подключения: %1. ОШИБКА: %2").arg(archiveName, orDash(why));
                result = false;
                // A failed download ends the attempts for this list; the loop goes on with the
                // next list.
                break;
            }
            if (!QFileInfo::exists(local)) {
                msg = QStringLiteral("Файл со списком отзывов сертификатов не обнаружен! (\"%1\")").arg(archiveName);
                return std::nullopt;
            }
            QString text;
            if (!UnzipToFolder(local, r.folder, &why)) {
                msg = QStringLiteral("Внимание! не удается разархивировать CRL-архив! (\"%1\"). Обратитесь к разработчикам").arg(local);
                text = why;
                // status -1 marks a failure worth retrying. A rejected signature leaves status 0
                // and ends the attempts.
                status = -1;
                result = false;
            } else {
                const QString crlFile = QDir(r.folder).filePath(lastPart(path));
                bool readOk = false;
                const auto signature = VerifyCrlSignature(readCapped(crlFile, kMaxUnzippedSize, &readOk), roots);
                if (!signature.ok()) {
                    text = QStringLiteral("Внимание! Список отзыва (\"%1\") отклонён: %2. Установка отклонена")
                               .arg(lastPart(path), signature.error().text);
                    msg += kCrLf + text;
                    result = false;
                } else {
                    QString keyId;
                    // If status is -1 after the install, the loop tries again.
                    result = installer.InstallCrlArchive(crlFile, copy, text, keyId, status);
                    if (result)
                        copy.CrlKeyIds[i] = keyId.trimmed();
                    msg += kCrLf + text;
                    installed = result;
                }
            }
            if (status != -1)
                break;
            msg += QStringLiteral("Цикл: %1. Файл CRL-сертификата не был установлен! Проверьте наличие/повреждения файла: %2. ОШИБКА: %3").arg(QString::number(attempt), archiveName, orDash(text));
        }
        // a list that was not installed is looked at again next time
        if (!installed)
            copy.CrlMarkers[i].clear();
    }
    // result is the outcome of the last list processed.
    return result;
}

std::optional<bool> updateDirectory(PartRun &r)
{
    QString &msg = r.msg;
    QString local, why;
    bool result = false;
    for (const QString &path : std::as_const(r.copy.CertFiles)) {
        if (!fetch(r.agent, r.pkiBase + path.trimmed(), r.folder, path, local, why, r.settings.DownloadTimeLimitSec)) {
            msg += QStringLiteral("Файл открытых сертификатов не был получен! Проверьте наличие подключения: %1. ОШИБКА: %2").arg(lastPart(path.trimmed()), orDash(why));
            continue;
        }
        if (!QFileInfo::exists(local)) {
            msg = QStringLiteral("Файл открытых сертификатов пользователей не обнаружен! (\"%1\")").arg(lastPart(path.trimmed()));
            return std::nullopt;
        }
        QString text;
        // result follows the last file installed; failed downloads only add to msg.
        result = r.installer.InstallDirectoryCertificates(local, text);
        msg += kCrLf + text;
    }
    return result;
}

} // namespace

bool UpdatePki(PkiInstaller &installer, const QString &mode, const QString &part, const QString &configPath,
               const QString &programFile, const QString &host, const PkiSettings &settings,
               TCertPathStoreSPREDO &config, QStringList *listBox, QString &msg)
{
    // All parts work on this copy. config is replaced only when the part reaches an outcome, so a
    // stopped part leaves it untouched.
    TCertPathStoreSPREDO copy = config;
    TLoadDataWeb holder;
    (void)holder;
    msg.clear();

    if (mode != QLatin1String("LOANDCHECK") && mode != QLatin1String("PRC_REMOTE")) {
        msg = QStringLiteral("Режим обновления сертификатов не поддерживается (%1)").arg(quoted(mode));
        return false;
    }

    const QString folder = settings.WorkFolder.isEmpty() ? DefaultWorkFolder(programFile) : settings.WorkFolder;
    // The folder must be private to the user before anything is downloaded into it.
    if (!MakePrivateFolder(folder)) {
        msg = QStringLiteral("Внимание! Временный каталог вх/исх док-тов не может быть создан! (\"%1\")").arg(folder);
        return false;
    }
    const QString gate = host.trimmed();
    // A blank host or "-" means no gateway is known.
    if (gate.isEmpty() || gate == QLatin1String("-")) {
        msg = QStringLiteral("Внимание! IP-адрес шлюза не найден! Загрузка данных прервана (\"%1\")").arg(gate);
        return false;
    }
    const QString base = PkiBaseUrl(gate, settings.WebPort);
    PartRun run{installer, settings, copy, folder, QFileInfo(programFile).fileName(), base, base + QStringLiteral("/pki"),
                msg};
    std::optional<bool> done;
    if (part == QLatin1String("INI")) {
        done = updateConfigFile(run, configPath);
    } else if (part == QLatin1String("ROOT")) {
        done = updateRoots(run);
    } else if (part == QLatin1String("CRL")) {
        done = updateCrls(run);
    } else if (part == QLatin1String("SPR")) {
        done = updateDirectory(run);
    } else {
        msg = QStringLiteral("Неизвестная часть обновления сертификатов (%1)").arg(quoted(part));
        return false;
    }
    if (!done)
        return false;
    const bool result = *done;

    // Only on success is the work folder emptied and msg copied to listBox line by line, and only
    // when msg has more than one line. Blank lines other than the last become a row of 219 dashes.
    if (result) {
        DeleteFilesByMask(folder, QStringLiteral("*"));
        if (listBox && msg.contains(kCrLf)) {
            const QStringList lines = msg.split(kCrLf);
            for (int i = 0; i < lines.size(); ++i) {
                const bool last = i == lines.size() - 1;
                listBox->append(!last && lines[i].trimmed().isEmpty() ? QString(219, '-') : lines[i]);
            }
        }
    }
    config = copy;
    return result;
}

} // namespace xlink
