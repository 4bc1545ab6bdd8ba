// notary as a subprocess: the line and exit code of each command's cases, and
// the attacks on its checks (forged, revoked and expired signers, a changed
// file, a wrong PIN, a foreign signer, a revoked recipient).
#include "update/notary/notary_fixture.h"

#include "reports/files/uue.h"

using namespace notarytest;

namespace {

// openssl with the gost engine; the PIN of a key goes through the environment.
int openssl(const QStringList &args, const QByteArray &pin = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PIN", QString::fromLatin1(pin));
    p.setProcessEnvironment(env);
    p.start("openssl", args);
    if (!p.waitForFinished(60000))
        return -1;
    if (p.exitCode() != 0)
        ADD_FAILURE() << p.readAllStandardError().toStdString();
    return p.exitCode();
}

// A signed message made by openssl with a container's key: attached, or a
// detached signature.
void opensslSign(const QString &container, const QString &in, const QString &out, bool attached)
{
    const QString src = containerSource(container);
    QStringList args{"cms", "-sign", "-engine", "gost", "-binary", "-md", "md_gost12_256", "-signer", src + "/cert.der",
                     "-inkey", src + "/key.p8.pem", "-passin", "env:PIN", "-outform", "DER", "-in", in, "-out", out};
    if (attached)
        args << "-nodetach";
    ASSERT_EQ(openssl(args, pinOf(container)), 0);
}

void opensslEncrypt(const QString &recipient, const QString &in, const QString &out)
{
    ASSERT_EQ(openssl({"cms", "-encrypt", "-engine", "gost", "-binary", "-kuznyechik-ctr-acpkm", "-outform", "DER",
                       "-in", in, "-out", out, containerSource(recipient) + "/cert.der"}),
              0);
}

} // namespace

// Cases that differ only in their command line and containers.
TEST_F(NotaryTest, CommandLineTable)
{
    struct Case {
        const char *name;
        QStringList args;
        QStringList containers;
        QString line;
    };
    const QString tail = "terminate with error (get container name)! ERR";
    const Case cases[] = {
        {"no argument", {}, {}, "Attention! The program {P} should be run with params!"},
        {"a command in the wrong case", {"-CHK", "data.txt", "data.txt.sig"}, {"trader1"}, ""},
        {"an unknown command", {"-help"}, {"trader1"}, ""},
        {"base64 of an existing file", {"-decodebase64", "data.txt", "out.bin"}, {}, "Attention! The program {P} decode from BASE64 (out.bin) - terminate with error. ERR"},
        {"base64 of a missing file", {"-decodebase64", "none.txt", "out.bin"}, {}, "Attention! The program {P} terminate with errors! File to Decode from Base64 - not found!"},
        {"decode of a missing file", {"-decode", "none.txt", "out.bin"}, {}, "Attention! The program {P} terminate with errors! File to Decode - not found!"},
        {"signDORN without a container", {"-signDORN", "data.txt"}, {}, "Attention! The program {P} terminate with errors!"},
        {"signDORN of a missing file", {"-signDORN", "none.txt"}, {"softsign"}, "Attention! The program {P} terminate with errors! File Sign on DORN key - not allowed!"},
        {"signDORN with a key without the usage", {"-signDORN", "data.txt"}, {"trader1"}, "Attention! The program {P} terminate with errors! Check cert on OID-sign key!!!!!"},
        {"chk without a container", {"-chk", "data.txt", "data.txt.sig"}, {}, "Attention! The program {P} " + tail},
        {"chk of a missing file", {"-chk", "none.txt", "data.txt.sig"}, {"trader1"}, "Attention! The program {P} terminate with errors! File Check - not allowed!"},
        {"chk without a signature file", {"-chk", "data.txt", "none.sig"}, {"trader1"}, "Attention! The program {P} check sign (none.sig) - terminate with error. ERR"},
        {"decrypt without a container", {"-decrypt", "Банк", "data.txt", "out.bin"}, {}, "Attention! The program DECRYPT{P} " + tail},
        {"decrypt of a missing file", {"-decrypt", "Банк", "none.txt", "out.bin"}, {"corr1"}, "Attention! The program {P} terminate with errors! Decrypt file - not found!"},
        {"delsign without a container", {"-delsign", "Петров", "data.txt", "out.bin"}, {}, "Attention! The program DEL SIGN{P} " + tail},
        {"delsign of a missing file", {"-delsign", "Петров", "none.txt", "out.bin"}, {"trader1"}, "Attention! The program {P} terminate with errors! File to Delete Sign - not found!"},
        {"delsign of a file that is no message", {"-delsign", "Петров", "data.txt", "out.bin"}, {"trader1"}, "Attention! The program {P} delete sign (data.txt) - terminate with error. ERR"},
        {"encrypt without a container", {"-encrypt", "Банк", "data.txt", "out.bin"}, {}, "Attention! The program ENCRYPT{P} " + tail},
        {"encrypt of a missing file", {"-encrypt", "Банк", "none.txt", "out.bin"}, {"trader1"}, "Attention! The program {P} terminate with errors! Encrypt file - not found!"},
        {"encrypt to a revoked correspondent", {"-encrypt", "Отозванный", "data.txt", "out.bin"}, {"trader1"}, "Attention! The program {P} encrypt file (data.txt) - terminate with error. ERR"},
        {"encrypt to an expired correspondent", {"-encrypt", "Просроченный", "data.txt", "out.bin"}, {"trader1"}, "Attention! The program {P} encrypt file (data.txt) - terminate with error. ERR"},
        {"encrypt to nobody", {"-encrypt", "Никто", "data.txt", "out.bin"}, {"trader1"}, "Attention! The program {P} encrypt file (data.txt) - terminate with error. ERR"},
        {"sign without a container", {"-sign", "Банк", "data.txt", "out.bin"}, {}, "Attention! The program SIGN{P} " + tail},
        {"sign of a missing file", {"-sign", "Банк", "none.txt", "out.bin"}, {"trader1"}, "Attention! The program {P} terminate with errors! Sign file - not found!"},
        {"blanks around the arguments", {" -decodebase64 ", " data.txt ", " out.bin "}, {}, "Attention! The program {P} decode from BASE64 (out.bin) - terminate with error. ERR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args, c.containers);
        EXPECT_EQ(r.line, lineOf(c.line));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("out.bin")));
    }
}

