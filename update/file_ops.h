#pragma once

// File operations of the updater: paths kept inside their folders, the
// replacing move, file times, and the own program file.

#include "platform/result.h"
#include "platform/whole_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

#include <sys/stat.h>

namespace freshen {

// <folder>/<relative> when that path, with symbolic links resolved as far as
// the path exists, stays inside the folder; else an error naming the path.
// The relative path must already be normalised (NormaliseListedPath).
platform::Result<QString> PathInside(const QString &folder, const QString &relative);

// Whether path names folder itself or a place below it, the folders on the
// way resolved as PathInside resolves them; the last part of path is taken
// as it stands (a move to path replaces that name, whatever it is).
bool PathIsOrIsBelow(const QString &path, const QString &folder);
// Whether a move to a and a move to b would replace the same name.
bool SamePlace(const QString &a, const QString &b);

// What tells one state of a file from another: a write, a truncation, a
// change of its times or mode, or another file renamed into its place each
// change it.
// The times are kept as the system gives them, seconds and nanoseconds
// apart: a time after 2262 has no count of nanoseconds in 64 bits.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSec = 0;
    qint64 modifiedNsec = 0;
    qint64 changedSec = 0;
    qint64 changedNsec = 0;
    quint32 owner = 0;
    quint64 links = 0;
    bool operator==(const FileIdentity &) const = default;
    // Held to the rule of a file of the program's own: the user's, with one name.
    platform::OwnFileCheck OwnCheck() const;
};
// The identity of the regular file at path (a link there is not followed);
// an error naming the path for anything else.
platform::Result<FileIdentity> IdentityOf(const QString &path);

// A name from the disk (the path of a folder or a file, a link's text) as
// messages give it: on one line, each control character (0x00-0x1F, 0x7F)
// written "?", as movefile.sh writes the names it gives. A report of several
// lines is cut into lines at its line ends only.
QString ShownName(const QString &name);

// The CRC-32 register of the list ("abc" gives 0xCADBBE3D: the standard CRC-32
// inverted) carried from reg over len more bytes.
inline constexpr std::uint32_t kListCrcStart = 0xFFFFFFFFu;
std::uint32_t UpdateListCrc(std::uint32_t reg, const void *data, qint64 len);

// What a file holds: its size, the list's CRC-32 and the SHA-256 of its
// bytes, all taken from one reading.
struct FileContent {
    qint64 size = 0;
    std::uint32_t crc = 0;
    QByteArray sha256;
    bool operator==(const FileContent &) const = default;
};
// The content of the regular file at path, read in blocks (a link there is
// not followed) as BoundedRead reads it; an error naming the path for
// anything else, or for a file that changed while it was read.
platform::Result<FileContent> ContentOf(const QString &path);

// Reads an open file from its start up to the size it had when it was
// opened (opened: what fstat gave then), block by block: a file that another
// process keeps writing or extending is read no further than that. After
// each block the file is looked at again: a change of its size or its
// times since it was opened, or a block that ends before that size, ends
// the reading with an error naming path ("файл … изменился во время
// чтения"), since the bytes read are then no one state of the file.
class BoundedRead {
public:
    BoundedRead(int fd, const FileIdentity &opened, QString path);
    // The next bytes into buf, at most max: their count, 0 at the end, -1
    // after an error (error() says which).
    qint64 read(char *buf, qint64 max);
    // All the bytes at once, when the file holds no more than max (else an
    // error naming the file and max).
    platform::Result<QByteArray> readAll(qint64 max);
    bool failed() const { return m_failed; }
    const platform::Error &error() const { return m_error; }

private:
    bool fail(int err, const QString &why);
    int m_fd;
    FileIdentity m_opened;
    QString m_path;
    qint64 m_at = 0;
    bool m_failed = false;
    platform::Error m_error;
};

// A descriptor held open with the path it was opened by (the name messages
// give it); closed with the object, and moved, never copied.
class HeldDescriptor {
public:
    HeldDescriptor(HeldDescriptor &&other) noexcept;
    HeldDescriptor &operator=(HeldDescriptor &&other) noexcept;
    ~HeldDescriptor();
    int fd() const { return m_fd; }

protected:
    HeldDescriptor() = default;
    int m_fd = -1;
    QString m_path;
};

// What a walk below a folder does with a symbolic link in the place of a
// folder: refuses it (the folders the updater makes for itself), or follows
// one that the administrator made (the installation): see OwnBelow.
enum class FolderLinks { Refused,
                         Followed };

