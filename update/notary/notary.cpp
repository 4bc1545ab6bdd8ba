/*
 * Carries out one notary command and returns what it has to say rather than printing it. RunNotary
 * looks the command up in kCommands, checks that enough arguments were given, and hands the
 * trimmed arguments to a TNotary method, which fills the caller's TOutcome. Each method finds the
 * container name, checks that its input exists, then works through TCryptoPro; the commands with a
 * subject also load the root identifiers and try the subject's certificate serials one by one. A
 * failure becomes the command's Line with exit code 1 and its reasons go to Notes once each, while
 * a file error goes to Error alone. At the end, control characters are escaped in every text
 * except the command table.
 */
#include "update/notary/notary.h"

#include "platform/whole_file.h"
#include "platform/files/uue.h"
#include "update/notary/notary_cryptopro.h"
#include "update/UpdateList.h"
#include "update/soft_signature.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace notary {

namespace {

// Lines of uuencoded files are 61 characters long.
constexpr int kUuLine = 61;
// Input files are read whole up to this size (2 GiB).
constexpr qint64 kMaxInput = qint64(1) << 31;

// The one usage passed as both usage lists of every subject command in RunCandidate.
const QString kOidClientAuth = QStringLiteral("1.3.6.1.5.5.7.3.2");

// The file whole; a larger one than kMaxInput is refused unread.
platform::Status readWhole(const QString &path, QByteArray &bytes)
{
    // Any failure comes back as an Error with code 1 and text that names the path; on failure,
    // bytes may be unchanged or partly filled.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return platform::Error{1, QStringLiteral("Cannot read file %1: %2").arg(path, f.errorString())};
    // The size is checked before anything is read, so an oversized file costs no memory. A file of
    // exactly 2 GiB still passes.
    if (f.size() > kMaxInput)
        return platform::Error{1, QStringLiteral("File %1 is larger than 2 GiB (%2 bytes): files are read whole, up to 2 GiB (%3 bytes)")
                                      .arg(path)
                                      .arg(f.size())
                                      .arg(kMaxInput)};
    bytes = f.readAll();
    // readAll alone cannot tell an empty file from a failed read; the device's error state can.
    if (f.error() != QFileDevice::NoError)
        return platform::Error{1, QStringLiteral("Cannot read file %1: %2").arg(path, f.errorString())};
    return {};
}

// One command's run. It writes into the caller's TOutcome through m_out and keeps a reference to
// the environment, so both must outlive it. Each public method takes the trimmed arguments and
// assumes that runCommand has already checked their count.
class TNotary {
public:
    TNotary(const TEnvironment &env, TOutcome &outcome) : m_env(env), m_out(outcome), m_path(env.ProgramPath)
    {
        // The PIN is asked for only when the provider needs the key, through the environment's
        // source.
        m_cp.PinSource = env.PinSource;
    }

    void SignDorn(const QStringList &a);
    void Check(const QStringList &a);
    void DecodeBase64(const QStringList &a);
    void Decode(const QStringList &a);
    void Decrypt(const QStringList &a);
    void DelSign(const QStringList &a);
    void Encrypt(const QStringList &a);
    void Sign(const QStringList &a);

private:
    // The start of most failure lines; m_path is the program path as it was typed (argv[0]).
    QString attention(const QString &tail) const { return QStringLiteral("Attention! The program %1 %2").arg(m_path, tail); }
    // The line of a failure the command reports: exit code 1.
    void failed(const QString &line)
    {
        m_out.Line = line;
        m_out.ExitCode = kExitFailed;
    }
    void result(bool ok, const QString &what, const QString &file)
    {
        if (ok)
            m_out.Line = QStringLiteral("The program %1 %2 (%3) - succesful! OK").arg(m_path, what, file);
        else
            failed(QStringLiteral("Attention! The program %1 %2 (%3) - terminate with error. ERR").arg(m_path, what, file));
    }
    // Why an operation failed, for the standard error: each reason once.
    void why(const QString &text)
    {
        // Duplicates are dropped, so a reason that several candidates fail with is printed only
        // once.
        if (!text.isEmpty() && !m_out.Notes.contains(text))
            m_out.Notes << text;
    }
    // The reason of an operation that failed: a PIN that did not open the key
    // is said as such, not as the number the operation reports.
    QString reason(const QString &msg) const
    {
        // The PIN state is checked at the time of the call, so this must come after the operation
        // that failed, not before it.
        return m_cp.PinRefused() ? platform::crypto::errorText(platform::crypto::kErrWrongPin) : msg;
    }
    // The line of a file the command needs that does not exist.
    void missing(const QString &line, const QString &file)
    {
        why(QStringLiteral("No such file: %1").arg(file));
        failed(line);
    }

