#include "update/notary/notary.h"

#include "platform/whole_file.h"
#include "reports/files/uue.h"
#include "update/notary/notary_cryptopro.h"
#include "update/soft_signature.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace notary {

namespace {

// Lines of uuencoded files are 61 characters long.
constexpr int kUuLine = 61;
// Input files are read whole up to this size.
constexpr qint64 kMaxInput = qint64(1) << 31;

const QString kOidClientAuth = QStringLiteral("1.3.6.1.5.5.7.3.2");

bool readWhole(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxInput)
        return false;
    bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

class TNotary {
public:
    TNotary(const TEnvironment &env, TOutcome &outcome) : m_env(env), m_out(outcome), m_path(env.ProgramPath)
    {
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
    QString attention(const QString &tail) const { return QStringLiteral("Attention! The program %1 %2").arg(m_path, tail); }
    QString result(bool ok, const QString &what, const QString &file) const
    {
        return ok ? QStringLiteral("The program %1 %2 (%3) - succesful! OK").arg(m_path, what, file)
                  : QStringLiteral("Attention! The program %1 %2 (%3) - terminate with error. ERR").arg(m_path, what, file);
    }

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
                      const QByteArray &data, QByteArray &out);

    const TEnvironment &m_env;
    TOutcome &m_out;
    QString m_path;
    TCryptoPro m_cp;
    QStringList m_rootIds;
};

bool TNotary::GetContainerName(QString &name)
{
    QString last, error;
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
    if (!f.exists()) {
        m_out.Notes << QStringLiteral("Внимание: Не найден файл конфигурации для идент. корневых сертификатов %1").arg(fileName);
        return;
    }
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20)) {
        m_out.Notes << QStringLiteral("Внимание: Не прочитан файл конфигурации для идент. корневых сертификатов %1").arg(fileName);
        return;
    }
    m_rootIds = ParseRootCertIds(f.readAll());
}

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
    if (!m_cp.CheckSigningKey(container, PCertContext(), msg)) {
        m_out.Line = attention(QStringLiteral("terminate with errors! Check cert on OID-sign key!!!!!"));
        return false;
    }
    QString sigFile = file + QStringLiteral(".sig");
    const PCertContext cert = m_cp.FindCertByContainerText(container, xlink::kDornStoreName, TCryptoPro::DornStore, msg);
    if (cert.isNull()) {
        m_out.Line = attention(QStringLiteral("terminate with errors! Certificate not found."));
        return false;
    }
    TCertData data;
    if (!m_cp.SignFileToSig(TCryptoPro::ProviderHandle, TCryptoPro::DornStore, msg, true, sigFile, file,
                            container, container, data, cert)) {
        m_out.Line = attention(QStringLiteral("terminate with errors! Check cert in store."));
        return false;
    }
    m_out.Line = QStringLiteral("OK! The file %1 succesfull signed.").arg(file);
    return true;
}

void TNotary::SignDorn(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        m_out.Line = attention(QStringLiteral("terminate with errors!"));
        return;
    }
    if (!QFileInfo::exists(a[0])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! File Sign on DORN key - not allowed!"));
        return;
    }
    SignFileDetached(container, a[0]);
}

bool TNotary::CheckFileSignature(const QString &container, const QString &file, const QString &signatureFile)
{
    QString msg;
    QStringList serials;
    if (!m_cp.FindSerialsBySubject(container, freshen::kExchangeSignerSubject, TCryptoPro::DornStore, msg, serials))
        return false;
    const TDateTime now = TCryptoPro::FileTimeToDateTime(QDateTime::currentDateTimeUtc());
    TCertData data;
    for (const QString &serial : serials) {
        if (serial.isEmpty())
            continue;
        data.Clear();
        QString msg2;
        if (!m_cp.VerifyDetachedSignature(QString(), container, file, signatureFile, serial, now, data, msg, msg2))
            continue;
        // the signer's certificate must be in force now as well
        if (data.KeyUsages.contains(QLatin1String(freshen::kSoftwareSigningOid)) && data.ValidFrom <= now &&
            now <= data.ValidTo)
            return true;
    }
    return false;
}