// A folder held open: what is done in it is named relative to it, so that
// nothing done there goes into a folder put in its place later. Closed with
// the object.
class OpenedFolder : public HeldDescriptor {
public:
    // The folder at path, each link on the way followed as the system
    // follows it (a folder held to the start-up rule: the installation, the
    // update or the backup folder).
    static platform::Result<OpenedFolder> Open(const QString &path);
    // The folder at relative below this one (parts separated by "/"; empty:
    // this folder again), each part opened without following a link, and
    // made (kFolderMode less the umask) when it is missing and make is set.
    // Each part must be a folder of the running user's own that no other
    // user may write to (OwnFolderRefusal): an error naming the first that is
    // not ("каталог … не годится: …"), before anything is made or opened in it.
    // With FolderLinks::Followed a symbolic link at a part is taken when root
    // or the running user owns it (the folder it stands in has held to the
    // rule already): it is read once and the folder it leads to is opened
    // from the folder it stands in and held to the start-up rule
    // (OthersCanChangeFolder) where the system opened it: by the path the
    // system gives for the folder opened, and by the way the link's text
    // takes to it (a ".." after another link goes up from where that link
    // leads); the walk goes on below it as below any other. A
    // link of another owner, or one that leads to no folder or to one that
    // fails the rule, is refused with the link, where it leads and why.
    platform::Result<OpenedFolder> OwnBelow(const QString &relative, bool make, FolderLinks links = FolderLinks::Refused) const;
    const QString &path() const { return m_path; }
    // The path of name in the folder, as messages name it.
    QString pathOf(const QString &name) const;

private:
    OpenedFolder() = default;
    // The folder the symbolic link name in this folder (link, as it was
    // looked at) leads to, held to the start-up rule (see OwnBelow).
    platform::Result<OpenedFolder> throughLink(const QString &name, const struct stat &link) const;
};

// Why the folder open as fd is not one of the running user's own that no
// other user may write to: not a folder, of another owner, writable by
// others, or writable by its group (see OthersCanChangeFolder). Empty when
// it is one.
QString OwnFolderRefusal(int fd);

// What the open file fd holds from its start up to its size now, read in
// blocks as BoundedRead reads it; an error naming path (the file's name in
// messages) when it cannot be read or changes meanwhile.
platform::Result<FileContent> ContentOf(int fd, const QString &path);

// A regular file opened once for reading, a link at its name not followed:
// who it is, what it holds and the owner and mode it is given are all taken
// through the descriptor, so a file renamed into its place later changes none
// of them. Closed with the object.
class OpenedFile : public HeldDescriptor {
public:
    // An error naming the path for anything but a regular file (a FIFO is
    // not waited for).
    static platform::Result<OpenedFile> Open(const QString &path);
    // The file name in folder, the same way.
    static platform::Result<OpenedFile> Open(const OpenedFolder &folder, const QString &name);
    platform::Result<FileIdentity> Identity() const;
    // The file as it stood when it was opened: every read of it stops at
    // that size, and a change since is a file that changed while read.
    const FileIdentity &Opened() const { return m_opened; }
    // What the file holds from its start, read as BoundedRead reads it.
    platform::Result<FileContent> Content() const;
    // The reading of the file from its start, bounded by its size when opened.
    BoundedRead Reader() const { return BoundedRead(m_fd, m_opened, m_path); }
    const QString &path() const { return m_path; }

private:
    OpenedFile() = default;
    static platform::Result<OpenedFile> take(int fd, const QString &path);
    FileIdentity m_opened;
};

// Writes len bytes whole to the descriptor; 0, or the system's error number
// of the write that failed (a write that fits only in part is carried on, so
// a full disk gives ENOSPC).
int WriteAll(int fd, const char *data, size_t len);

// Moves Source over Target in one rename; across file systems the source is
// copied beside the target, flushed, renamed over it and then removed. When
// sourceFd is the source opened, that copy is read from it and takes its
// owner, group, mode and access ACL.
// The result carries the system's reason of a failure.
platform::Status MoveFileReplace(const QString &source, const QString &target, int sourceFd = -1);
// The same for the file name in folder from, moved to toName in folder to:
// both named relative to the folders held open.
platform::Status MoveFileReplace(const OpenedFolder &from, const QString &name, const OpenedFolder &to, const QString &toName,
                                 int sourceFd = -1);

