#include "update/move_script.h"

#include "link/common/Logfiles.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/whole_file.h"
#include "update/UpdateList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace freshen {

namespace {

// A shell word of the bytes, in single quotes.
QByteArray shellQuote(const QByteArray &s)
{
    QByteArray q = s;
    q.replace('\'', "'\\''");
    return '\'' + q + '\'';
}

QByteArray shellQuote(const QString &path)
{
    return shellQuote(QFile::encodeName(path));
}

// The strftime(3) pattern of a log's date or time format ("dd-mm-yyyy",
// "hh:nn:ss"): the script stamps its lines with date(1).
QByteArray strftimePattern(const QString &format)
{
    static const std::pair<const char *, const char *> tokens[] = {{"yyyy", "%Y"}, {"yy", "%y"}, {"dd", "%d"}, {"mm", "%m"}, {"hh", "%H"}, {"nn", "%M"}, {"ss", "%S"}};
    const QByteArray f = format.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < f.size();) {
        bool matched = false;
        for (const auto &[token, conversion] : tokens)
            if (f.mid(i).startsWith(token)) {
                out += conversion;
                i += qsizetype(std::strlen(token));
                matched = true;
                break;
            }
        if (!matched) {
            out += f[i] == '%' ? QByteArray("%%") : QByteArray(1, f[i]);
            ++i;
        }
    }
    return out;
}

// The shell code of wayok: the rule the updater held the folders of a path
// to, checked again as the system reaches them when the script runs (a
// folder may have gone since, and another user's come in its place).
// "wayok <folder>" follows the path from / as the system does (each link and
// "..", ".." from the folder reached; a link's text read as it stands now,
// byte for byte): every link on the way must be root's or the user's, every
// folder on the way root's or the user's, and one that others may write to
// must have the sticky bit; the folder it ends in must be root's or the
// user's and no one else may write to it. Others may write where the mode
// lets all write, or the group when its ACL names users or groups, or when
// the group has a member other than the user (listed in it, or by his
// primary group) or none at all, as the system's user database lists them
// (asked once a run for each group, and only for a folder its group may
// write to). The walk itself runs no program but readlink for a link: what
// stands at each name it passed is then read by one stat for the whole path
// (a name that no longer holds what the walk found there fails it), and the
// names are held to the rule in the order the walk passed them. False with
// err naming the folder or link that fails and why.
QByteArray folderRule()
{
    QByteArray code = R"sh(me=$(id -u)
nl='
'
members() {
  g=$(getent group "$1" 2>/dev/null) || return 1
  member=
  for u in $(printf '%s' "${g##*:}" | tr ',' ' '); do
    [ "$(id -u -- "$u" 2>/dev/null)" = "$me" ] || return 1
    member=1
  done
  p=$(getent passwd 2>/dev/null | awk -F: -v g="$1" -v me="$me" '$4 == g && $3 != me { print "o"; exit } $4 == g { print "m" }')
  case "$p" in
  *o*) return 1 ;;
  *m*) member=1 ;;
  esac
  [ -n "$member" ]
}
grp=' '
onlyus() {
  case "$grp" in
  *" $1:0 "*) return 0 ;;
  *" $1:1 "*) return 1 ;;
  esac
  if members "$1"; then
    grp="$grp$1:0 "
    return 0
  fi
  grp="$grp$1:1 "
  return 1
}
writers() {
  w=
  if [ $(($2 & 2)) != 0 ]; then
    w=@ALL@
    return 0
  fi
  [ $(($2 & 16)) != 0 ] || return 0
  case "$(ls -ld -- "$1" 2>/dev/null)" in
  ??????????+*)
    w=@ACL@
    return 0 ;;
  esac
  if ! onlyus "$3"; then
    gn=$(getent group "$3" 2>/dev/null | cut -d: -f1)
    w=@GROUP@"$(oneline "${gn:-$3}")"
  fi
}
# The kind of the next name the walk passed (k: d a folder, l a link) and
# stat's next line (sl), each taken off what is left of them.
nextanswer() {
  k=${kinds%"${kinds#?}"}
  kinds=${kinds#?}
  sl=${a%%"$nl"*}
  a=${a#*"$nl"}
}
wayok() {
  way=$1
  todo=$1
  at=
  hops=0
  kinds=d
  set -- /
  while :; do
    while [ "${todo#/}" != "$todo" ]; do todo=${todo#/}; done
    [ -n "$todo" ] || break
    case "$todo" in
    */*) name=${todo%%/*}; todo=${todo#*/} ;;
    *) name=$todo; todo= ;;
    esac
    case "$name" in
    .) continue ;;
    ..) at=${at%/*}; continue ;;
    esac
    next=$at/$name
    if [ -L "$next" ]; then
      hops=$((hops + 1))
      [ "$hops" -le 40 ] || { err=@BAD@"$(oneline "$way")"@COLON@"$(oneline "$next")"@LOOP@; return 1; }
      # the text whole: $(...) drops the newlines it ends in, readlink adds
      # one; a link gone (or no longer a link) since the look at it fails it
      t=$(readlink -- "$next" && printf x) || { err=@BAD@"$(oneline "$way")"@LINK@"$(oneline "$next")"@SWAPPED@; return 1; }
      t=${t%x}
      t=${t%"$nl"}
      set -- "$@" "$next"
      kinds=${kinds}l
      case "$t" in
      /*) at= ;;
      esac
      todo=$t/$todo
      continue
    fi
    if [ ! -d "$next" ]; then
      err=@BAD@"$(oneline "$way")"@COLON@"$(oneline "$next")"@NOFOLDER@
      return 1
    fi
    at=$next
    set -- "$@" "$next"
    kinds=${kinds}d
  done
  last=${at:-/}
  # stat answers the names in order, one line each, and writes why a name
  # fails after the answers to the names before it: the first line that is
  # no answer tells the name that changed since the walk passed it
  a=$(stat -c '%u %g %f' -- "$@" 2>&1) || {
    for s; do
      nextanswer
      case "$sl" in
      ''|*[!0-9a-f\ ]*) break ;;
      esac
    done
    case "$sl" in
    stat:*|/*/stat:*)
      if [ "$k" = l ]; then
        err=@BAD@"$(oneline "$way")"@LINK@"$(oneline "$s")"@SWAPPED@
      else
        err=@BAD@"$(oneline "$way")"@COLON@@FOLDER@"$(oneline "$s")"@CHANGED@
      fi ;;
    *) err=@BAD@"$(oneline "$way")"@COLON@"$(oneline "${sl:-stat}")" ;;
    esac
    return 1
  }
  for s; do
    nextanswer
    su=${sl%% *}
    sl=${sl#* }
    sg=${sl%% *}
    sm=${sl#* }
    case "$su.$sg.$sm" in
    .*|*..*|*.|*[!0-9a-f.]*)
      err=@BAD@"$(oneline "$way")"@COLON@"$(oneline "$s")"@NOFOLDER@
      return 1 ;;
    esac
    sm=$((0x$sm))
    if [ "$k" = l ]; then
      if [ $((sm & 61440)) != 40960 ]; then
        err=@BAD@"$(oneline "$way")"@LINK@"$(oneline "$s")"@SWAPPED@
        return 1
      fi
      if [ "$su" != 0 ] && [ "$su" != "$me" ]; then
        err=@BAD@"$(oneline "$way")"@LINK@"$(oneline "$s")"@ONWAYOWN@"$su)"
        return 1
      fi
      continue
    fi
    if [ $((sm & 61440)) != 16384 ]; then
      err=@BAD@"$(oneline "$way")"@COLON@"$(oneline "$s")"@NOFOLDER@
      return 1
    fi
    sm=$((sm & 4095))
    if [ "$s" = "$last" ]; then
      if [ "$su" != 0 ] && [ "$su" != "$me" ]; then
        err=@FOLDER@"$(oneline "$s")"@ITSELF@@OTHERS@"$su)"
        return 1
      fi
      writers "$s" "$sm" "$sg"
      if [ -n "$w" ]; then
        err=@FOLDER@"$(oneline "$s")"@INTOIT@"$w"@MODE@"$(printf '%04o' "$sm"))"
        return 1
      fi
    else
      if [ "$su" != 0 ] && [ "$su" != "$me" ]; then
        err=@BAD@"$(oneline "$way")"@COLON@@FOLDER@"$(oneline "$s")"@ONWAYOWN@"$su)"
        return 1
      fi
      writers "$s" "$sm" "$sg"
      if [ -n "$w" ] && [ $((sm & 512)) = 0 ]; then
        err=@BAD@"$(oneline "$way")"@COLON@@INTO@"$(oneline "$s")"@ONWAY@"$w"@MODE@"$(printf '%04o' "$sm"))"
        return 1
      fi
    fi
  done
}
)sh";
    auto cp = [](const QString &text) { return shellQuote(platform::toCp1251(text)); };
    const std::pair<const char *, QString> words[] = {
        {"@ALL@", QStringLiteral("другие пользователи")},
        {"@ACL@", QStringLiteral("пользователи и группы из его списка прав доступа (ACL)")},
        {"@GROUP@", QStringLiteral("пользователи группы ")},
        {"@FOLDER@", QStringLiteral("каталог ")},
        {"@OTHERS@", QStringLiteral(" принадлежит другому пользователю (uid ")},
        {"@ONWAYOWN@", QStringLiteral(" на пути к нему принадлежит другому пользователю (uid ")},
        {"@INTO@", QStringLiteral("в каталог ")},
        {"@ONWAY@", QStringLiteral(" на пути к нему могут писать ")},
        {"@MODE@", QStringLiteral(" (права ")},
        {"@BAD@", QStringLiteral("каталог ")},
        {"@COLON@", QStringLiteral(" не годится: ")},
        {"@LINK@", QStringLiteral(" не годится: ссылка ")},
        {"@LOOP@", QStringLiteral(": слишком много ссылок")},
        {"@NOFOLDER@", QStringLiteral(" не каталог")},
        {"@SWAPPED@", QStringLiteral(" сменилась, пока путь проверялся")},
        {"@CHANGED@", QStringLiteral(" сменился, пока путь проверялся")},
        {"@ITSELF@", QStringLiteral(" не годится: он")},
        {"@INTOIT@", QStringLiteral(" не годится: в него могут писать ")},
    };
    for (const auto &[key, text] : words)
        code.replace(key, cp(text));
    return code;
}

} // namespace

