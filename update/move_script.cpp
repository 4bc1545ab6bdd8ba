#include "update/move_script.h"

#include "link/common/Logfiles.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "update/UpdateList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <sys/stat.h>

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

QByteArray MoveScriptText(const std::vector<ScriptMove> &moves, qint64 programPid, int attempts)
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
        "  if [ \"$(wc -c < \"$1\")\" -ne \"$2\" ] || [ \"$(sha256sum < \"$1\" | cut -c1-64)\" != \"$3\" ]; then\n"
        "    err=" +
        cp(QStringLiteral("его размер или содержимое не те, что были проверены")) + "\n" +
        "    return 1\n"
        "  fi\n"
        "  a=$(stat -c '%h %u %g %a' -- \"$1\" 2>&1) || { reason \"$a\"; return 1; }\n"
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
        // mv's own text, on one line without control characters
        "reason() {\n"
        "  err=$(printf '%s' \"$1\" | tr '\\000-\\037\\177' '?')\n"
        "}\n"
        // A file goes from the update folder to a name of the script's own
        // beside its target first (nothing stands there: the set looked) and
        // is checked there: what is renamed into place later is what was
        // checked. A rename never writes through what may have come to stand
        // at the name meanwhile: a link is replaced, a folder fails it.
        // 1: it could not be moved, 2: it is not what was checked.
        "stage() {\n"
        "  out=$(mv -f -T -- \"$1\" \"$2\" 2>&1) || { reason \"$out\"; return 1; }\n"
        "  checked \"$2\" \"$3\" \"$4\" \"$5\" \"$6\" \"$7\" && return 0\n"
        "  unstage \"$2\" \"$1\"\n"
        "  return 2\n"
        "}\n"
        // back to the update folder, when the name still holds the file the
        // script moved there (its identity, when given; "-": none is there);
        // a file that cannot go back goes
        "unstage() {\n"
        "  if [ -n \"$3\" ] && [ \"$(ident \"$1\")\" != \"$3\" ]; then\n"
        "    return 0\n"
        "  fi\n"
        "  if [ -e \"$1\" ] || [ -L \"$1\" ]; then\n"
        "    mv -f -T -- \"$1\" \"$2\" 2>/dev/null || rm -f -- \"$1\"\n"
        "  fi\n"
        "}\n"
        // Renames the staged file into place; nid is its identity there. What
        // stood there (anything but a folder) is renamed first to a second
        // name of the script's own and kept there until the set is in; kid is
        // its identity, empty when nothing was kept. A failed move puts it back.
        "put() {\n"
        "  kid=\n"
        "  if [ -L \"$2\" ] || { [ -e \"$2\" ] && [ ! -d \"$2\" ]; }; then\n"
        "    out=$(mv -f -T -- \"$2\" \"$3\" 2>&1) || { reason \"$out\"; return 1; }\n"
        "    kid=$(ident \"$3\")\n"
        "  fi\n"
        "  if out=$(mv -f -T -- \"$1\" \"$2\" 2>&1); then\n"
        "    nid=$(ident \"$2\")\n"
        "    return 0\n"
        "  fi\n"
        "  reason \"$out\"\n"
        "  [ -z \"$kid\" ] || back \"$3\" \"$2\" \"$kid\"\n"
        "  kid=\n"
        "  return 1\n"
        "}\n"
        // what was kept back in its place: only the file the script kept
        // (its identity), and only into a place nothing has taken
        "back() {\n"
        "  if [ \"$(ident \"$1\")\" = \"$3\" ] && [ ! -e \"$2\" ] && [ ! -L \"$2\" ]; then\n"
        "    mv -f -T -- \"$1\" \"$2\"\n"
        "  fi\n"
        "}\n"
        // a file put in place goes back to its staged name, while the place
        // holds it (its identity; nid is its identity at the staged name, "-"
        // when it did not go there), and the file kept goes back in its place
        "unput() {\n"
        "  nid=-\n"
        "  if [ \"$(ident \"$2\")\" = \"$4\" ] && mv -f -T -- \"$2\" \"$1\" 2>/dev/null; then\n"
        "    nid=$(ident \"$1\")\n"
        "  fi\n"
        "  [ -z \"$5\" ] || back \"$3\" \"$2\" \"$5\"\n"
        "}\n"
        "rc=0\n";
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
        auto num = [](size_t k) { return QByteArray::number(qulonglong(k)); };
        auto nth = [&](size_t k) { return num(k - i + 1); };
        // Nothing may stand at a name of the script's own: whatever another
        // writer of the folder put there (a folder, a link) is not the
        // script's to follow, fill or take away. The set is refused.
        auto vacant = [&](size_t k, const QString &suffix) {
            const QByteArray name = atScriptName(k, suffix);
            return "  if [ -e " + name + " ] || [ -L " + name + " ]; then\n    err=" +
                   cp(QStringLiteral("имя %1 занято").arg(EscapeControls(scriptName(k, suffix)))) + "; f=" + num(k) + "; " + fn + "_undo; return 2\n  fi\n";
        };
        // The set is moved whole or not at all: every file staged and checked,
        // then each renamed into place; a failure takes back what was done.
        // f names the file that failed; 1: try again, 2: refused. n<k> is the
        // identity of the k-th file staged, o<k> of the file its target held.
        QByteArray undo = fn + "_undo() {\n";
        for (size_t k = end; k-- > i;) {
            undo += "  if [ \"$p\" -ge " + nth(k) + " ]; then\n    unput " + staged(k) + ' ' + shellQuote(moves[k].target) + ' ' + kept(k) + " \"$n" +
                    nth(k) + "\" \"$o" + nth(k) + "\"\n    n" + nth(k) + "=$nid\n  fi\n";
            undo += "  [ \"$s\" -ge " + nth(k) + " ] && unstage " + staged(k) + ' ' + shellQuote(moves[k].source) + " \"$n" + nth(k) + "\"\n";
        }
        undo += "  :\n}\n";
        QByteArray body = fn + "() {\n  s=0; p=0\n";
        for (size_t k = i; k < end; ++k)
            body += vacant(k, newSuffix) + vacant(k, oldSuffix);
        for (size_t k = i; k < end; ++k)
            body += "  stage " + shellQuote(moves[k].source) + ' ' + staged(k) + ' ' + expected(moves[k]) + " || { r=$?; f=" + num(k) + "; " + fn +
                    "_undo; return $r; }\n  s=" + nth(k) + "; n" + nth(k) + "=$(ident " + staged(k) + ")\n";
        // a folder where a file that follows goes is no place for it
        for (size_t k = i + 1; k < end; ++k)
            body += "  if [ -d " + shellQuote(moves[k].target) + " ] && [ ! -L " + shellQuote(moves[k].target) + " ]; then\n    err=" +
                    cp(QStringLiteral("на его месте каталог")) + "; f=" + num(k) + "; " + fn + "_undo; return 2\n  fi\n";
        for (size_t k = i; k < end; ++k)
            body += vacant(k, oldSuffix) + "  put " + staged(k) + ' ' + shellQuote(moves[k].target) + ' ' + kept(k) + " || { f=" + num(k) + "; " +
                    fn + "_undo; return " + (k == i ? "1" : "2") + "; }\n  p=" + nth(k) + "; n" + nth(k) + "=$nid; o" + nth(k) + "=$kid\n";
        // the set is in: what was kept goes, and a name that cannot go is
        // reported on its own, not as a set that did not move
        for (size_t k = i; k < end; ++k)
            body += "  c" + nth(k) + "=\n  if [ -n \"$o" + nth(k) + "\" ]; then\n    out=$(rm -f -- " + kept(k) + " 2>&1) || { reason \"$out\"; c" + nth(k) +
                    "=$err; }\n  fi\n";
        body += "  return 0\n}\n";
        script += undo + body;
        // every file of the set is looked at first: one that changed keeps the others where they are
        script += "ok=1\n";
        for (size_t k = i; k < end; ++k)
            script += "if ! " + checked(moves[k]) + "; then\n  " + notMoved(moves[k]) + "  ok=0\nfi\n";
        QByteArray leftText;
        if (end > i + 1) {
            QStringList set;
            for (size_t k = i; k < end; ++k)
                set << moves[k].path;
            leftText = logLine(xlink::lmtError, QStringLiteral("%1: файлы %2 оставлены в каталоге обновлений: они заменяются только вместе").arg(kMoveScriptName, set.join(QStringLiteral(", "))));
            script += "[ \"$ok\" = 1 ] || " + leftText;
        }
        script += "[ \"$ok\" = 1 ] || rc=1\n";
        // the first file's place may be busy while the program runs: the set is tried again each second
        script += "if [ \"$ok\" = 1 ]; then\n"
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
            script += "    " + moved(moves[k]);
        for (size_t k = i; k < end; ++k)
            script += "    [ -z \"$c" + nth(k) + "\" ] || " +
                      logLine(xlink::lmtWarning,
                              QStringLiteral("%1: прежний файл %2 не удален (%3): ").arg(kMoveScriptName, moves[k].path, EscapeControls(scriptName(k, oldSuffix))),
                              "\"$c" + nth(k) + "\"");
        script += "  else\n    case \"$f\" in\n";
        for (size_t k = i; k < end; ++k)
            script += "    " + num(k) + ") " + notMoved(moves[k]) + "    ;;\n";
        script += "    esac\n";
        if (!leftText.isEmpty())
            script += "    " + leftText;
        script += "    rc=1\n  fi\nfi\n";
    }
    script += "[ \"$rc\" = 0 ] && rm -f " + shellQuote(kMoveScriptName) + "\nexit $rc\n";
    return script;
}

} // namespace freshen
