#pragma once

// The update server's list of files as groups of files, and the status of each
// listed file against the installed one.
//
// The list is INI text in Windows-1251: [Groups] lines "id=name" and [Files]
// lines "id=GroupId;Path;Name;a.b.c.d;yyyy-mm-dd hh:nn:ss;Size;CRC" (the date in
// UTC, CRC the CRC-32 register as GetFileCRC32 gives it, in signed decimal).

#include "platform/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace freshen {

// Status of a listed file.
enum TFileStatus : std::uint8_t {
    fsNone = 0,
    fsCurrent = 1,      // "не требуется"
    fsRecommended = 2,  // "рекомендуется"
    fsRequired = 3,     // "требуется"
    fsLoading = 4,      // "загружается..."
    fsReady = 5,        // "готово к установке"
    fsLoadError = 6,    // "ошибка при загрузке"
    fsInstallError = 7, // "ошибка при установке"
    fsInstalled = 8,    // "установлено"
    fsPostponed = 9,    // "установка отложена"
    // downloaded, but not installed: another file of its group was refused
    // or did not come ("не установлен: группа отклонена"); the next run
    // downloads it again, or takes the finished download as it is
    fsGroupRefused = 10,
};

QString UpdateStatusText(int status);

// The text with each control character (a list's names and a server's lines
// may hold any) written as "\xHH", so that no message and no log line carries
// one to a terminal or into the log.
QString EscapeControls(const QString &text);

// Major, minor, release, build.
using TFileVersion = std::array<std::uint16_t, 4>;

// All four parts 0 unless the text has exactly four parts separated by ".";
// a part that is no number from 0 to 65535 is an error.
platform::Result<TFileVersion> ParseVersion(const QString &text);
// "a.b.c.d"; empty for 0.0.0.0.
QString VersionToStr(const TFileVersion &v);
// "yyyy-mm-dd hh:nn:ss" read by character positions, as UTC; the characters
// between the numbers are not looked at.
platform::Result<QDateTime> ParseListDate(const QString &text);
// "dd.mm.yyyy hh:nn:ss" of the date-time as it stands (no zone conversion).
QString DateTimeText(const QDateTime &dt);

// The version resource of an installed file. ELF files carry none: the
// default reader reports none for every file; tests put in their own.
class FileVersionReader {
public:
    virtual ~FileVersionReader() = default;
    // The fixed file version, when the file has a non-empty "FileVersion".
    virtual std::optional<TFileVersion> Read(const QString &fileName) const = 0;
};
// The process-wide reader (never null); setting null puts the default back.
const FileVersionReader &FileVersions();
void SetFileVersionReader(std::shared_ptr<FileVersionReader> reader);

class TFileInfo {
public:
    std::uint8_t Status = fsNone;
    std::int32_t Id = 0;
    std::int32_t GroupId = 0;
    QString Path; // relative, "/"-separated (the list's "\" turned round)
    QString Name;
    TFileVersion Version{};
    QDateTime Date; // UTC
    std::int32_t Size = 0;
    std::uint32_t CRC = 0;
    // Why the last download or check of the file failed (empty when none).
    QString Reason;
    // The last download failed in the transfer (Reason holds its error).
    bool TransferFailed = false;

    bool NeedsUpdate() const { return Status != fsCurrent && Status != fsInstalled; }
    // Judges the installed file <installDir>/<Path>.
    void ComputeStatus(const QString &installDir);
    // The list's CRC text: the register as a signed decimal.
    QString CrcText() const { return QString::number(std::int32_t(CRC)); }
};

class TGroupInfo {
public:
    TGroupInfo(std::int32_t id, QString name) : Id(id), Name(std::move(name)) {}
    std::int32_t Id;
    QString Name;
    std::vector<std::unique_ptr<TFileInfo>> Files;
    bool Checked = false;

    bool NeedsUpdate() const;
    // The file of this group whose Path is path, or null.
    TFileInfo *FindByPath(const QString &path) const;
};

class TGroupList {
public:
    std::vector<std::unique_ptr<TGroupInfo>> Groups;

    TGroupInfo *FindById(std::int32_t id) const;
    bool AnyNeedsUpdate() const;
    void Clear() { Groups.clear(); }
    bool IsEmpty() const { return Groups.empty(); }
};

// "Ошибка в списке обновлений: <what>".
QString ListErrorText(const QString &what);

// The ending of a download's sidecar: the download of P keeps it beside P in
// the update folder as "P.cfg".
inline constexpr char kSidecarSuffix[] = ".cfg";

// A listed path as a relative "/"-separated path; an error saying why for an
// empty path, an absolute one, a drive letter or a ".." part.
platform::Result<QString> NormaliseListedPath(const QString &listed);

// Parses the list (Windows-1251 bytes). Every file's status is computed against
// installDir as it is read. A list with [Groups] and [Files] and nothing under
// them has no groups. An empty answer, one without those sections, a line that
// does not parse, a [Files] line naming a group that [Groups] lacks or an
// unsafe path give the error ListErrorText("<why>: <the line>"). A list that
// names a group id, a file id or a path (in its normalised form) twice, or a
// path and the same path with ".cfg" appended (the sidecar of the first), is
// refused as a whole, with the error ListErrorText(<what it names>).
platform::Result<TGroupList> ParseUpdateList(const QByteArray &body, const QString &installDir);

// One [Files] line's value as the server writes it.
QString FormatFileLine(std::int32_t id, std::int32_t groupId, const QString &path, const QString &name,
                       const TFileVersion &version, const QDateTime &utc, std::int32_t size, std::uint32_t crc);

} // namespace freshen
