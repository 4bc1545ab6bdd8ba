#include "update/move_script.h"

#include "link/common/Logfiles.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "update/UpdateList.h"

#include <QDateTime>
#include <QFile>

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
        "move() {\n"
        "  n=0\n"
        "  while :; do\n"
        "    running=0\n"
        "    kill -0 " +
        QByteArray::number(programPid) + " 2>/dev/null && running=1\n" +
        "    checked \"$1\" \"$3\" \"$4\" || return 1\n"
        "    out=$(mv -f -T -- \"$1\" \"$2\" 2>&1) && return 0\n"
        "    reason \"$out\"\n"
        "    n=$((n + 1))\n"
        "    [ \"$running\" = 1 ] && [ \"$n\" -lt " +
        QByteArray::number(attempts) + " ] || return 1\n" +
        "    sleep 1\n"
        "  done\n"
        "}\n"
        "rc=0\n";
    for (size_t i = 0; i < moves.size(); ++i) {
        const ScriptMove &p = moves[i];
        if (p.follows)
            continue;
        size_t end = i + 1;
        while (end < moves.size() && moves[end].follows)
            ++end;
        // every file of the set is looked at first: one that changed keeps the others where they are
        script += "ok=1\n";
        for (size_t k = i; k < end; ++k)
            script += "if ! " + checked(moves[k]) + "; then\n  " + notMoved(moves[k]) + "  ok=0\nfi\n";
        if (end > i + 1) {
            QStringList set;
            for (size_t k = i; k < end; ++k)
                set << moves[k].path;
            script += "[ \"$ok\" = 1 ] || " +
                      logLine(xlink::lmtError, QStringLiteral("%1: файлы %2 оставлены в каталоге обновлений: они заменяются только вместе").arg(kMoveScriptName, set.join(QStringLiteral(", "))));
        }
        script += "if [ \"$ok\" = 1 ] && move " + shellQuote(p.source) + ' ' + shellQuote(p.target) + ' ' + QByteArray::number(p.checked.size) + ' ' +
                  p.checked.sha256.toHex() + "; then\n  " + moved(p);
        for (size_t k = i + 1; k < end; ++k) {
            const ScriptMove &f = moves[k];
            script += "  if " + checked(f) + " && out=$(mv -f -T -- " + shellQuote(f.source) + ' ' + shellQuote(f.target) + " 2>&1); then\n    " +
                      moved(f) + "  else\n    [ -n \"$out\" ] && reason \"$out\"\n    " + notMoved(f) + "    rc=1\n  fi\n  out=\n";
        }
        script += "else\n  [ \"$ok\" = 1 ] && " + notMoved(p) + "  rc=1\nfi\n";
    }
    script += "[ \"$rc\" = 0 ] && rm -f " + shellQuote(kMoveScriptName) + "\nexit $rc\n";
    return script;
}

} // namespace freshen