    // On success, name holds the container found; on failure it holds the error text, which
    // callers pass to why.
    bool GetContainerName(QString &name);
    void LoadRootCertIds(const QString &fileName);
    void OpenCryptoStores();
    bool SignFileDetached(const QString &container, const QString &file);
    bool CheckFileSignature(const QString &container, const QString &file, const QString &signatureFile);
    bool DecodeUUFile(const QString &inFile, const QString &outFile);

    enum class Op { Decrypt,
                    DelSign,
                    Encrypt,
                    Sign };
    bool SubjectCommand(Op op, const QString &container, const QString &subject, const QString &inFile,
                        const QString &outFile);
    bool RunCandidate(Op op, const QString &container, QString &candidate, const QStringList &candidates,
                      const QByteArray &data, QByteArray &out, QString &msg);

    const TEnvironment &m_env;
    TOutcome &m_out;
    QString m_path;
    TCryptoPro m_cp;
    QStringList m_rootIds;
};

bool TNotary::GetContainerName(QString &name)
{
    QString last, error;
    // The container list is asked for in "text" form under "Edo", and the last entry the provider
    // reports is the one used.
    if (m_cp.FillContainerList(QStringLiteral("text"), last, nullptr, QStringLiteral("Edo"), error)) {
        name = last;
        return true;
    }
    name = error;
    return false;
}

void TNotary::LoadRootCertIds(const QString &fileName)
{
    QFile f(fileName);
    // A missing or unreadable file is only a note. m_rootIds then stays empty and the command goes
    // on without root identifiers.
    if (!f.exists()) {
        m_out.Notes << QStringLiteral("Внимание: Не найден файл конфигурации для идент. корневых сертификатов %1").arg(fileName);
        return;
    }
    // A file over 1 MiB is treated as unreadable and is never read.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20)) {
        m_out.Notes << QStringLiteral("Внимание: Не прочитан файл конфигурации для идент. корневых сертификатов %1").arg(fileName);
        return;
    }
    // Replaces any identifiers loaded before; see ParseRootCertIds for how the text is cut.
    m_rootIds = ParseRootCertIds(f.readAll());
}

// Fills TCryptoPro's static handle and stores, which every TCryptoPro call in this run then
// shares. Only decrypt and encrypt call it. When no verify-only context can be acquired, the
// handle and stores are left unchanged.
void TNotary::OpenCryptoStores()
{
    auto ctx = platform::crypto::ProviderContext::acquire(QString(), platform::crypto::ProviderContext::VerifyOnly);
    if (!ctx)
        return;
    TCryptoPro::ProviderHandle = ctx.value();
    TCryptoPro::DornStore = m_cp.OpenCertStore(QStringLiteral("SPR"));
    TCryptoPro::RootStore = m_cp.OpenCertStore(QStringLiteral("CRL"));
}

// ---- -signDORN and -chk ------------------------------------------------------

bool TNotary::SignFileDetached(const QString &container, const QString &file)
{
    QString msg;
    // The key must pass the signing check before anything is looked up or written.
    if (!m_cp.CheckSigningKey(container, PCertContext(), msg)) {
        why(msg);
        failed(attention(QStringLiteral("terminate with errors! Check cert on OID-sign key!!!!!")));
        return false;
    }
    QString sigFile = file + QStringLiteral(".sig"); // beside the file, its name as it stands
    const PCertContext cert = m_cp.FindCertByContainerText(container, xlink::kDornStoreName, TCryptoPro::DornStore, msg);
    if (cert.isNull()) {
        why(msg);
        failed(attention(QStringLiteral("terminate with errors! Certificate not found.")));
        return false;
    }
    TCertData data;
    // The signature is written to sigFile in the DORN store's context, with the container serving
    // as both names that SignFileToSig takes.
    if (!m_cp.SignFileToSig(TCryptoPro::ProviderHandle, TCryptoPro::DornStore, msg, true, sigFile, file,
                            container, container, data, cert)) {
        // a file that cannot be read or written ends the command with its own message
        if (!m_cp.FileError.isEmpty()) {
            m_out.Error = m_cp.FileError;
            return false;
        }
        why(reason(msg));
        failed(attention(QStringLiteral("terminate with errors! Check cert in store.")));
        return false;
    }
    // This success line has its own form rather than the one from result.
    m_out.Line = QStringLiteral("OK! The file %1 succesfull signed.").arg(file);
    return true;
}

