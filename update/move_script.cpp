#include "update/move_script.h"

#include "link/common/Logfiles.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "update/UpdateList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>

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
    auto checked = [&](const ScriptMove &p) {
        return "checked " + shellQuote(p.source) + ' ' + QByteArray::number(p.checked.size) + ' ' + p.checked.sha256.toHex();
    };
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
        // whether the file still holds what was checked; err says why not
        "checked() {\n"
        "  if [ -L \"$1\" ] || [ ! -f \"$1\" ]; then\n"
        "    err=" +
        shellQuote(platform::toCp1251(QStringLiteral("не обычный файл"))) + "\n" +
        "    return 1\n"
        "  fi\n"
        "  if [ \"$(wc -c < \"$1\")\" -ne \"$2\" ] || [ \"$(sha256sum < \"$1\" | cut -c1-64)\" != \"$3\" ]; then\n"
        "    err=" +
        shellQuote(platform::toCp1251(QStringLiteral("его размер или содержимое не те, что были проверены"))) + "\n" +
        "    return 1\n"
        "  fi\n"
        "}\n"
        // mv's own text, on one line without control characters
        "reason() {\n"
        "  err=$(printf '%s' \"$1\" | tr '\\000-\\037\\177' '?')\n"
        "}\n"
        // A file goes from the update folder to a name of the script's own
        // beside its target first (a name nobody else writes) and is
        // checked there: what is renamed into place later is what was
        // checked. 1: it could not be moved, 2: it is not what was checked.
        "stage() {\n"
        "  rm -f -- \"$2\" 2>/dev/null\n"
        "  out=$(mv -f -T -- \"$1\" \"$2\" 2>&1) || { reason \"$out\"; rm -f -- \"$2\" 2>/dev/null; return 1; }\n"
        "  checked \"$2\" \"$3\" \"$4\" && return 0\n"
        "  unstage \"$2\" \"$1\"\n"
        "  return 2\n"
        "}\n"
        // back to the update folder; a file that cannot go back goes
        "unstage() {\n"
        "  if [ -e \"$1\" ] || [ -L \"$1\" ]; then\n"
        "    mv -f -T -- \"$1\" \"$2\" 2>/dev/null || rm -f -- \"$1\"\n"
        "  fi\n"
        "}\n"
        // Renames the staged file into place; what stood there is kept under
        // a second name of the script's own until the set is in.
        "put() {\n"
        "  rm -f -- \"$3\"\n"
        "  if [ -f \"$2\" ] || [ -L \"$2\" ]; then\n"
        "    out=$( { ln -P -- \"$2\" \"$3\" || cp -P -p -- \"$2\" \"$3\"; } 2>&1) || { reason \"$out\"; rm -f -- \"$3\"; return 1; }\n"
        "  fi\n"
        "  out=$(mv -f -T -- \"$1\" \"$2\" 2>&1) && return 0\n"
        "  reason \"$out\"\n"
        "  rm -f -- \"$3\"\n"
        "  return 1\n"
        "}\n"
        // a file put in place goes back to its staged name, the old one back in its place
        "unput() {\n"
        "  mv -f -T -- \"$2\" \"$1\" 2>/dev/null\n"
        "  if [ -e \"$3\" ] || [ -L \"$3\" ]; then\n"
        "    mv -f -T -- \"$3\" \"$2\"\n"
        "  fi\n"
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
        auto staged = [&](size_t k) {
            const QFileInfo t(moves[k].target);
            return shellQuote(t.absolutePath() + QStringLiteral("/.") + t.fileName() + QStringLiteral(".movefile-new"));
        };
        auto kept = [&](size_t k) {
            const QFileInfo t(moves[k].target);
            return shellQuote(t.absolutePath() + QStringLiteral("/.") + t.fileName() + QStringLiteral(".movefile-old"));
        };
        auto num = [](size_t k) { return QByteArray::number(qulonglong(k)); };
        // The set is moved whole or not at all: every file staged and checked,
        // then each renamed into place; a failure takes back what was done.
        // f names the file that failed; 1: try again, 2: refused.
        QByteArray undo = fn + "_undo() {\n";
        for (size_t k = end; k-- > i;) {
            undo += "  [ \"$p\" -ge " + num(k - i + 1) + " ] && unput " + staged(k) + ' ' + shellQuote(moves[k].target) + ' ' + kept(k) + "\n";
            undo += "  [ \"$s\" -ge " + num(k - i + 1) + " ] && unstage " + staged(k) + ' ' + shellQuote(moves[k].source) + "\n";
        }
        undo += "  :\n}\n";
        QByteArray body = fn + "() {\n  s=0; p=0\n";
        for (size_t k = i; k < end; ++k)
            body += "  stage " + shellQuote(moves[k].source) + ' ' + staged(k) + ' ' + QByteArray::number(moves[k].checked.size) + ' ' +
                    moves[k].checked.sha256.toHex() + " || { r=$?; f=" + num(k) + "; " + fn + "_undo; return $r; }\n  s=" + num(k - i + 1) + "\n";
        // a folder where a file that follows goes is no place for it
        for (size_t k = i + 1; k < end; ++k)
            body += "  if [ -d " + shellQuote(moves[k].target) + " ] && [ ! -L " + shellQuote(moves[k].target) + " ]; then\n    err=" +
                    shellQuote(platform::toCp1251(QStringLiteral("на его месте каталог"))) + "; f=" + num(k) + "; " + fn + "_undo; return 2\n  fi\n";
        for (size_t k = i; k < end; ++k)
            body += "  put " + staged(k) + ' ' + shellQuote(moves[k].target) + ' ' + kept(k) + " || { f=" + num(k) + "; " + fn + "_undo; return " +
                    (k == i ? "1" : "2") + "; }\n  p=" + num(k - i + 1) + "\n";
        for (size_t k = i; k < end; ++k)
            body += "  rm -f -- " + kept(k) + "\n";
        body += "}\n";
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
