#include "update/UpdateList.h"

#include "platform/codepage.h"
#include "platform/files/RepUtils.h"
#include "platform/format.h"
#include "update/file_ops.h"

#include <QFileInfo>

#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

namespace freshen {

namespace {

class NoVersionReader : public FileVersionReader {
public:
    std::optional<TFileVersion> Read(const QString &) const override { return std::nullopt; }
};

std::mutex &readerLock()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<FileVersionReader> &readerSlot()
{
    static std::shared_ptr<FileVersionReader> reader = std::make_shared<NoVersionReader>();
    return reader;
}

bool toInt32(const QString &text, std::int32_t *out)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    *out = std::int32_t(v);
    return true;
}

// The text between the (n-1)-th and the n-th ";" (n from 1).
QString field(const QString &value, int n)
{
    return value.section(QLatin1Char(';'), n - 1, n - 1);
}

// "Ошибка в списке обновлений: <why>: <line>".
platform::Error listLineError(const QString &why, const QString &line)
{
    return platform::Error{1, ListErrorText(QStringLiteral("%1: %2").arg(why, line))};
}

// Where the installed file of the listed path stands: its folder opened
// level by level from the installation and held to the rule the install
// holds it to (an administrator's link followed as the install follows it),
// before anything in it is read. fsRequired when the file or a folder on its
// way is missing, fsRecommended when a folder is refused (the install names
// it); fsNone when something other than a folder stands at the name, with
// its folder in folder.
std::uint8_t folderOf(const QString &installDir, const QString &path, std::optional<OpenedFolder> &folder)
{
    auto top = OpenedFolder::Open(installDir);
    if (!top)
        return top.error().code == ENOENT ? fsRequired : fsRecommended;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    auto below = top.value().OwnBelow(slash < 0 ? QString() : path.left(slash), false, FolderLinks::Followed);
    if (!below)
        return below.error().code == ENOENT || below.error().code == ENOTDIR ? fsRequired : fsRecommended;
    struct stat st {};
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    if (::fstatat(below.value().fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return fsRequired;
    folder = std::move(below).value();
    return fsNone;
}

// The installed file in its folder against the listed one, each look at it
// through the file opened once: its time, its size and what it holds, read
// no further than the listed size. What is no regular file, or a file that
// changes while it is read, differs.
std::uint8_t compareInstalled(const OpenedFolder &folder, const TFileInfo &listed)
{
    auto file = OpenedFile::Open(folder, listed.Path.mid(listed.Path.lastIndexOf(QLatin1Char('/')) + 1));
    if (!file)
        return fsRecommended;
    const FileIdentity &opened = file.value().Opened();
    // to the second, as the list gives it; a listed time past the latest file time was set as that time
    const QDateTime written = QDateTime::fromSecsSinceEpoch(opened.modifiedSec, Qt::UTC);
    if (written < BoundedFileTime(listed.Date) || opened.size != listed.Size)
        return fsRecommended;
    const auto content = file.value().Content();
    if (!content || content.value().crc != listed.CRC)
        return fsRecommended;
    return fsCurrent;
}

} // namespace

QString UpdateStatusText(int status)
{
    switch (status) {
    case fsCurrent: return QStringLiteral("не требуется");
    case fsRecommended: return QStringLiteral("рекомендуется");
    case fsRequired: return QStringLiteral("требуется");
    case fsLoading: return QStringLiteral("загружается...");
    case fsReady: return QStringLiteral("готово к установке");
    case fsLoadError: return QStringLiteral("ошибка при загрузке");
    case fsInstallError: return QStringLiteral("ошибка при установке");
    case fsInstalled: return QStringLiteral("установлено");
    case fsPostponed: return QStringLiteral("установка отложена");
    case fsGroupRefused: return QStringLiteral("не установлен: группа отклонена");
    }
    return QString();
}

QString EscapeControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QLatin1String("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

platform::Result<TFileVersion> ParseVersion(const QString &text)
{
    TFileVersion v{};
    if (reportfiles::WordCountByChar(text, QLatin1Char('.')) != 4)
        return v;
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int n = parts[i].trimmed().toInt(&ok, 10);
        if (!ok || n < 0 || n > 65535)
            return platform::Error{1, QStringLiteral("'%1' не является номером версии").arg(text)};
        v[i] = std::uint16_t(n);
    }
    return v;
}

QString VersionToStr(const TFileVersion &v)
{
    if (v == TFileVersion{})
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

platform::Result<QDateTime> ParseListDate(const QString &text)
{
    auto num = [&](int pos, int len, int *out) {
        if (text.size() < pos - 1 + len)
            return false;
        bool ok = false;
        *out = text.mid(pos - 1, len).toInt(&ok, 10);
        return ok && !text.mid(pos - 1, len).contains(QLatin1Char(' '));
    };
    int y, mo, d, h, mi, s;
    const QDate date(num(1, 4, &y) ? y : 0, num(6, 2, &mo) ? mo : 0, num(9, 2, &d) ? d : 0);
    const bool timeRead = num(12, 2, &h) && num(15, 2, &mi) && num(18, 2, &s);
    const QTime time = timeRead ? QTime(h, mi, s) : QTime();
    if (!date.isValid() || !time.isValid())
        return platform::Error{1, platform::invalidDateTimeText(text)};
    return QDateTime(date, time, Qt::UTC);
}

QString DateTimeText(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

const FileVersionReader &FileVersions()
{
    std::lock_guard lock(readerLock());
    return *readerSlot();
}

void SetFileVersionReader(std::shared_ptr<FileVersionReader> reader)
{
    std::lock_guard lock(readerLock());
    readerSlot() = reader ? std::move(reader) : std::make_shared<NoVersionReader>();
}

void TFileInfo::ComputeStatus(const QString &installDir)
{
    // nothing in a folder the install refuses is read
    std::optional<OpenedFolder> folder;
    Status = folderOf(installDir, Path, folder);
    if (Status != fsNone)
        return;
    const QString file = installDir + QLatin1Char('/') + Path;
    if (const std::optional<TFileVersion> installed = FileVersions().Read(file)) {
        const TFileVersion &v = *installed;
        if (v[0] != Version[0] || v[1] != Version[1])
            Status = fsRequired;
        else if (v[3] != Version[3] || v[2] != Version[2])
            Status = fsRecommended;
        else
            Status = fsCurrent;
        return;
    }
    Status = compareInstalled(*folder, *this);
}

bool TGroupInfo::NeedsUpdate() const
{
    for (const auto &f : Files)
        if (f->NeedsUpdate())
            return true;
    return false;
}

TFileInfo *TGroupInfo::FindByPath(const QString &path) const
{
    for (const auto &f : Files)
        if (f->Path == path)
            return f.get();
    return nullptr;
}

TGroupInfo *TGroupList::FindById(std::int32_t id) const
{
    for (const auto &g : Groups)
        if (g->Id == id)
            return g.get();
    return nullptr;
}

bool TGroupList::AnyNeedsUpdate() const
{
    for (const auto &g : Groups)
        if (g->NeedsUpdate())
            return true;
    return false;
}

QString ListErrorText(const QString &line)
{
    return QStringLiteral("Ошибка в списке обновлений: %1").arg(line);
}

platform::Result<QString> NormaliseListedPath(const QString &listed)
{
    QString p = listed.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty())
        return platform::Error{1, QStringLiteral("путь пуст")};
    if (p.startsWith(QLatin1Char('/')))
        return platform::Error{1, QStringLiteral("путь \"%1\" абсолютный").arg(listed)};
    if (p.size() >= 2 && p[1] == QLatin1Char(':'))
        return platform::Error{1, QStringLiteral("путь \"%1\" начинается с имени диска").arg(listed)};
    QStringList parts;
    for (const QString &part : p.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return platform::Error{1, QStringLiteral("путь \"%1\" выходит за пределы каталога установки").arg(listed)};
        if (part.contains(QChar(0)))
            return platform::Error{1, QStringLiteral("путь \"%1\" содержит нулевой символ").arg(listed)};
        parts << part;
    }
    if (parts.isEmpty())
        return platform::Error{1, QStringLiteral("путь \"%1\" не называет файла").arg(listed)};
    return parts.join(QLatin1Char('/'));
}

namespace {

// "<what> \"<text>\" не является 32-разрядным целым числом".
QString notANumber(const QString &what, const QString &text)
{
    return QStringLiteral("%1 \"%2\" не является 32-разрядным целым числом").arg(what, text);
}

// The line's fields, or why it cannot be read (the line itself is added by the caller).
platform::Result<std::unique_ptr<TFileInfo>> parseFileLine(const QString &key, const QString &value)
{
    auto f = std::make_unique<TFileInfo>();
    std::int32_t crc = 0;
    if (!toInt32(key, &f->Id))
        return platform::Error{1, notANumber(QStringLiteral("номер файла"), key)};
    if (!toInt32(field(value, 1), &f->GroupId))
        return platform::Error{1, notANumber(QStringLiteral("номер группы"), field(value, 1))};
    if (!toInt32(field(value, 6), &f->Size))
        return platform::Error{1, notANumber(QStringLiteral("размер"), field(value, 6))};
    if (!toInt32(field(value, 7), &crc))
        return platform::Error{1, notANumber(QStringLiteral("контрольная сумма"), field(value, 7))};
    f->CRC = std::uint32_t(crc);
    auto path = NormaliseListedPath(field(value, 2));
    if (!path)
        return path.error();
    auto version = ParseVersion(field(value, 4));
    if (!version)
        return version.error();
    auto date = ParseListDate(field(value, 5));
    if (!date)
        return date.error();
    f->Path = path.value();
    f->Name = field(value, 3);
    f->Version = version.value();
    f->Date = date.value();
    return f;
}

// Each group id, file id and path once in the whole list: a second entry of
// a path would be downloaded to the same place in the update folder and
// installed over the same file, so which one the checks saw and which one is
// installed would depend on their order. Paths are compared in their
// normalised form, as the installation joins them to its folders. For the
// same reason no path is listed beside the sidecar of another: the download
// of P keeps its sidecar in the update folder as "P.cfg", where a listed
// "P.cfg" would be downloaded too.
platform::Status checkNamedOnce(const TGroupList &list, const std::vector<std::unique_ptr<TFileInfo>> &files)
{
    std::set<std::int32_t> groupIds;
    for (const auto &g : list.Groups)
        if (!groupIds.insert(g->Id).second)
            return platform::Error{1, ListErrorText(QStringLiteral("номер группы %1 указан дважды").arg(g->Id))};
    std::set<std::int32_t> fileIds;
    std::map<QString, std::int32_t> paths;
    for (const auto &f : files) {
        if (!fileIds.insert(f->Id).second)
            return platform::Error{1, ListErrorText(QStringLiteral("номер файла %1 указан дважды").arg(f->Id))};
        const auto [at, added] = paths.emplace(f->Path, f->Id);
        if (!added)
            return platform::Error{1, ListErrorText(QStringLiteral("файл %1 указан дважды (номера %2 и %3)").arg(f->Path).arg(at->second).arg(f->Id))};
    }
    for (const auto &[path, id] : paths) {
        const auto sidecar = paths.find(path + QLatin1String(kSidecarSuffix));
        if (sidecar != paths.end())
            return platform::Error{1, ListErrorText(QStringLiteral("файлы %1 (номер %2) и %3 (номер %4) не могут быть в одном списке: "
                                                                   "сведения о загрузке первого хранятся под именем второго")
                                                        .arg(path)
                                                        .arg(id)
                                                        .arg(sidecar->first)
                                                        .arg(sidecar->second))};
    }
    return {};
}

} // namespace

platform::Result<TGroupList> ParseUpdateList(const QByteArray &body, const QString &installDir)
{
    const QString text = platform::fromCp1251(body);
    QStringList lines = text.split(QLatin1Char('\n'));
    TGroupList list;
    QString section;
    bool sections = false; // [Groups] or [Files] seen: a list, even when nothing stands under them
    // the groups first, wherever their section stands; the files after them
    struct FileLine {
        QString line, key, value;
    };
    std::vector<FileLine> fileLines;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            sections = sections || section == QLatin1String("groups") || section == QLatin1String("files");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const bool groups = section == QLatin1String("groups");
        const bool files = section == QLatin1String("files");
        if (!groups && !files)
            continue;
        if (eq < 0)
            return listLineError(QStringLiteral("нет знака \"=\""), line);
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (groups) {
            std::int32_t id = 0;
            if (!toInt32(key, &id))
                return listLineError(notANumber(QStringLiteral("номер группы"), key), line);
            list.Groups.push_back(std::make_unique<TGroupInfo>(id, value));
        } else {
            fileLines.push_back({line, key, value});
        }
    }
    if (!sections) {
        const QString first = lines.isEmpty() ? QString() : lines.first().trimmed();
        if (first.isEmpty())
            return platform::Error{1, ListErrorText(QStringLiteral("ответ сервера пуст"))};
        return listLineError(QStringLiteral("в ответе нет разделов [Groups] и [Files]"), first);
    }
    std::vector<std::unique_ptr<TFileInfo>> files;
    for (const FileLine &l : fileLines) {
        auto f = parseFileLine(l.key, l.value);
        if (!f)
            return listLineError(f.error().text, l.line);
        if (!list.FindById(f.value()->GroupId))
            return listLineError(QStringLiteral("группы %1 нет в разделе [Groups]").arg(f.value()->GroupId), l.line);
        files.push_back(std::move(f.value()));
    }
    if (auto st = checkNamedOnce(list, files); !st)
        return st.error();
    for (auto &f : files) {
        f->ComputeStatus(installDir);
        list.FindById(f->GroupId)->Files.push_back(std::move(f));
    }
    return list;
}

QString FormatFileLine(std::int32_t id, std::int32_t groupId, const QString &path, const QString &name,
                       const TFileVersion &version, const QDateTime &utc, std::int32_t size, std::uint32_t crc)
{
    QString listed = path;
    listed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString v = QStringLiteral("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]);
    return QStringLiteral("%1=%2;%3;%4;%5;%6;%7;%8")
        .arg(id)
        .arg(groupId)
        .arg(listed, name, v, utc.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
        .arg(size)
        .arg(std::int32_t(crc));
}

} // namespace freshen