TEST_F(NotaryTest, SignForDistributionAndCheck)
{
    const Outcome signedRun = run({"-signDORN", "data.txt"}, {"softsign"}, pinOf("softsign"));
    EXPECT_EQ(signedRun.line, "OK! The file data.txt succesfull signed.");
    EXPECT_EQ(signedRun.exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(path("data.txt.sig")));
    // the PIN is never written anywhere the caller sees
    EXPECT_FALSE(signedRun.err.contains(pinOf("softsign")));

    const QString ok = lineOf("The program {P} check sign (data.txt.sig) - succesful! OK");
    const QString bad = lineOf("Attention! The program {P} check sign (data.txt.sig) - terminate with error. ERR");
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, ok);

    // a second signing replaces the signature file
    const QByteArray first = readAll(path("data.txt.sig"));
    EXPECT_EQ(run({"-signDORN", "data.txt"}, {"softsign"}, pinOf("softsign")).line, "OK! The file data.txt succesfull signed.");
    EXPECT_NE(readAll(path("data.txt.sig")), first);

    // a changed file
    m_tmp.write("data.txt", "the program's bytes, changed\r\n");
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, bad);
    m_tmp.write("data.txt", "the program's bytes\r\n");
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, ok);

    // no certificate of the exchange in the store
    removeFromStore("softsign");
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, bad);
}

TEST_F(NotaryTest, SignForDistributionWithAWrongPinWritesNothing)
{
    const Outcome r = run({"-signDORN", "data.txt"}, {"softsign"}, "00000001");
    EXPECT_EQ(r.line, lineOf("Attention! The program {P} terminate with errors! Check cert in store."));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(path("data.txt.sig")));
    EXPECT_FALSE(r.err.contains("00000001"));
}

TEST_F(NotaryTest, CheckRefusesForgedRevokedAndExpiredSigners)
{
    const QString bad = lineOf("Attention! The program {P} check sign (data.txt.sig) - terminate with error. ERR");
    for (const char *signer : {"selfmade", "softrevoked", "softexpired", "trader1"}) {
        SCOPED_TRACE(signer);
        // the signer's own certificate is in the user's store and carries the exchange's name
        removeFromStore("softsign");
        addToStore(signer);
        opensslSign(signer, path("data.txt"), path("data.txt.sig"), false);
        EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, bad);
        removeFromStore(signer);
    }
}

TEST_F(NotaryTest, DecodeOfJoinedLinesAndADecodingError)
{
    QByteArray content(400, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + 3);
    const QStringList lines = reportfiles::UUEncodeBytes(content);
    // the lines as they were, and joined into one line
    m_tmp.write("lines.uue", lines.join("\r\n").toLatin1() + "\r\n");
    m_tmp.write("joined.uue", lines.join(QString()).toLatin1() + "\r\n");
    for (const char *in : {"lines.uue", "joined.uue"}) {
        SCOPED_TRACE(in);
        const Outcome r = run({"-decode", in, "out.bin"});
        EXPECT_EQ(r.line, lineOf("The program {P} decode file (out.bin) - succesful! OK"));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(readAll(path("out.bin")), content);
        QFile::remove(path("out.bin"));
    }
    // a damaged line: no line, exit code 1, the error on stderr, no output
    m_tmp.write("bad.uue", "M" + QByteArray(60, '~') + "\r\n`\r\n");
    const Outcome r = run({"-decode", "bad.uue", "out.bin"});
    EXPECT_EQ(r.line, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("out.bin")));
    // an output that cannot be written
    const Outcome w = run({"-decode", "lines.uue", "no/such/folder/out.bin"});
    EXPECT_EQ(w.exitCode, 1);
}