void TNotary::SignDorn(const QStringList &a)
{
    QString container;
    // The container is found before the file's existence is checked, so a missing key is reported
    // ahead of a missing file.
    if (!GetContainerName(container)) {
        why(container);
        failed(attention(QStringLiteral("terminate with errors!")));
        return;
    }
    // Only the file's existence is checked here; whether it can be read is left to the signing
    // step.
    if (!QFileInfo::exists(a[0])) {
        missing(attention(QStringLiteral("terminate with errors! File Sign on DORN key - not allowed!")), a[0]);
        return;
    }
    SignFileDetached(container, a[0]);
}

bool TNotary::CheckFileSignature(const QString &container, const QString &file, const QString &signatureFile)
{
    QString msg;
    QStringList serials;
    // The candidates are the exchange signer's certificates in the DORN store; empty serials stand
    // for entries with no usable certificate.
    if (!m_cp.FindSerialsBySubject(container, freshen::kExchangeSignerSubject, TCryptoPro::DornStore, msg, serials)) {
        why(msg);
        return false;
    }
    // A list made only of empty serials counts as no certificate at all. This also holds when the
    // list itself is empty.
    if (std::all_of(serials.cbegin(), serials.cend(), [](const QString &s) { return s.isEmpty(); })) {
        why(QStringLiteral("В хранилище \"%1\" нет сертификатов \"%2\"").arg(xlink::kDornStoreName, freshen::kExchangeSignerSubject));
        return false;
    }
    // one pass over the file, whatever the number of candidates
    TCertData data;
    // Every candidate serial is passed together, so the file is read once and any one of them may
    // have signed it.
    const bool ok = m_cp.CheckFileSignature(file, signatureFile, serials, data, msg);
    if (!ok)
        why(msg);
    return ok;
}

void TNotary::Check(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        why(container);
        failed(attention(QStringLiteral("terminate with error (get container name)! ERR")));
        return;
    }
    if (!QFileInfo::exists(a[0])) {
        missing(attention(QStringLiteral("terminate with errors! File Check - not allowed!")), a[0]);
        return;
    }
    // Reads a[0] with the signature a[1]. The result line names the signature file, not the signed
    // file.
    const bool ok = CheckFileSignature(container, a[0], a[1]);
    result(ok, QStringLiteral("check sign"), a[1]);
    // The warnings are passed on only when the check succeeds; a failure prints its reasons alone.
    if (ok)
        m_out.Notes << m_cp.Warnings;
}

// ---- -decodebase64 and -decode -----------------------------------------------

void TNotary::DecodeBase64(const QStringList &a)
{
    if (!QFileInfo::exists(a[0])) {
        missing(attention(QStringLiteral("terminate with errors! File to Decode from Base64 - not found!")), a[0]);
        return;
    }
    // Decoding always fails once the input exists; the failure line names the output argument
    // a[1].
    why(QStringLiteral("Base64 files are not decoded by this program (uuencoded ones are: -decode)."));
    failed(QStringLiteral("Attention! The program %1 decode from BASE64 (%2) - terminate with error. ERR").arg(m_path, a[1]));
}