// Copies Source over Target (through a temporary file beside it, made anew:
// whatever stood at the temporary name is removed, never written through).
// The copy has Source's owner, group and mode as far as the running user
// may give them (see CarryFileMode), and its access ACL. A symbolic link at
// Source is copied as a link with the same text, never through it. An ACL
// that cannot be given to the copy (its file system has none) fails the copy.
// What is copied is the file as it stood when it was opened: its size then,
// its holes kept as holes (only the parts that hold data are written), and
// only when the data fits into the space free for users on Target's file
// system; a file whose size or times change while it is copied fails the
// copy ("файл … изменился во время копирования"), and so does one whose data
// would not fit, before anything is written ("… не помещается …").
platform::Status CopyFileReplace(const QString &source, const QString &target);
// The same for the file name in folder from, copied to toName in folder to.
platform::Status CopyFileReplace(const OpenedFolder &from, const QString &name, const OpenedFolder &to, const QString &toName);

// The last-write time of a file (UTC, or local when local is set); invalid
// for a missing file or a folder.
QDateTime GetFileWriteTime(const QString &fileName, bool local = false);

// Sets the last-access and last-write times (Linux keeps no creation time).
// dt is taken as local time when local is set, else as UTC; a time later
// than kLatestFileTime is set as that time. Nothing happens when the file
// cannot be reached.
void SetFileTimes(const QString &fileName, bool local, const QDateTime &dt);
// The latest file time set: the last second whose count of nanoseconds
// since 1970 a signed 64-bit integer holds (2262-04-11 23:47:16 UTC), so
// that every program reading the file's times in nanoseconds can.
inline constexpr qint64 kLatestFileTime = 9223372036;
// The write time a file gets when SetFileTimes is given utc (a UTC time):
// utc itself, or kLatestFileTime for a later one. A file set so is as new as
// the time it was set for.
QDateTime BoundedFileTime(const QDateTime &utc);

QDateTime UtcToLocal(const QDateTime &utc);

// The file name (without folder) of the running program.
QString OwnProgramName();

// Gives the open new file fd the owner, the group, the permission bits and
// the access ACL of the regular file at the name it replaces, as far as the
// running user may: a setuid bit goes only with the old owner, a setgid bit
// only with the old group. An access ACL of the old file (named users and
// groups, and its mask, which the group's bits of its mode show) goes with
// it, and none goes when the old file has none; an ACL that cannot be given
// (the new file's file system has none, or the user may not set it) is an
// error naming the replaced file, and the file must not go in: its mode
// alone would give the group what the mask gives named users. A file that
// replaces none keeps its owner and gets the mode of a new file: 0644 less
// the umask (whatever the umask lets others do, they never write it), made
// executable for those who may read it when it starts like a program
// ("\x7fELF" or "#!"), and no ACL. A symbolic link at that name is replaced
// as a name: the new file gets the link's owner and group and the mode of a
// new file, never anything of what the link points at.
platform::Status CarryFileMode(int fd, const QString &replaced);
// The same for the file name in folder.
platform::Status CarryFileMode(int fd, const OpenedFolder &folder, const QString &name);
// Takes a file that CarryFileMode prepared back as a download of the user's
// own (kDownloadMode, no ACL), when it goes back to the update folder: the
// open file fd, or the regular file at path or name in folder (a link there
// is not followed).
void ReclaimDownload(int fd);
void ReclaimDownload(const QString &path);
void ReclaimDownload(const OpenedFolder &folder, const QString &name);

// The modes of what the updater makes, whatever the umask lets others do
// (the umask may only take more away): its folders may be read by all,
// written by the user alone; a download, a sidecar and the replacement
// script are the user's alone.
inline constexpr unsigned kFolderMode = 0755;
inline constexpr unsigned kNewFileMode = 0644;
inline constexpr unsigned kDownloadMode = 0600;
inline constexpr unsigned kScriptMode = 0700;
// Why a user other than the running one and root could put files of his own
// into the folder at path, or rename or replace it: the folder itself open
// to others for writing or of another owner, or a folder on the way to it
// (up to the root folder, each link followed as the system follows it) of
// another owner, or open to others for writing without the sticky bit, or a
// link on the way of another owner. A folder its group may write to is open
// to others when the group has a member other than the running user (listed
// in the group, or a user whose primary group it is) or none at all: a
// user's private group, of which he is the only member, is his own. A
// folder with an access ACL whose mask lets write is open to others whatever
// its group: the users and groups the ACL names may write. Empty when none
// of these holds.
// With above, path is a folder above the one in question (one still to be
// made): it is held to the rule of a folder on the way.
QString OthersCanChangeFolder(const QString &path, bool above = false);

// Makes the folder and every missing folder above it, each kFolderMode less
// the umask; true when path is a folder then.
bool MakeFolders(const QString &path);

} // namespace freshen