void TNotary::Check(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        m_out.Line = attention(QStringLiteral("terminate with error (get container name)! ERR"));
        return;
    }
    if (!QFileInfo::exists(a[0])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! File Check - not allowed!"));
        return;
    }
    const bool ok = CheckFileSignature(container, a[0], a[1]);
    m_out.Line = ok ? QStringLiteral("The program %1 check sign (%2) - succesful! OK").arg(m_path, a[1])
                    : QStringLiteral("Attention! The program %1 check sign (%2) - terminate with error. ERR").arg(m_path, a[1]);
}

// ---- -decodebase64 and -decode -----------------------------------------------

void TNotary::DecodeBase64(const QStringList &a)
{
    if (!QFileInfo::exists(a[0])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! File to Decode from Base64 - not found!"));
        return;
    }
    m_out.Line = QStringLiteral("Attention! The program %1 decode from BASE64 (%2) - terminate with error. ERR").arg(m_path, a[1]);
}

bool TNotary::DecodeUUFile(const QString &inFile, const QString &outFile)
{
    QByteArray text;
    if (!readWhole(inFile, text)) {
        m_out.Error = QStringLiteral("Cannot read file %1").arg(inFile);
        return false;
    }
    QStringList lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromLatin1(line);
    }
    if (text.endsWith('\n') || text.isEmpty())
        lines.removeLast();
    QByteArray bytes;
    if (auto st = reportfiles::UUDecodeLines(RecutUuLines(lines), bytes); !st) {
        m_out.Error = QStringLiteral("%1 (line %2)").arg(st.error().text).arg(st.error().code);
        return false;
    }
    if (auto st = platform::writeFileWhole(outFile, bytes); !st) {
        m_out.Error = st.error().text;
        return false;
    }
    return true;
}

void TNotary::Decode(const QStringList &a)
{
    if (!QFileInfo::exists(a[0])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! File to Decode - not found!"));
        return;
    }
    if (!DecodeUUFile(a[0], a[1]))
        return; // an uncaught error: no line, exit code 1
    m_out.Line = result(true, QStringLiteral("decode file"), a[1]);
}

// ---- commands with a subject -------------------------------------------------

bool TNotary::RunCandidate(Op op, const QString &container, QString &candidate, const QStringList &candidates,
                           const QByteArray &data, QByteArray &out)
{
    const QStringList usages{kOidClientAuth};
    QString msg;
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
        QString serial = candidate;
        if (!m_cp.VerifyAndExtract(data, msg, signer, TCryptoPro::RootStore, TCryptoPro::DornStore,
                                   xlink::kDornStoreName, out, serial, container))
            return false;
        // only a correspondent of the named subject may have signed
        if (!candidates.contains(serial))
            return false;
        candidate = serial;
        return true;
    }
    }
    return false;
}

bool TNotary::SubjectCommand(Op op, const QString &container, const QString &subject, const QString &inFile,
                             const QString &outFile)
{
    LoadRootCertIds(m_env.RidFile);
    if (op == Op::Decrypt || op == Op::Encrypt)
        OpenCryptoStores();
    QString msg;
    QStringList candidates;
    if (!m_cp.FindSerialsBySubject(container, subject, TCryptoPro::DornStore, msg, candidates))
        return false;
    QByteArray data;
    if (!readWhole(inFile, data))
        return false;
    const QStringList matched = candidates;
    bool done = false;
    QByteArray written;
    for (QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        QByteArray out;
        if (!RunCandidate(op, container, candidate, matched, data, out))
            continue;
        done = true;
        written = out;
        // decryption and extraction end with the first success; encryption keeps
        // the last recipient that passed, signing signs again
        if (op == Op::Decrypt || op == Op::DelSign)
            break;
    }
    if (!done)
        return false;
    return bool(platform::writeFileWhole(outFile, written));
}

