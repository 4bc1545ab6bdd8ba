// notary: the console signer. One command per run, one English line on the
// standard output: -signDORN <file>, -chk <file> <signature>, -decode <in> <out>,
// -decodebase64 <in> <out>, -decrypt|-delsign|-encrypt|-sign <subject> <in> <out>;
// -h or --help prints them. Exit code 0 when the command did its work, 1 when it
// reported an error or its line could not be written, 2 when no command is named
// or arguments are missing.
// The root-identifier file is notary.rid beside the program (TARVO_NOTARY_RID
// names another); the PIN is asked on the terminal or read from TARVO_PIN_FD.
#include "link/crypto/Psw_cryptopro.h"
#include "update/notary/notary.h"
#include "update/notary/pin_source.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

    notary::TOutcome outcome = notary::RunNotary(args, env);
    // the command's own line first, then why it failed; a line that does not
    // reach the standard output is a failure of its own
    if (!outcome.Line.isEmpty()) {
        errno = 0;
        printLine(stdout, outcome.Line);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            const int error = errno;
            outcome.Notes << QStringLiteral("Cannot write the standard output: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO)));
            if (outcome.ExitCode == notary::kExitOk)
                outcome.ExitCode = notary::kExitFailed;
        }
    }
    for (const QString &note : outcome.Notes)
        printLine(stderr, note);
    if (!outcome.Error.isEmpty())
        printLine(stderr, outcome.Error);
    xlink::TCryptoPro::ReleaseSharedHandles();
    platform::crypto::forgetAllKeys();
    return outcome.ExitCode;
}
