#pragma once

// notary: one file operation with the user's key per run, reported as one
// English line. The commands, their checks and their lines.

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace notary {

struct TEnvironment {
    QString ProgramPath;                   // argument 0 as given
    QString RidFile;                       // the root-identifier file
    std::function<QByteArray()> PinSource; // asked when a private key is first needed
};

// Exit codes: the command did its work; it reported an error (its line says
// so); the command line names no command or lacks arguments.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct TOutcome {
    QString Line;      // the result for standard output (the help: several lines); empty: nothing
    QStringList Notes; // lines for standard error: why a command failed, a missing .rid file
    QString Error;     // an error no command catches: on standard error
    int ExitCode = kExitOk;
};

// args: the arguments after the program's own name. "-h" and "--help" give
// the command table.
TOutcome RunNotary(const QStringList &args, const TEnvironment &env);

// The identifiers of the root-identifier file's text: lines that contain
// "IDENT_UC" are skipped, the rest are joined and split at ","; the list has
// one entry more than the text has commas, a last piece of blanks stays empty.
QStringList ParseRootCertIds(const QByteArray &text);

// Long uuencoded lines cut into pieces of 61 characters (the last one shorter).
QStringList RecutUuLines(const QStringList &lines);

} // namespace notary