bool TNotary::DecodeUUFile(const QString &inFile, const QString &outFile)
{
    QByteArray text;
    if (auto st = readWhole(inFile, text); !st) {
        m_out.Error = st.error().text;
        return false;
    }
    QStringList lines;
    // Splitting on '\n' and chopping one '\r' accepts both LF and CRLF files. Each line is taken
    // as Latin-1, one byte per character.
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromLatin1(line);
    }
    // When the text ends with '\n', the split leaves an empty last piece, which is dropped:
    // "a\nb\n" gives "a", "b". Empty text splits into one empty piece, which is dropped as well,
    // leaving no lines.
    if (text.endsWith('\n') || text.isEmpty())
        lines.removeLast();
    QByteArray bytes;
    // The lines are cut to kUuLine characters before decoding, so an over-long line becomes
    // several encoded lines.
    if (auto st = reportfiles::UUDecodeLines(RecutUuLines(lines), bytes); !st) {
        // the decoder's text names the line
        m_out.Error = QStringLiteral("%1: %2").arg(inFile, st.error().text);
        return false;
    }
    // The output is written only after the whole input has decoded, so a decode error leaves
    // outFile untouched.
    if (auto st = platform::writeFileWhole(outFile, bytes); !st) {
        m_out.Error = st.error().text;
        return false;
    }
    return true;
}

void TNotary::Decode(const QStringList &a)
{
    if (!QFileInfo::exists(a[0])) {
        missing(attention(QStringLiteral("terminate with errors! File to Decode - not found!")), a[0]);
        return;
    }
    if (!DecodeUUFile(a[0], a[1]))
        return; // an uncaught error: no line, exit code 1
    result(true, QStringLiteral("decode file"), a[1]);
}

// ---- commands with a subject -------------------------------------------------

bool TNotary::RunCandidate(Op op, const QString &container, QString &candidate, const QStringList &candidates,
                           const QByteArray &data, QByteArray &out, QString &msg)
{
    // Decrypt, Encrypt and Sign each take the candidate with the same two stores, root identifiers
    // and usages, and without a flag value (0). candidate is taken by reference because DelSign
    // replaces it.
    const QStringList usages{kOidClientAuth};
    switch (op) {
    case Op::Decrypt:
        return m_cp.DecryptData(data, container, candidate, out, xlink::kDornStoreName, TCryptoPro::DornStore,
                                TCryptoPro::RootStore, m_rootIds, m_rootIds, usages, usages, 0, msg);
    case Op::Encrypt:
        return m_cp.EncryptData(data, candidate, container, out, xlink::kDornStoreName, TCryptoPro::DornStore,
                                TCryptoPro::RootStore, m_rootIds, m_rootIds, usages, usages, 0, msg);
    case Op::Sign:
        return m_cp.SignData(data, container, out, xlink::kDornStoreName, TCryptoPro::DornStore, TCryptoPro::RootStore,
                             m_rootIds, m_rootIds, usages, usages, 0, msg, false);
    case Op::DelSign: {
        PCertContext signer;
        // VerifyAndExtract reports the signer's serial through serial, which starts out as the
        // candidate.
        QString serial = candidate;
        if (!m_cp.VerifyAndExtract(data, msg, signer, TCryptoPro::RootStore, TCryptoPro::DornStore,
                                   xlink::kDornStoreName, out, serial, container))
            return false;
        // only a correspondent of the named subject may have signed
        if (!candidates.contains(serial)) {
            msg = QStringLiteral("Подписавший (SN= \"%1\") не из числа сертификатов названного корреспондента").arg(serial);
            return false;
        }
        // The serial found is kept in the caller's list. candidates is a separate copy made before
        // the loop, so this change does not alter the set being checked against.
        candidate = serial;
        return true;
    }
    }
    // Reached only if op holds a value outside the four enumerators.
    return false;
}

