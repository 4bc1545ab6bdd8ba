// notary: the console signer. One command per run, one English line on the
// standard output: -signDORN <file>, -chk <file> <signature>, -decode <in> <out>,
// -decodebase64 <in> <out>, -decrypt|-delsign|-encrypt|-sign <subject> <in> <out>;
// -h or --help prints them. Exit code 0 when the command did its work, 1 when it
// reported an error, 2 when no command is named or arguments are missing.
// The root-identifier file is notary.rid beside the program (TARVO_NOTARY_RID
// names another); the PIN is asked on the terminal or read from TARVO_PIN_FD.
#include "link/crypto/Psw_cryptopro.h"
#include "update/notary/notary.h"
#include "update/notary/pin_source.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void printLine(FILE *to, const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    notary::TEnvironment env;
    env.ProgramPath = QString::fromLocal8Bit(argv[0]);
    env.RidFile = qEnvironmentVariable("TARVO_NOTARY_RID", QCoreApplication::applicationDirPath() + QStringLiteral("/notary.rid"));
    env.PinSource = notary::ReadPin;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    const notary::TOutcome outcome = notary::RunNotary(args, env);
    // the command's own line first, then why it failed
    if (!outcome.Line.isEmpty()) {
        printLine(stdout, outcome.Line);
        std::fflush(stdout);
    }
    for (const QString &note : outcome.Notes)
        printLine(stderr, note);
    if (!outcome.Error.isEmpty())
        printLine(stderr, outcome.Error);
    xlink::TCryptoPro::ReleaseSharedHandles();
    platform::crypto::forgetAllKeys();
    return outcome.ExitCode;
}