void TNotary::Decrypt(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        m_out.Line = QStringLiteral("Attention! The program DECRYPT%1 terminate with error (get container name)! ERR").arg(m_path);
        return;
    }
    if (!QFileInfo::exists(a[1])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! Decrypt file - not found!"));
        return;
    }
    m_out.Line = result(SubjectCommand(Op::Decrypt, container, a[0], a[1], a[2]), QStringLiteral("decrypt file"), a[1]);
}

void TNotary::DelSign(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        m_out.Line = QStringLiteral("Attention! The program DEL SIGN%1 terminate with error (get container name)! ERR").arg(m_path);
        return;
    }
    if (!QFileInfo::exists(a[1])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! File to Delete Sign - not found!"));
        return;
    }
    m_out.Line = result(SubjectCommand(Op::DelSign, container, a[0], a[1], a[2]), QStringLiteral("delete sign"), a[1]);
}

void TNotary::Encrypt(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        m_out.Line = QStringLiteral("Attention! The program ENCRYPT%1 terminate with error (get container name)! ERR").arg(m_path);
        return;
    }
    if (!QFileInfo::exists(a[1])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! Encrypt file - not found!"));
        return;
    }
    m_out.Line = result(SubjectCommand(Op::Encrypt, container, a[0], a[1], a[2]), QStringLiteral("encrypt file"), a[1]);
}

void TNotary::Sign(const QStringList &a)
{
    QString container;
    if (!GetContainerName(container)) {
        m_out.Line = QStringLiteral("Attention! The program SIGN%1 terminate with error (get container name)! ERR").arg(m_path);
        return;
    }
    if (!QFileInfo::exists(a[1])) {
        m_out.Line = attention(QStringLiteral("terminate with errors! Sign file - not found!"));
        return;
    }
    const bool ok = SubjectCommand(Op::Sign, container, a[0], a[1], a[2]);
    // the success line has two blanks before "sign"
    m_out.Line = ok ? QStringLiteral("The program %1  sign (%2) - succesful! OK").arg(m_path, a[1])
                    : result(false, QStringLiteral("sign"), a[1]);
}

struct TCommand {
    const char *Name;
    void (TNotary::*Run)(const QStringList &);
    int Args;
};

const TCommand kCommands[] = {
    {"-signDORN", &TNotary::SignDorn, 1},
    {"-chk", &TNotary::Check, 2},
    {"-decodebase64", &TNotary::DecodeBase64, 2},
    {"-decode", &TNotary::Decode, 2},
    {"-decrypt", &TNotary::Decrypt, 3},
    {"-delsign", &TNotary::DelSign, 3},
    {"-encrypt", &TNotary::Encrypt, 3},
    {"-sign", &TNotary::Sign, 3},
};

} // namespace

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
    if (ids.last().trimmed().isEmpty())
        ids.last().clear();
    return ids;
}

QStringList RecutUuLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        qsizetype pos = 0;
        while (line.size() - pos > kUuLine) {
            out << line.mid(pos, kUuLine);
            pos += kUuLine;
        }
        out << line.mid(pos);
    }
    return out;
}

TOutcome RunNotary(const QStringList &args, const TEnvironment &env)
{
    TOutcome outcome;
    if (args.isEmpty()) {
        outcome.Line = QStringLiteral("Attention! The program %1 should be run with params!").arg(env.ProgramPath);
        return outcome;
    }
    const QString command = args[0].trimmed();
    for (const TCommand &c : kCommands) {
        if (command != QLatin1String(c.Name))
            continue;
        QStringList rest;
        for (int i = 1; i <= c.Args; ++i)
            rest << (i < args.size() ? args[i].trimmed() : QString());
        TNotary notary(env, outcome);
        (notary.*c.Run)(rest);
        break;
    }
    if (!outcome.Error.isEmpty())
        outcome.ExitCode = 1;
    return outcome;
}

} // namespace notary