bool TNotary::SubjectCommand(Op op, const QString &container, const QString &subject, const QString &inFile,
                             const QString &outFile)
{
    // The root identifiers are reloaded for every subject command; the notes about a missing file
    // land before notesBefore, so they survive a success.
    LoadRootCertIds(m_env.RidFile);
    if (op == Op::Decrypt || op == Op::Encrypt)
        OpenCryptoStores();
    QString msg;
    QStringList candidates;
    if (!m_cp.FindSerialsBySubject(container, subject, TCryptoPro::DornStore, msg, candidates)) {
        why(msg);
        return false;
    }
    if (std::all_of(candidates.cbegin(), candidates.cend(), [](const QString &c) { return c.isEmpty(); })) {
        why(QStringLiteral("В хранилище \"%1\" нет сертификатов \"%2\"").arg(xlink::kDornStoreName, subject));
        return false;
    }
    QByteArray data;
    if (auto st = readWhole(inFile, data); !st) {
        why(st.error().text);
        return false;
    }
    // A copy taken before the loop, since RunCandidate may rewrite entries of candidates during
    // DelSign.
    const QStringList matched = candidates;
    const qsizetype notesBefore = m_out.Notes.size();
    // The output is encrypted for the last recipient that passes: it is looked
    // for from the end, so that the file is encrypted once.
    const bool fromEnd = op == Op::Encrypt;
    bool done = false;
    QByteArray written;
    // Example with serials A, "", C. Encrypt tries C first and then A, skipping the empty entry.
    // Sign tries A and then C, and the file keeps the output of the last one that succeeds.
    for (qsizetype n = 0; n < candidates.size(); ++n) {
        QString &candidate = candidates[fromEnd ? candidates.size() - 1 - n : n];
        if (candidate.isEmpty())
            continue;
        QByteArray out;
        // msg is cleared so that one candidate's text does not carry over into the reason for the
        // next.
        msg.clear();
        if (!RunCandidate(op, container, candidate, matched, data, out, msg)) {
            why(reason(msg));
            // without the key no further candidate can do better
            if (m_cp.PinRefused())
                break;
            continue;
        }
        done = true;
        written = out;
        // decryption, extraction and encryption end with the first success;
        // signing signs again
        if (op != Op::Sign)
            break;
    }
    // When every candidate failed or was empty, the reasons collected so far stay in Notes and
    // outFile is not written.
    if (!done)
        return false;
    // a candidate that failed before the one that passed is no failure of the
    // command; what the checks that passed could not look at is said
    m_out.Notes.resize(notesBefore);
    m_out.Notes << m_cp.Warnings;
    // Only one output is written, after the loop ends, so outFile never holds a partial result
    // from a candidate that failed.
    if (auto st = platform::writeFileWhole(outFile, written); !st) {
        why(st.error().text);
        return false;
    }
    return true;
}

void TNotary::Decrypt(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        why(container);
        // The program path follows "DECRYPT" directly, with no blank between them, unlike the
        // lines made by attention.
        failed(QStringLiteral("Attention! The program DECRYPT%1 terminate with error (get container name)! ERR").arg(m_path));
        return;
    }
    // Arguments are subject a[0], input a[1] and output a[2]; only the input is checked for
    // existence here.
    if (!QFileInfo::exists(a[1])) {
        missing(attention(QStringLiteral("terminate with errors! Decrypt file - not found!")), a[1]);
        return;
    }
    result(SubjectCommand(Op::Decrypt, container, a[0], a[1], a[2]), QStringLiteral("decrypt file"), a[1]);
}

void TNotary::DelSign(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        why(container);
        failed(QStringLiteral("Attention! The program DEL SIGN%1 terminate with error (get container name)! ERR").arg(m_path));
        return;
    }
    if (!QFileInfo::exists(a[1])) {
        missing(attention(QStringLiteral("terminate with errors! File to Delete Sign - not found!")), a[1]);
        return;
    }
    result(SubjectCommand(Op::DelSign, container, a[0], a[1], a[2]), QStringLiteral("delete sign"), a[1]);
}

void TNotary::Encrypt(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        why(container);
        failed(QStringLiteral("Attention! The program ENCRYPT%1 terminate with error (get container name)! ERR").arg(m_path));
        return;
    }
    if (!QFileInfo::exists(a[1])) {
        missing(attention(QStringLiteral("terminate with errors! Encrypt file - not found!")), a[1]);
        return;
    }
    result(SubjectCommand(Op::Encrypt, container, a[0], a[1], a[2]), QStringLiteral("encrypt file"), a[1]);
}

void TNotary::Sign(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        why(container);
        failed(QStringLiteral("Attention! The program SIGN%1 terminate with error (get container name)! ERR").arg(m_path));
        return;
    }
    if (!QFileInfo::exists(a[1])) {
        missing(attention(QStringLiteral("terminate with errors! Sign file - not found!")), a[1]);
        return;
    }
    if (SubjectCommand(Op::Sign, container, a[0], a[1], a[2]))
        m_out.Line = QStringLiteral("The program %1  sign (%2) - succesful! OK").arg(m_path, a[1]); // two blanks before "sign"
    else
        result(false, QStringLiteral("sign"), a[1]);
}

