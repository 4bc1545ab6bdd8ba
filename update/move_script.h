#pragma once

// The replacement script, movefile.sh: the program's own file that could not
// be replaced while the program ran, and the files that wait with it, are
// moved in their places by a shell script once the program has ended.

#include "update/file_ops.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace freshen {

inline const QString kMoveScriptName = QStringLiteral("movefile.sh");
// The log the script appends its results to, in the installation folder.
inline const QString kMoveLogName = QStringLiteral("freshen.log");
// The lock of the installation folder, held by a run of the updater and by
// the script while it moves files: a regular file of one name that only the
// running user may open (0600), so that no other user can hold either. Its
// holder writes itself into it: "<pid> <name>\n".
inline const QString kFolderLockName = QStringLiteral("freshen.lock");
// How long a copy of the script waits for the lock before it gives up and
// leaves the files where they are: longer than another copy tries its moves
// while the program runs (the updater's attempts, a second each).
constexpr int kMoveScriptLockWaitSeconds = 120;

// The line a holder of the lock writes into it.
QByteArray LockHolderLine(qint64 pid, const QString &name);
// Who holds the lock open as fd, as the holder wrote it; pid 0 when the file
// names no one.
struct LockHolder {
    qint64 pid = 0;
    QString name;
};
LockHolder ReadLockHolder(int fd);
// Whether the holder still runs: a process of its number runs the program it
// names, as its own program (the file it runs, /proc/<pid>/exe, or its first
// argument where that cannot be read) or as the script /bin/sh runs (the
// shell's first argument after its options). A file that one of its other
// arguments names is not its program (an editor or a pager with that file
// open). A line left by a process that has ended, its number since given to
// another or to none, names no one.
bool LockHolderRuns(const LockHolder &holder);

// One file the script moves.
struct ScriptMove {
    QString path;           // as listed: the log names it
    QString source, target; // in the update folder, in the installation
    bool follows = false;   // moved after the file before it, and only with it (the signature of the program file)
    FileContent checked;    // what the file held when it was checked last
    // the owner, group and permission bits the updater gave the file it
    // checked (NoteOwnerAndMode); a file that has others is not moved
    unsigned owner = ~0u, group = ~0u, mode = ~0u;
};

// Notes in move the owner, group and permission bits the updater has just
// given the file: read through fd, the descriptor it checked and gave them
// through, or else at the source's name (a link there is not followed);
// false when there is no file.
bool NoteOwnerAndMode(ScriptMove &move, int fd = -1);

// The text of the script, to be run by /bin/sh in the installation folder.
// A file and the files that follow it make a set; each set is moved in list
// order, whole or not at all. Each file of a set is first moved from the
// update folder to a name of the script's own beside its target
// (".<name>.movefile-new") and checked there: a regular file of one name,
// with the owner, group and mode the updater gave it, holding what was
// checked (its size by stat, its SHA-256 by sha256sum). Only then is each put
// in place, the first file first, by one rename over what stands at the
// target, so that the target holds the old file or the new one at every
// moment, also when the script is killed. A file that a later file of the
// set may take back keeps the old file first under a second name (a hard
// link, made by ln only where nothing stands: it follows no link and enters
// no folder) of the script's own (".<name>.movefile-old") until the whole
// set is in; when a later file cannot go in, the old file is renamed back
// over the new one, which gets its staged name again (a folder where a file
// that follows goes refuses the set before anything is replaced). Nothing is
// written through a link or into a folder that stands at a name. Anything
// that stands at one of the script's own names refuses the set; the undo
// takes back only the files the script put (a name is taken back only while
// it holds the file the script moved there). A set taken back returns its
// files to the update folder. The set is tried again each second while the
// process programPid runs (at most attempts times) and once more after it
// has ended, when a move failed; a file that is not what was checked, or is
// missing or not a regular file, ends the set's tries, and so does a try
// that could not take back all it did. Before the moves, the log names every
// name the set's files pass through; a set that is in is reported as moved,
// and a kept name that cannot be removed after it is a warning of its own;
// a set that is not in is reported with its reason and, unless all its
// files went back as they were, with where each new and old file is. Each
// result is appended to the log in the log's own line form (the time by
// date(1)); a link, a FIFO or a file of several names at the log's name is
// replaced, never written through. One copy of the script at a time moves
// files in the folder, and none while a run of the updater works there: it
// holds kFolderLockName with flock(1) where there is one. The lock is taken
// only as a regular file of one name of the user's own, opened without
// following a link (made 0600 where nothing stands, its mode narrowed to the
// user's through the descriptor) and checked through the descriptor it was
// opened as; anything else stops the script before it moves anything. A copy
// that finds the lock held logs who holds it (named only while a process of
// the number written runs that program, see LockHolderRuns; else "another
// process") and waits at most lockWaitSeconds; then it gives up, logs who
// holds it still and where each file of each set is, and ends with 1. A lock
// file that cannot be made or opened is logged in a line of the script's
// own, with the folder and the system's reason. Before a set moves, every
// folder and link its paths pass through, from / as the system follows them
// when the script runs, is held again to the rule the updater held them to
// (root's or the user's; others may write to a folder on the way only with
// the sticky bit, and to the file's folder not at all): a path that fails
// leaves the set where it is, with the folder named. A copy that finds a set's files gone from
// the update folder looks for them where a copy of the script puts them: a
// set whose every file holds the checked bytes in its place is reported as in
// already; otherwise the log says where each new file is, never that one was
// left in the update folder when it is not there. The script ends with 0 and
// removes itself when every file moved (or was in already), else it ends
// with 1 and stays.
QByteArray MoveScriptText(const std::vector<ScriptMove> &moves, qint64 programPid, int attempts,
                          int lockWaitSeconds = kMoveScriptLockWaitSeconds);

} // namespace freshen