TEST_F(NotaryTest, EncryptForARenewedCorrespondentOnlyTheSecondDecrypts)
{
    const Outcome e = run({"-encrypt", "Банк Корреспондент", "data.txt", "enc.bin"}, {"trader1"});
    EXPECT_EQ(e.line, lineOf("The program {P} encrypt file (data.txt) - succesful! OK"));
    ASSERT_TRUE(QFileInfo::exists(path("enc.bin")));

    const Outcome old = run({"-decrypt", "Банк", "enc.bin", "plain.txt"}, {"corr1"}, pinOf("corr1"));
    EXPECT_EQ(old.line, lineOf("Attention! The program {P} decrypt file (enc.bin) - terminate with error. ERR"));
    EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));

    const Outcome renewed = run({"-decrypt", "Банк", "enc.bin", "plain.txt"}, {"corr1new"}, pinOf("corr1new"));
    EXPECT_EQ(renewed.line, lineOf("The program {P} decrypt file (enc.bin) - succesful! OK"));
    EXPECT_EQ(readAll(path("plain.txt")), readAll(path("data.txt")));

    // a wrong PIN opens nothing
    QFile::remove(path("plain.txt"));
    const Outcome wrong = run({"-decrypt", "Банк", "enc.bin", "plain.txt"}, {"corr1new"}, "1");
    EXPECT_EQ(wrong.line, lineOf("Attention! The program {P} decrypt file (enc.bin) - terminate with error. ERR"));
    EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));

    // without the root identifiers no recipient passes; the missing file is named on stderr
    const Outcome noRid = run({"-encrypt", "Банк", "data.txt", "enc2.bin"}, {"trader1"}, {}, path("none.rid"));
    EXPECT_EQ(noRid.line, lineOf("Attention! The program {P} encrypt file (data.txt) - terminate with error. ERR"));
    EXPECT_TRUE(noRid.err.contains(QStringLiteral("Не найден файл конфигурации для идент. корневых сертификатов ") + path("none.rid")));
    EXPECT_FALSE(QFileInfo::exists(path("enc2.bin")));
}

TEST_F(NotaryTest, DecryptForARevokedCertificateWritesNothing)
{
    opensslEncrypt("revoked1", path("data.txt"), path("enc.bin"));
    const Outcome r = run({"-decrypt", "Отозванный", "enc.bin", "plain.txt"}, {"revoked1"}, pinOf("revoked1"));
    EXPECT_EQ(r.line, lineOf("Attention! The program {P} decrypt file (enc.bin) - terminate with error. ERR"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));
}

TEST_F(NotaryTest, SignAndRemoveTheSignature)
{
    const Outcome s = run({"-sign", "Петров", "data.txt", "signed.bin"}, {"trader1"}, pinOf("trader1"));
    EXPECT_EQ(s.line, lineOf("The program {P}  sign (data.txt) - succesful! OK"));
    ASSERT_TRUE(QFileInfo::exists(path("signed.bin")));

    const QString ok = lineOf("The program {P} delete sign (signed.bin) - succesful! OK");
    const QString bad = lineOf("Attention! The program {P} delete sign (signed.bin) - terminate with error. ERR");
    EXPECT_EQ(run({"-delsign", "Петров", "signed.bin", "plain.txt"}, {"trader1"}).line, ok);
    EXPECT_EQ(readAll(path("plain.txt")), readAll(path("data.txt")));
    QFile::remove(path("plain.txt"));

    // a signer other than the subject named
    EXPECT_EQ(run({"-delsign", "Сидорова", "signed.bin", "plain.txt"}, {"trader1"}).line, bad);
    EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));

    // a changed message
    QByteArray bytes = readAll(path("signed.bin"));
    const qsizetype at = bytes.indexOf("the program's bytes");
    ASSERT_GE(at, 0);
    bytes[at] = 'T';
    m_tmp.write("signed.bin", bytes);
    EXPECT_EQ(run({"-delsign", "Петров", "signed.bin", "plain.txt"}, {"trader1"}).line, bad);
    EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));
}