bool NoteOwnerAndMode(ScriptMove &move, int fd)
{
    struct stat st {};
    const int got = fd >= 0 ? ::fstat(fd, &st) : ::lstat(QFile::encodeName(move.source).constData(), &st);
    if (got != 0)
        return false;
    move.owner = unsigned(st.st_uid);
    move.group = unsigned(st.st_gid);
    move.mode = unsigned(st.st_mode & 07777);
    return true;
}

QByteArray LockHolderLine(qint64 pid, const QString &name)
{
    return QByteArray::number(pid) + ' ' + name.toUtf8() + '\n';
}

LockHolder ReadLockHolder(int fd)
{
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    const QList<QByteArray> words = QByteArray(buf, n > 0 ? qsizetype(n) : 0).split('\n').value(0).simplified().split(' ');
    LockHolder h;
    bool ok = false;
    h.pid = words.value(0).toLongLong(&ok);
    if (!ok || h.pid <= 0)
        return {};
    h.name = QString::fromUtf8(words.value(1));
    return h;
}

bool LockHolderRuns(const LockHolder &holder)
{
    if (holder.pid <= 0 || holder.name.isEmpty())
        return false;
    const QByteArray proc = "/proc/" + QByteArray::number(holder.pid);
    QFile cmdline(QString::fromLatin1(proc + "/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    const QByteArray name = holder.name.toUtf8();
    auto names = [&name](const QByteArray &path) { return !path.isEmpty() && (path == name || path.endsWith('/' + name)); };
    // the process's own program: its file, or its first argument where that cannot be read
    QByteArray exe(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink((proc + "/exe").constData(), exe.data(), size_t(exe.size()));
    exe.truncate(n > 0 && n < exe.size() ? qsizetype(n) : 0);
    if (exe.endsWith(" (deleted)"))
        exe.chop(10);
    if (names(exe.isEmpty() ? args.value(0) : exe))
        return true;
    // a script: /bin/sh running it, the first argument after the shell's options
    struct stat shell {};
    struct stat program {};
    if (::stat("/bin/sh", &shell) != 0 || ::stat((proc + "/exe").constData(), &program) != 0 || shell.st_dev != program.st_dev ||
        shell.st_ino != program.st_ino)
        return false;
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].startsWith('-') && !args[i].startsWith('+'))
            return names(args[i]);
    return false;
}

QByteArray MoveScriptText(const std::vector<ScriptMove> &moves, qint64 programPid, int attempts, int lockWaitSeconds)
{
    // "-T": a folder in a file's place is an error, not a place to move into.
    // The program has ended by the time the script writes its results: each
    // log line is laid out here by the log's own form, only the time is
    // filled in by date(1) as the line is written.
    xlink::TLogFile form;
    const QByteArray stamp = strftimePattern(form.LogDateFormat()) + platform::toCp1251(QString(form.FieldSeparator())) +
                             strftimePattern(form.LogTimeFormat());
    auto logLine = [&](xlink::TLogMessageType type, const QString &text, const QByteArray &tail = QByteArray()) {
        // the line of an empty text at a known time: what stands before the time and what after
        const double probe = platform::fromQDateTime(QDateTime(QDate(2003, 2, 1), QTime(4, 5, 6)));
        const QString bare = form.FormatLine(type, QLatin1Char('F'), QString(), probe);
        const QString at = platform::formatDateTime(form.LogDateFormat(), probe) + form.FieldSeparator() +
                           platform::formatDateTime(form.LogTimeFormat(), probe);
        const qsizetype pos = bare.indexOf(at);
        const QString head = bare.left(pos);
        const QString rest = bare.mid(pos + at.size()) + EscapeControls(text);
        return QByteArray("log ") + shellQuote(platform::toCp1251(head)) + ' ' + shellQuote(platform::toCp1251(rest)) + tail + '\n';
    };
    auto moved = [&](const ScriptMove &p) { return logLine(xlink::lmtInfo, QStringLiteral("%1: файл %2 заменен новым").arg(kMoveScriptName, p.path)); };
    auto notMoved = [&](const ScriptMove &p) {
        return logLine(xlink::lmtError, QStringLiteral("%1: файл %2 не заменен: ").arg(kMoveScriptName, p.path), "\"$err\"");
    };
    // the size, SHA-256, owner, group and mode a file is checked against
    auto expected = [&](const ScriptMove &p) {
        return QByteArray::number(p.checked.size) + ' ' + p.checked.sha256.toHex() + ' ' + QByteArray::number(p.owner) + ' ' +
               QByteArray::number(p.group) + ' ' + QByteArray::number(p.mode & 07777, 8);
    };
    auto checked = [&](const ScriptMove &p) { return "checked " + shellQuote(p.source) + ' ' + expected(p); };
    auto cp = [](const QString &text) { return shellQuote(platform::toCp1251(text)); };
    QByteArray script =
        "#!/bin/sh\n"
        // the log it may make is written by the user alone, whatever the umask lets others do
        "umask \"$(printf '%o' $((0$(umask) | 022)))\"\n"
        "log() {\n"
        "  l=" +
        shellQuote(kMoveLogName) + "\n" +
        "  if [ -L \"$l\" ] || { [ -e \"$l\" ] && { [ ! -f \"$l\" ] || [ \"$(stat -c %h -- \"$l\")\" != 1 ]; }; }; then\n"
        "    rm -f -- \"$l\"\n"
        "  fi\n"
        "  printf '%s%s%s\\r\\n' \"$1\" \"$(date '+" +
        stamp + "')\" \"$2\" >> \"$l\"\n" +
        "}\n"
        // What stands at a name (a link itself, not where it leads), as the
        // script last moved it: its device and inode, and what another file
        // given the inode after it would hardly share (type and mode, owner,
        // group, names, size and the time of its last change, which a rename
        // sets: it is taken after each move).
        "ident() {\n"
        "  stat -c '%d %i %f %u %g %h %s %z' -- \"$1\" 2>/dev/null\n"
        "}\n"
        // Whether the file is the one the updater checked and left: a
        // regular file of one name (a second name would let its writer change
        // it after the check), with the owner, group and mode the updater gave
        // it and the bytes that were checked. err says why not.
        "checked() {\n"
        "  if [ -L \"$1\" ] || [ ! -f \"$1\" ]; then\n"
        "    err=" +
        cp(QStringLiteral("не обычный файл")) + "\n" +
        "    return 1\n"
        "  fi\n"
        "  a=$(stat -c '%s %h %u %g %a' -- \"$1\" 2>&1) || { reason \"$a\"; return 1; }\n"
        "  h=$(sha256sum < \"$1\") || h=\n"
        "  if [ \"${a%% *}\" != \"$2\" ] || [ \"${h%% *}\" != \"$3\" ]; then\n"
        "    err=" +
        cp(QStringLiteral("его размер или содержимое не те, что были проверены")) + "\n" +
        "    return 1\n"
        "  fi\n"
        "  a=${a#* }\n"
        "  if [ \"${a%% *}\" != 1 ]; then\n"
        "    err=" +
        cp(QStringLiteral("у него ")) + "\"${a%% *}\"" + cp(QStringLiteral(" имени (жесткие ссылки)")) + "\n" +
        "    return 1\n"
        "  fi\n"
        "  if [ \"${a#* }\" != \"$4 $5 $6\" ]; then\n"
        "    err=" +
        cp(QStringLiteral("владелец, группа и права у него (")) + "\"${a#* }\"" + cp(QStringLiteral(") не те, что ему дала программа (")) +
        "\"$4 $5 $6\"')'\n" +
        "    return 1\n"
        "  fi\n"
        "}\n"
        // Whether the file at $1 holds the bytes that were checked ($2 bytes,
        // SHA-256 $3), whatever its names, owner and mode: where a new file
        // is that this copy of the script did not move.
        "holds() {\n"
        "  [ ! -L \"$1\" ] && [ -f \"$1\" ] || return 1\n"
        "  h=$(stat -c %s -- \"$1\" 2>/dev/null) && [ \"$h\" = \"$2\" ] || return 1\n"
        "  h=$(sha256sum < \"$1\" 2>/dev/null) && [ \"${h%% *}\" = \"$3\" ]\n"
        "}\n" +
        folderRule() +
        // a command's own text, on one line without control characters
        "oneline() {\n"
        "  printf '%s' \"$1\" | tr '\\000-\\037\\177' '?'\n"
        "}\n"
        "reason() {\n"
        "  err=$(oneline \"$1\")\n"
        "}\n"
        // the device and inode at a name: two names of one file share them
        "inode() {\n"
        "  stat -c '%d %i' -- \"$1\" 2>/dev/null\n"
        "}\n"
        // Removes $1 while it is a second name of the file at $2 (a name
        // that holds anything else is not the script's to take); false when
        // the second name stays.
        "drop() {\n"
        "  a=$(inode \"$1\") || return 0\n"
        "  [ \"$a\" = \"$(inode \"$2\")\" ] || return 0\n"
        "  rm -f -- \"$1\" 2>/dev/null\n"
        "}\n"
        // A file goes from the update folder to a name of the script's own
        // beside its target first (nothing stands there: the set looked) and
        // is checked there: what is renamed into place later is what was
        // checked. A rename never writes through what may have come to stand
        // at the name meanwhile: a link is replaced, a folder fails it.
        // 1: it could not be moved, 2: it is not what was checked. at: where
        // the file is now (see unstage; "new": at the staged name).
        "stage() {\n"
        "  at=src\n"
        "  out=$(mv -f -T -- \"$1\" \"$2\" 2>&1) || { reason \"$out\"; return 1; }\n"
        "  at=new\n"
        "  checked \"$2\" \"$3\" \"$4\" \"$5\" \"$6\" \"$7\" && return 0\n"
        "  unstage \"$2\" \"$1\"\n"
        "  return 2\n"
        "}\n"
        // Back to the update folder, while the name holds the file the
        // script moved there (its identity, when given); a file that cannot
        // go back goes. at: "src" back in the update folder, "gone" removed
        // (why: the reason it did not go back), "new" still at the staged
        // name, "lost" the name holds another file or none.
        "unstage() {\n"
        "  if [ -n \"$3\" ] && [ \"$(ident \"$1\")\" != \"$3\" ]; then\n"
        "    at=lost\n"
        "    return 0\n"
        "  fi\n"
        "  if out=$(mv -f -T -- \"$1\" \"$2\" 2>&1); then\n"
        "    at=src\n"
        "    return 0\n"
        "  fi\n"
        "  why=$(oneline \"$out\")\n"
        "  at=new\n"
        "  rm -f -- \"$1\" 2>/dev/null && at=gone\n"
        "  return 0\n"
        "}\n"
        // Puts the staged file in place by one rename over what stands there:
        // the place holds the old file or the new one at every moment. nid:
        // the new file's identity there. With $4 = 1 the old file (anything
        // but a folder; a link itself) is first given a second name of the
        // script's own, made by ln only where nothing stands (it follows no
        // link and enters no folder), and kept by it until the set is in; kid:
        // its identity there, empty when nothing was kept. A failed rename
        // leaves the place as it was, and the second name goes (spare=1 when
        // it cannot).
        "put() {\n"
        "  kid=\n"
        "  spare=\n"
        "  made=\n"
        "  if [ \"$4\" = 1 ] && { [ -L \"$2\" ] || { [ -e \"$2\" ] && [ ! -d \"$2\" ]; }; }; then\n"
        "    out=$(ln -P -T -- \"$2\" \"$3\" 2>&1) || { reason \"$out\"; return 1; }\n"
        "    made=1\n"
        "  fi\n"
        "  if out=$(mv -f -T -- \"$1\" \"$2\" 2>&1); then\n"
        "    at=put\n"
        "    nid=$(ident \"$2\")\n"
        "    [ -z \"$made\" ] || kid=$(ident \"$3\")\n"
        "    return 0\n"
        "  fi\n"
        "  reason \"$out\"\n"
        "  [ -z \"$made\" ] || drop \"$3\" \"$2\" || spare=1\n"
        "  return 1\n"
        "}\n"
        // Takes back a file put in place, while the place holds it ($4, its
        // identity there). The old file kept under its second name ($3, its
        // identity $5) goes back by one rename over the new one, which first
        // gets its staged name again as a second name: the place holds one
        // of them at every moment. With nothing kept, the new file is renamed
        // back to its staged name. The new file stays in place when the old
        // one cannot go back. at: where the new file is ("new": at its staged
        // name, identity nid; "put": in place; "put2": in place and at its
        // staged name; "taken": the place holds another file); kid: empty
        // once the old file is back, "-" when its second name holds another
        // file or none.
        "unput() {\n"
        "  at=put\n"
        "  kid=$5\n"
        "  [ \"$(ident \"$2\")\" = \"$4\" ] || { at=taken; return 0; }\n"
        "  if [ -z \"$5\" ]; then\n"
        "    mv -f -T -- \"$2\" \"$1\" 2>/dev/null || return 0\n"
        "  else\n"
        "    [ \"$(ident \"$3\")\" = \"$5\" ] || { kid=-; return 0; }\n"
        "    ln -P -T -- \"$2\" \"$1\" 2>/dev/null || return 0\n"
        "    if ! mv -f -T -- \"$3\" \"$2\" 2>/dev/null; then\n"
        "      drop \"$1\" \"$2\" || at=put2\n"
        "      return 0\n"
        "    fi\n"
        "    kid=\n"
        "  fi\n"
        "  at=new\n"
        "  nid=$(ident \"$1\")\n"
        "}\n";
    QByteArray sets;     // what each set does, in list order
    QByteArray whereNow; // where each file of each set is, as a copy that moves none finds it
    int setNo = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        const ScriptMove &p = moves[i];
        if (p.follows)
            continue;
        size_t end = i + 1;
        while (end < moves.size() && moves[end].follows)
            ++end;
        ++setNo;
        const QByteArray fn = "set" + QByteArray::number(setNo);
        auto scriptName = [&](size_t k, const QString &suffix) {
            return QStringLiteral(".") + QFileInfo(moves[k].target).fileName() + suffix;
        };
        auto atScriptName = [&](size_t k, const QString &suffix) {
            return shellQuote(QFileInfo(moves[k].target).absolutePath() + QLatin1Char('/') + scriptName(k, suffix));
        };
        const QString newSuffix = QStringLiteral(".movefile-new"), oldSuffix = QStringLiteral(".movefile-old");
        auto staged = [&](size_t k) { return atScriptName(k, newSuffix); };
        auto kept = [&](size_t k) { return atScriptName(k, oldSuffix); };
        auto stagedName = [&](size_t k) { return EscapeControls(scriptName(k, newSuffix)); };
        auto keptName = [&](size_t k) { return EscapeControls(scriptName(k, oldSuffix)); };
        auto num = [](size_t k) { return QByteArray::number(qulonglong(k)); };
        auto nth = [&](size_t k) { return num(k - i + 1); };
        // The old file is kept only where a later file of the set may fail
        // and take this one back; the last file goes in by one rename and
        // is never taken back.
        auto keeps = [&](size_t k) { return k + 1 < end; };
        // Nothing may stand at a name of the script's own: whatever another
        // writer of the folder put there (a folder, a link) is not the
        // script's to follow, fill or take away. The set is refused.
        auto vacant = [&](size_t k, const QString &suffix) {
            const QByteArray name = atScriptName(k, suffix);
            return "  if [ -e " + name + " ] || [ -L " + name + " ]; then\n    err=" +
                   cp(QStringLiteral("имя %1 занято").arg(EscapeControls(scriptName(k, suffix)))) + "; f=" + num(k) + "; return 2\n  fi\n";
        };
        // The set is moved whole or not at all: every file staged and checked,
        // then each put in place; a failure takes back what was done. f names
        // the file that failed; 1: try again, 2: refused (also when what was
        // done could not all be taken back). For the k-th file: w<k> where
        // its new file is (at of stage, put, unput, unstage), n<k> its
        // identity there, e<k> why it did not go back to the update folder,
        // o<k> the identity of the old file kept under its second name, y<k>
        // set when a second name of the old file stays beside it.
        QByteArray undo = fn + "_undo() {\n";
        for (size_t k = end; k-- > i;) {
            const QByteArray j = nth(k);
            undo += "  if [ \"$w" + j + "\" = put ]; then\n    unput " + staged(k) + ' ' + shellQuote(moves[k].target) + ' ' + kept(k) + " \"$n" + j +
                    "\" \"$o" + j + "\"\n    w" + j + "=$at; n" + j + "=$nid; o" + j + "=$kid\n  fi\n";
            undo += "  if [ \"$w" + j + "\" = new ]; then\n    unstage " + staged(k) + ' ' + shellQuote(moves[k].source) + " \"$n" + j + "\"\n    w" + j +
                    "=$at; e" + j + "=$why\n  fi\n";
        }
        undo += "  clean=1\n";
        for (size_t k = i; k < end; ++k)
            undo += "  [ \"$w" + nth(k) + "\" = src ] && [ -z \"$o" + nth(k) + "$y" + nth(k) + "\" ] || clean=0\n";
        undo += "}\n";
        // a failure of the k-th file: what was done is taken back; code is what the set returns when all of it is
        auto fail = [&](size_t k, const QByteArray &code) {
            return "{ f=" + num(k) + "; " + fn + "_undo; [ \"$clean\" = 1 ] || return 2; return " + code + "; }";
        };
        QByteArray body = fn + "() {\n  clean=1\n";
        for (size_t k = i; k < end; ++k)
            body += "  w" + nth(k) + "=src; n" + nth(k) + "=; e" + nth(k) + "=; o" + nth(k) + "=; y" + nth(k) + "=\n";
        for (size_t k = i; k < end; ++k) {
            body += vacant(k, newSuffix);
            if (keeps(k))
                body += vacant(k, oldSuffix);
        }
        for (size_t k = i; k < end; ++k)
            body += "  stage " + shellQuote(moves[k].source) + ' ' + staged(k) + ' ' + expected(moves[k]) + "; r=$?; w" + nth(k) + "=$at\n  [ \"$r\" = 0 ] || " +
                    fail(k, "$r") + "\n  n" + nth(k) + "=$(ident " + staged(k) + ")\n";
        // a folder where a file that follows goes is no place for it
        for (size_t k = i + 1; k < end; ++k)
            body += "  if [ -d " + shellQuote(moves[k].target) + " ] && [ ! -L " + shellQuote(moves[k].target) + " ]; then\n    err=" +
                    cp(QStringLiteral("на его месте каталог")) + "; " + fail(k, "2") + "\n  fi\n";
        for (size_t k = i; k < end; ++k)
            body += "  put " + staged(k) + ' ' + shellQuote(moves[k].target) + ' ' + kept(k) + ' ' + (keeps(k) ? '1' : '0') + " || { y" + nth(k) +
                    "=$spare; " + fail(k, k == i ? "1" : "2") + "; }\n  w" + nth(k) + "=put; n" + nth(k) + "=$nid; o" + nth(k) + "=$kid\n";
        // the set is in: what was kept goes, and a name that cannot go is
        // reported on its own, not as a set that did not move
        for (size_t k = i; k < end; ++k)
            if (keeps(k))
                body += "  c" + nth(k) + "=\n  if [ -n \"$o" + nth(k) + "\" ]; then\n    out=$(rm -f -- " + kept(k) + " 2>&1) || { reason \"$out\"; c" + nth(k) +
                        "=$err; }\n  fi\n";
        body += "  return 0\n}\n";
        sets += undo + body;
        // every file of the set is looked at first: one that changed keeps
        // the others where they are. A file no longer in the update folder is
        // looked for where a copy of the script may have put it (in its
        // place, at its staged name); l<k> says where it is. ok: 1 the set
        // moves, 0 it does not, 2 it is in already.
        QByteArray lookedAt = "ok=1\n", allIn, allThere;
        // The folders the set's paths pass through, as they stand now, held
        // to the rule the updater held them to, each folder once: way<n> is 1
        // where its path holds, else 0 and wayerr<n> says why.
        QStringList ways;
        auto way = [&](const QString &path) {
            const QString folder = QFileInfo(path).absolutePath();
            if (!ways.contains(folder)) {
                ways << folder;
                const QByteArray n = QByteArray::number(ways.size());
                lookedAt += "if wayok " + shellQuote(folder) + "; then\n  way" + n + "=1\nelse\n  way" + n + "=0\n  wayerr" + n + "=$err\nfi\n";
            }
            return QByteArray::number(ways.indexOf(folder) + 1);
        };
        for (size_t k = i; k < end; ++k) {
            way(moves[k].source);
            way(moves[k].target);
        }
        for (size_t k = i; k < end; ++k) {
            const QByteArray j = nth(k), l = "l" + j;
            const QByteArray bytes = QByteArray::number(moves[k].checked.size) + ' ' + moves[k].checked.sha256.toHex();
            // a file whose source or target path fails is not moved, with the first that fails named
            const QByteArray from = way(moves[k].source), to = way(moves[k].target);
            lookedAt += "wk=1\nif [ \"$way" + from + "\" = 0 ]; then\n  err=$wayerr" + from + "\n  wk=0\nelif [ \"$way" + to + "\" = 0 ]; then\n  err=$wayerr" + to +
                        "\n  wk=0\nfi\nif [ \"$wk\" = 0 ]; then\n  " + notMoved(moves[k]) + "  ok=0\nfi\n";
            lookedAt += "if [ -e " + shellQuote(moves[k].source) + " ] || [ -L " + shellQuote(moves[k].source) + " ]; then\n  " + l + "=src\n  if [ \"$wk\" = 1 ] && ! " +
                        checked(moves[k]) + "; then\n    " + notMoved(moves[k]) + "    ok=0\n  fi\nelse\n  ok=0\n  " + l + "=none\n  if holds " +
                        shellQuote(moves[k].target) + ' ' + bytes + "; then\n    " + l + "=put\n  elif holds " + staged(k) + ' ' + bytes + "; then\n    " + l +
                        "=new\n  fi\nfi\n";
            allIn += "$" + l;
            allThere += "src";
        }
        QByteArray leftText;
        QStringList set;
        for (size_t k = i; k < end; ++k)
            set << moves[k].path;
        if (end > i + 1)
            leftText = logLine(xlink::lmtError, QStringLiteral("%1: файлы %2 оставлены в каталоге обновлений: они заменяются только вместе").arg(kMoveScriptName, set.join(QStringLiteral(", "))));
        const QString alreadyIn = end > i + 1 ? QStringLiteral("%1: файлы %2 уже заменены новыми: в каталоге обновлений их нет, на своих местах стоят проверенные файлы")
                                              : QStringLiteral("%1: файл %2 уже заменен новым: в каталоге обновлений его нет, на своем месте стоит проверенный файл");
        sets += lookedAt;
        sets += "if [ \"$ok\" = 0 ]; then\n";
        sets += "  if [ \"" + allIn + "\" = " + allThere + " ]; then\n    " + (leftText.isEmpty() ? QByteArray(":\n") : leftText);
        sets += "  elif [ \"" + allIn + "\" = " + QByteArray("put").repeated(qsizetype(end - i)) + " ]; then\n    " +
                logLine(xlink::lmtInfo, alreadyIn.arg(kMoveScriptName, set.join(QStringLiteral(", ")))) + "    ok=2\n";
        sets += "  else\n";
        for (size_t k = i; k < end; ++k) {
            const QString &path = moves[k].path;
            const QByteArray l = "l" + nth(k);
            auto say = [&](xlink::TLogMessageType type, const QString &text) { return logLine(type, kMoveScriptName + QStringLiteral(": ") + text); };
            sets += "    case \"$" + l + "\" in\n";
            sets += "    src) " + say(xlink::lmtError, QStringLiteral("новый файл %1 оставлен в каталоге обновлений").arg(path)) + "    ;;\n";
            sets += "    put) " + say(xlink::lmtInfo, QStringLiteral("новый файл %1 уже стоит на своем месте").arg(path)) + "    ;;\n";
            sets += "    new) " + say(xlink::lmtError, QStringLiteral("новый файл %1 оставлен под именем %2").arg(path, stagedName(k))) + "    ;;\n";
            sets += "    none) " + say(xlink::lmtError, QStringLiteral("файл %1 не заменен: нового файла нет ни в каталоге обновлений, ни на его месте").arg(path)) + "    ;;\n";
            sets += "    esac\n";
        }
        sets += "  fi\nfi\n";
        sets += "[ \"$ok\" = 0 ] && rc=1\n";
        // where each file of the set is for a copy that gives up before it moves any
        for (size_t k = i; k < end; ++k) {
            const QString &path = moves[k].path;
            const QByteArray bytes = QByteArray::number(moves[k].checked.size) + ' ' + moves[k].checked.sha256.toHex();
            auto say = [&](xlink::TLogMessageType type, const QString &text) { return logLine(type, kMoveScriptName + QStringLiteral(": ") + text); };
            whereNow += "  if [ -e " + shellQuote(moves[k].source) + " ] || [ -L " + shellQuote(moves[k].source) + " ]; then\n    " +
                        say(xlink::lmtError, QStringLiteral("новый файл %1 оставлен в каталоге обновлений").arg(path)) + "  elif holds " + staged(k) + ' ' +
                        bytes + "; then\n    " + say(xlink::lmtError, QStringLiteral("новый файл %1 оставлен под именем %2").arg(path, stagedName(k))) +
                        "  elif holds " + shellQuote(moves[k].target) + ' ' + bytes + "; then\n    " +
                        say(xlink::lmtInfo, QStringLiteral("новый файл %1 уже стоит на своем месте").arg(path)) + "  else\n    " +
                        say(xlink::lmtError, QStringLiteral("файл %1 не заменен: нового файла нет ни в каталоге обновлений, ни на его месте").arg(path)) +
                        "  fi\n";
            if (keeps(k))
                whereNow += "  if [ -e " + kept(k) + " ] || [ -L " + kept(k) + " ]; then\n    " +
                            say(xlink::lmtError, QStringLiteral("прежний файл %1 оставлен под именем %2").arg(path, keptName(k))) + "  fi\n";
        }
        // Before anything moves, the log names every name the set's files
        // pass through: a run killed on the way leaves each file at one of
        // them, and the place of each file holds its old or its new file.
        QStringList stagedNames, keptNames;
        for (size_t k = i; k < end; ++k) {
            stagedNames << stagedName(k);
            if (keeps(k))
                keptNames << QStringLiteral("прежний файл %1 до конца замены хранится и под именем %2").arg(moves[k].path, keptName(k));
        }
        const QString plan = end > i + 1 ? QStringLiteral("%1: замена файлов %2: новые файлы переносятся из каталога обновлений под имена %3 и оттуда на свои места")
                                               .arg(kMoveScriptName, set.join(QStringLiteral(", ")), stagedNames.join(QStringLiteral(", ")))
                                         : QStringLiteral("%1: замена файла %2: новый файл переносится из каталога обновлений под имя %3 и оттуда на свое место")
                                               .arg(kMoveScriptName, set.join(QStringLiteral(", ")), stagedNames.join(QStringLiteral(", ")));
        keptNames.prepend(plan);
        // the first file's place may be busy while the program runs: the set is tried again each second
        sets += "if [ \"$ok\" = 1 ]; then\n  " + logLine(xlink::lmtInfo, keptNames.join(QStringLiteral("; "))) +
                "  n=0\n"
                "  while :; do\n"
                "    running=0\n"
                "    kill -0 " +
                QByteArray::number(programPid) + " 2>/dev/null && running=1\n" + "    " + fn + "; r=$?\n" +
                "    [ \"$r\" = 1 ] || break\n"
                "    n=$((n + 1))\n"
                "    [ \"$running\" = 1 ] && [ \"$n\" -lt " +
                QByteArray::number(attempts) + " ] || break\n" +
                "    sleep 1\n"
                "  done\n"
                "  if [ \"$r\" = 0 ]; then\n";
        for (size_t k = i; k < end; ++k)
            sets += "    " + moved(moves[k]);
        for (size_t k = i; k < end; ++k)
            if (keeps(k))
                sets += "    [ -z \"$c" + nth(k) + "\" ] || " +
                        logLine(xlink::lmtWarning, QStringLiteral("%1: прежний файл %2 не удален (%3): ").arg(kMoveScriptName, moves[k].path, keptName(k)),
                                "\"$c" + nth(k) + "\"");
        sets += "  else\n    case \"$f\" in\n";
        for (size_t k = i; k < end; ++k)
            sets += "    " + num(k) + ") " + notMoved(moves[k]) + "    ;;\n";
        sets += "    esac\n";
        // where each file is when not all went back as they were
        auto where = [&](xlink::TLogMessageType type, const QString &text, const QByteArray &tail = QByteArray()) {
            return logLine(type, kMoveScriptName + QStringLiteral(": ") + text, tail);
        };
        QByteArray places = "    if [ \"$clean\" = 1 ]; then\n";
        if (!leftText.isEmpty())
            places += "      " + leftText;
        else
            places += "      :\n";
        places += "    else\n";
        for (size_t k = i; k < end; ++k) {
            const QString &path = moves[k].path;
            const QByteArray j = nth(k);
            places += "      case \"$w" + j + "\" in\n";
            places += "      src) " + where(xlink::lmtError, QStringLiteral("новый файл %1 оставлен в каталоге обновлений").arg(path)) + "      ;;\n";
            places += "      new) " + where(xlink::lmtError, QStringLiteral("новый файл %1 оставлен под именем %2").arg(path, stagedName(k))) + "      ;;\n";
            places += "      put) " + where(xlink::lmtError, QStringLiteral("новый файл %1 остался на своем месте").arg(path)) + "      ;;\n";
            places += "      put2) " + where(xlink::lmtError, QStringLiteral("новый файл %1 остался на своем месте и под именем %2").arg(path, stagedName(k))) + "      ;;\n";
            places += "      gone) " + where(xlink::lmtError, QStringLiteral("новый файл %1 удален: в каталог обновлений он не вернулся: ").arg(path), "\"$e" + j + "\"") +
                      "      ;;\n";
            places += "      lost) " + where(xlink::lmtError, QStringLiteral("новый файл %1 не найден: под именем %2 теперь другой файл или ничего").arg(path, stagedName(k))) +
                      "      ;;\n";
            places += "      taken) " + where(xlink::lmtError, QStringLiteral("новый файл %1 не найден: на его месте теперь другой файл или ничего").arg(path)) + "      ;;\n";
            places += "      esac\n";
            if (keeps(k)) {
                places += "      case \"$o" + j + "\" in\n      '') ;;\n";
                places += "      -) " + where(xlink::lmtError, QStringLiteral("прежний файл %1 не найден: под именем %2 теперь другой файл или ничего").arg(path, keptName(k))) +
                          "      ;;\n";
                places += "      *) " + where(xlink::lmtError, QStringLiteral("прежний файл %1 оставлен под именем %2").arg(path, keptName(k))) + "      ;;\n";
                places += "      esac\n";
                places += "      [ -z \"$y" + j + "\" ] || " +
                          where(xlink::lmtWarning, QStringLiteral("прежний файл %1 остался на своем месте, его второе имя %2 не удалено").arg(path, keptName(k)));
            }
        }
        places += "    fi\n";
        sets += places;
        sets += "    rc=1\n  fi\nfi\n";
    }
    // One copy of the script at a time moves files in this folder, and none
    // while the updater works there: both hold the updater's lock file, which
    // only the running user can open, so no other user can hold them. The
    // name is looked at first and the file is made only where nothing stands
    // (a link there is neither followed nor made a file through); what was
    // opened is then checked through its descriptor: a regular file of one
    // name of the user's own, the one at the name, its mode narrowed to the
    // user's. A lock held longer than the bound is given up: the log says who
    // holds it and where each file is, and the script stays for another run.
    // Without flock(1) there is no waiting.
    const QByteArray wait = QByteArray::number(lockWaitSeconds);
    const QByteArray fd9 = "\"/proc/$$/fd/9\"";
    script += "left_where() {\n" + (whereNow.isEmpty() ? QByteArray("  :\n") : whereNow) + "}\n";
    script += "lk=" + shellQuote(kFolderLockName) +
              "\n"
              // Whether process $1 runs the program named $2, as LockHolderRuns
              // reads it: its own file (its first argument where that cannot
              // be read), or the script /bin/sh runs (the shell's first
              // argument after its options), never a file another argument
              // names.
              "runs() {\n"
              "  hx=$(readlink -- \"/proc/$1/exe\" 2>/dev/null)\n"
              "  hx=${hx% (deleted)}\n"
              "  [ -n \"$hx\" ] || hx=$(tr '\\000' '\\n' < \"/proc/$1/cmdline\" 2>/dev/null | head -n 1)\n"
              "  case \"$hx\" in\n"
              "  \"$2\"|*/\"$2\") return 0 ;;\n"
              "  esac\n"
              "  hx=$(stat -L -c '%d %i' -- \"/proc/$1/exe\" 2>/dev/null)\n"
              "  [ -n \"$hx\" ] && [ \"$hx\" = \"$(stat -L -c '%d %i' -- /bin/sh 2>/dev/null)\" ] || return 1\n"
              "  hx=$(tr '\\000' '\\n' < \"/proc/$1/cmdline\" 2>/dev/null | sed 1d | grep -v -m 1 -e '^-' -e '^+')\n"
              "  case \"$hx\" in\n"
              "  \"$2\"|*/\"$2\") return 0 ;;\n"
              "  esac\n"
              "  return 1\n"
              "}\n"
              // Who holds the lock: the holder wrote itself into it, but the
              // line may be left by a process that has ended (its number
              // since given to another): it is named only while a process of
              // that number runs that program.
              "holder() {\n"
              "  hp=\n"
              "  hn=\n"
              "  who=" +
              cp(QStringLiteral("другой процесс")) +
              "\n"
              "  read -r hp hn 2>/dev/null < " +
              fd9 +
              "\n"
              "  case \"$hp\" in\n"
              "  ''|*[!0-9]*) return 0 ;;\n"
              "  esac\n"
              "  [ -n \"$hn\" ] || return 0\n"
              "  if runs \"$hp\" \"$hn\"; then\n"
              "    who=\"$(oneline \"$hn\")\"" +
              cp(QStringLiteral(" (процесс ")) + "\"$hp\"" + cp(QStringLiteral(")")) +
              "\n"
              "  fi\n"
              "}\n"
              // err says why the lock file is not one to take; fd 9 is it when it is
              "lockbad() {\n"
              "  err=\n"
              "  how=" +
              cp(QStringLiteral("не годится: ")) +
              "\n"
              "  if [ -L \"$lk\" ]; then\n"
              "    err=" +
              cp(platform::notOwnFileText({platform::NotOwnFile::SymbolicLink})) +
              "\n"
              "    return 0\n"
              "  fi\n"
              "  if [ -e \"$lk\" ] && [ ! -f \"$lk\" ]; then\n"
              "    err=" +
              cp(QStringLiteral("это не обычный файл")) +
              "\n"
              "    return 0\n"
              "  fi\n"
              "  (umask 077; set -C; : > \"$lk\") 2>/dev/null\n"
              // the shell's own message names the script and its line: only
              // the system's reason at its end is kept
              "  if ! out=$( { : 9<> \"$lk\"; } 2>&1 ); then\n"
              "    reason \"${out##*: }\"\n"
              "    if [ -e \"$lk\" ]; then\n"
              "      how=" +
              cp(QStringLiteral("не открывается: ")) +
              "\n"
              "    else\n"
              "      how=" +
              cp(QStringLiteral("не создается в каталоге ")) + "\"$(oneline \"$(pwd -P)\")\"': '\n" +
              "    fi\n"
              "    return 0\n"
              "  fi\n"
              "  command exec 9<> \"$lk\" || { err=" +
              cp(QStringLiteral("не открывается")) +
              "; return 0; }\n"
              "  a=$(stat -L -c '%d %i %u %h %a' " +
              fd9 +
              " 2>&1) || { reason \"$a\"; return 0; }\n"
              "  [ -f " +
              fd9 + " ] || { err=" + cp(QStringLiteral("это не обычный файл")) +
              "; return 0; }\n"
              "  set -- $a\n"
              "  [ \"$1 $2\" = \"$(stat -c '%d %i' -- \"$lk\" 2>/dev/null)\" ] || { err=" +
              cp(QStringLiteral("он сменился, пока его открывали")) +
              "; return 0; }\n"
              "  [ \"$3\" = \"$me\" ] || { err=" +
              cp(QStringLiteral("он принадлежит другому пользователю (uid ")) + "\"$3\"')'; return 0; }\n" +
              "  [ \"$4\" = 1 ] || { err=" + cp(QStringLiteral("у него ")) + "\"$4\"" + cp(QStringLiteral(" имени (жесткие ссылки)")) +
              "; return 0; }\n"
              "  if [ $((0$5 & 077)) != 0 ]; then\n"
              "    out=$(chmod 600 " +
              fd9 +
              " 2>&1) || { reason \"$out\"; return 0; }\n"
              "  fi\n"
              "}\n"
              "if command -v flock >/dev/null 2>&1; then\n"
              "  lockbad\n"
              "  if [ -n \"$err\" ]; then\n"
              "    " +
              logLine(xlink::lmtError, QStringLiteral("%1: файл блокировки %2 ").arg(kMoveScriptName, kFolderLockName),
                      "\"$how$err\"" + cp(QStringLiteral("; файлы не заменены"))) +
              "    left_where\n"
              "    exit 1\n"
              "  fi\n"
              "  if ! flock -n 9; then\n"
              "    holder\n"
              "    " +
              logLine(xlink::lmtInfo, QStringLiteral("%1: файл блокировки %2 держит ").arg(kMoveScriptName, kFolderLockName),
                      "\"$who\"" + cp(QStringLiteral(", эта копия ждет его освобождения не дольше %1 с").arg(lockWaitSeconds))) +
              "    if ! flock -w " + wait +
              " 9; then\n"
              "      holder\n"
              "      " +
              logLine(xlink::lmtError, QStringLiteral("%1: файл блокировки %2 все еще держит ").arg(kMoveScriptName, kFolderLockName),
                      "\"$who\"" + cp(QStringLiteral("; эта копия больше не ждет, файлы не заменены (запустите %1 снова, когда тот закончит)").arg(kMoveScriptName))) +
              "      left_where\n"
              "      exit 1\n"
              "    fi\n"
              "  fi\n"
              "  printf '%s %s\\n' \"$$\" " +
              shellQuote(kMoveScriptName) + " 2>/dev/null > " + fd9 +
              "\n"
              "fi\n";
    script += "rc=0\n" + sets;
    script += "[ \"$rc\" = 0 ] && rm -f " + shellQuote(kMoveScriptName) + "\nexit $rc\n";
    return script;
}

} // namespace freshen