// One row of the command table. Name must match the trimmed first argument exactly, case included.
// Args is how many arguments Run receives, and extra ones are ignored. Params is split on blanks
// to name the missing arguments.
struct TCommand {
    const char *Name;
    void (TNotary::*Run)(const QStringList &);
    int Args;
    const char *Params; // the arguments, for the command table
    const char *What;
    // The command's line when arguments are missing: up to the file it
    // reads (argument Input), the line of that file missing; after it, its
    // failed result naming argument Named.
    int Input;
    const char *InputMissing;
    const char *Result;
    int Named;
};

// The rows appear in the help text in this order. InputMissing repeats each method's own line for
// a missing input, so a short command line reports the same text as a missing file.
const TCommand kCommands[] = {
    {"-signDORN", &TNotary::SignDorn, 1, "<file>", "detached signature into <file>.sig",
     0, "terminate with errors! File Sign on DORN key - not allowed!", nullptr, 0},
    {"-chk", &TNotary::Check, 2, "<file> <signature>", "is the file signed by the exchange?",
     0, "terminate with errors! File Check - not allowed!", "check sign", 1},
    {"-decodebase64", &TNotary::DecodeBase64, 2, "<in> <out>", "always an error",
     0, "terminate with errors! File to Decode from Base64 - not found!", "decode from BASE64", 1},
    {"-decode", &TNotary::Decode, 2, "<in> <out>", "uudecode",
     0, "terminate with errors! File to Decode - not found!", "decode file", 1},
    {"-decrypt", &TNotary::Decrypt, 3, "<subject> <in> <out>", "decrypt with the own key",
     1, "terminate with errors! Decrypt file - not found!", "decrypt file", 1},
    {"-delsign", &TNotary::DelSign, 3, "<subject> <in> <out>", "check a correspondent's signature, take the content out",
     1, "terminate with errors! File to Delete Sign - not found!", "delete sign", 1},
    {"-encrypt", &TNotary::Encrypt, 3, "<subject> <in> <out>", "encrypt for a correspondent",
     1, "terminate with errors! Encrypt file - not found!", "encrypt file", 1},
    {"-sign", &TNotary::Sign, 3, "<subject> <in> <out>", "attached signature with the own key",
     1, "terminate with errors! Sign file - not found!", "sign", 1},
};

// The line of a command whose arguments from given on are missing; nothing is tried for it.
QString missingArgumentsLine(const TCommand &c, const QString &path, const QStringList &rest, int given)
{
    // Example for -decrypt (Input 1): with only the subject given, given is 1, which is not
    // greater than 1, so the line says the input was not found. With subject and input given,
    // given is 2, so the line names rest.value(1), the input. For -chk with one argument,
    // rest.value(1) is empty, giving "()". Rows without a Result (-signDORN) always take the first
    // form.
    if (given <= c.Input || !c.Result)
        return QStringLiteral("Attention! The program %1 %2").arg(path, QLatin1String(c.InputMissing));
    return QStringLiteral("Attention! The program %1 %2 (%3) - terminate with error. ERR").arg(path, QLatin1String(c.Result), rest.value(c.Named));
}

QString commandTable()
{
    QStringList lines{QStringLiteral("Commands:")};
    for (const TCommand &c : kCommands)
        lines << QStringLiteral("  %1 %2 %3").arg(QLatin1String(c.Name), -13).arg(QLatin1String(c.Params), -20).arg(QLatin1String(c.What));
    lines << QStringLiteral("Exit code: 0 done, 1 the command reported an error, 2 no such command or arguments missing.");
    return lines.join('\n');
}

} // namespace

// Lines holding IDENT_UC are skipped. The rest are joined with nothing between them and split on
// commas, so "A,\nB,\n" gives "A", "B", "". A blank last entry is emptied but kept, and the
// subject loop skips empty entries like it.
QStringList ParseRootCertIds(const QByteArray &text)
{
    QString joined;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.contains("IDENT_UC"))
            joined += QString::fromLatin1(line);
    }
    QStringList ids = joined.split(QLatin1Char(','));
    // split always returns at least one element, so last() exists even for empty text.
    if (ids.last().trimmed().isEmpty())
        ids.last().clear();
    return ids;
}