TEST_F(NotaryTest, RemoveSignatureRefusesForgedAndRevokedSigners)
{
    const QString bad = lineOf("Attention! The program {P} delete sign (signed.bin) - terminate with error. ERR");
    struct Case {
        const char *signer;
        const char *subject;
    };
    // a self-made certificate under the exchange's name, and a revoked correspondent
    for (const Case &c : {Case{"selfmade", "Дорнская"}, Case{"revoked1", "Отозванный"}}) {
        SCOPED_TRACE(c.signer);
        addToStore(c.signer);
        opensslSign(c.signer, path("data.txt"), path("signed.bin"), true);
        EXPECT_EQ(run({"-delsign", c.subject, "signed.bin", "plain.txt"}, {"trader1"}).line, bad);
        EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));
    }
}

TEST_F(NotaryTest, RemoveSignatureOfASignatureOnlyMessageGivesAnEmptyFile)
{
    opensslSign("trader1", path("data.txt"), path("signed.bin"), false);
    const Outcome r = run({"-delsign", "Петров", "signed.bin", "plain.txt"}, {"trader1"});
    EXPECT_EQ(r.line, lineOf("The program {P} delete sign (signed.bin) - succesful! OK"));
    ASSERT_TRUE(QFileInfo::exists(path("plain.txt")));
    EXPECT_EQ(readAll(path("plain.txt")), QByteArray());
}

TEST_F(NotaryTest, SignWithARevokedOrUnlockedKeyWritesNothing)
{
    const QString bad = lineOf("Attention! The program {P} sign (data.txt) - terminate with error. ERR");
    EXPECT_EQ(run({"-sign", "Отозванный", "data.txt", "signed.bin"}, {"revoked1"}, pinOf("revoked1")).line, bad);
    EXPECT_EQ(run({"-sign", "Петров", "data.txt", "signed.bin"}, {"trader1"}, "99999999").line, bad);
    EXPECT_FALSE(QFileInfo::exists(path("signed.bin")));
}

// Messages of openssl cms read by notary, and notary's read by openssl cms.
TEST_F(NotaryTest, InteroperatesWithOpensslCms)
{
    const QString rootPem = path("root.pem");
    ASSERT_EQ(openssl({"x509", "-inform", "DER", "-in", testsupport::demoPki().rootCer(), "-out", rootPem}), 0);
    auto verify = [&](QStringList extra) {
        return openssl(QStringList{"cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-CAfile", rootPem,
                                   "-purpose", "any"} +
                       extra);
    };
    // detached and attached signatures
    ASSERT_EQ(run({"-signDORN", "data.txt"}, {"softsign"}, pinOf("softsign")).exitCode, 0);
    EXPECT_EQ(verify({"-in", path("data.txt.sig"), "-content", path("data.txt"), "-out", path("v1.txt")}), 0);
    ASSERT_EQ(run({"-sign", "Петров", "data.txt", "signed.bin"}, {"trader1"}, pinOf("trader1")).exitCode, 0);
    EXPECT_EQ(verify({"-in", path("signed.bin"), "-out", path("v2.txt")}), 0);
    EXPECT_EQ(readAll(path("v2.txt")), readAll(path("data.txt")));
    // encryption
    ASSERT_EQ(run({"-encrypt", "Банк", "data.txt", "enc.bin"}, {"trader1"}).exitCode, 0);
    const QString corr = containerSource("corr1new");
    EXPECT_EQ(openssl({"cms", "-decrypt", "-engine", "gost", "-binary", "-inform", "DER", "-in", path("enc.bin"), "-recip",
                       corr + "/cert.der", "-inkey", corr + "/key.p8.pem", "-passin", "env:PIN", "-out", path("d.txt")},
                      pinOf("corr1new")),
              0);
    EXPECT_EQ(readAll(path("d.txt")), readAll(path("data.txt")));

    // openssl's messages read by notary
    opensslSign("trader1", path("data.txt"), path("os.bin"), true);
    EXPECT_EQ(run({"-delsign", "Петров", "os.bin", "os.txt"}, {"trader1"}).line,
              lineOf("The program {P} delete sign (os.bin) - succesful! OK"));
    EXPECT_EQ(readAll(path("os.txt")), readAll(path("data.txt")));
    opensslEncrypt("corr1new", path("data.txt"), path("oe.bin"));
    EXPECT_EQ(run({"-decrypt", "Банк", "oe.bin", "oe.txt"}, {"corr1new"}, pinOf("corr1new")).line,
              lineOf("The program {P} decrypt file (oe.bin) - succesful! OK"));
    EXPECT_EQ(readAll(path("oe.txt")), readAll(path("data.txt")));
    opensslSign("softsign", path("data.txt"), path("os.sig"), false);
    EXPECT_EQ(run({"-chk", "data.txt", "os.sig"}, {"trader1"}).line,
              lineOf("The program {P} check sign (os.sig) - succesful! OK"));
}