QStringList RecutUuLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        qsizetype pos = 0;
        // Example: a 130-character line gives pieces of 61, 61 and 8 characters. A line of exactly
        // 61 stays whole, and an empty line stays as one empty piece.
        while (line.size() - pos > kUuLine) {
            out << line.mid(pos, kUuLine);
            pos += kUuLine;
        }
        out << line.mid(pos);
    }
    return out;
}

namespace {

// A file name, a subject or the program's path may hold a line break or
// another control character: each line printed is one line, its control
// characters written \xHH (the command table's own lines are kept).
void escapeOutcome(TOutcome &outcome, const QString &table)
{
    // The table is compared as a whole, so its line breaks stay only where Line or a note is
    // exactly the table. Error is never the table and is always escaped.
    if (outcome.Line != table)
        outcome.Line = freshen::EscapeControls(outcome.Line);
    for (QString &note : outcome.Notes)
        if (note != table)
            note = freshen::EscapeControls(note);
    outcome.Error = freshen::EscapeControls(outcome.Error);
}

TOutcome runCommand(const QStringList &args, const TEnvironment &env)
{
    TOutcome outcome;
    // With no command given, the usage line goes to the standard output and the table to the
    // standard error, with exit code 2.
    if (args.isEmpty()) {
        outcome.Line = QStringLiteral("Attention! The program %1 should be run with params!").arg(env.ProgramPath);
        outcome.Notes << QStringLiteral("No command given.") << commandTable();
        outcome.ExitCode = kExitUsage;
        return outcome;
    }
    const QString command = args[0].trimmed();
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        // Help is the only success whose Line is several lines long; the exit code stays at the
        // default TOutcome gives it.
        outcome.Line = commandTable();
        return outcome;
    }
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const TCommand &c) { return command == QLatin1String(c.Name); });
    if (it == std::end(kCommands)) {
        // the command line names no command: nothing on the standard output
        outcome.Notes << QStringLiteral("Unknown command \"%1\" (commands are case-sensitive).").arg(command) << commandTable();
        outcome.ExitCode = kExitUsage;
        return outcome;
    }
    QStringList rest;
    // i stops at Args, so any extra arguments are dropped silently rather than refused.
    for (int i = 1; i < args.size() && i <= it->Args; ++i)
        rest << args[i].trimmed();
    if (rest.size() < it->Args) {
        // nothing is tried: no key, no PIN, no file; the command's line and the arguments missing
        const QStringList params = QString::fromLatin1(it->Params).split(QLatin1Char(' '));
        // Example: -sign given only a subject gives rest of size 1, so the missing parameters are
        // "<in> <out>" and the note begins "Arguments missing".
        const QStringList missing = params.mid(rest.size());
        outcome.Line = missingArgumentsLine(*it, env.ProgramPath, rest, int(rest.size()));
        outcome.Notes << QStringLiteral("%1: %2 (usage: %3 %4)")
                             .arg(missing.size() == 1 ? QStringLiteral("Argument missing") : QStringLiteral("Arguments missing"),
                                  missing.join(QLatin1Char(' ')), command, QLatin1String(it->Params));
        outcome.ExitCode = kExitUsage;
        return outcome;
    }
    // TNotary is built only after the arguments are complete, so a short command line never
    // acquires a key, asks for a PIN or opens a file.
    TNotary notary(env, outcome);
    (notary.*(it->Run))(rest);
    // A method that sets Error without a Line (a file that cannot be read or written) ends with
    // exit code 1 here.
    if (!outcome.Error.isEmpty())
        outcome.ExitCode = kExitFailed;
    return outcome;
}

} // namespace

// The escaping must come after the command has run, because every text may hold file names or
// subjects taken from the arguments.
TOutcome RunNotary(const QStringList &args, const TEnvironment &env)
{
    TOutcome outcome = runCommand(args, env);
    escapeOutcome(outcome, commandTable());
    return outcome;
}

} // namespace notary
