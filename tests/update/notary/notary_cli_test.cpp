// notary as a subprocess: the line and exit code of each command's cases, and
// the attacks on its checks (forged, revoked and expired signers, a changed
// file, a wrong PIN, a foreign signer, a revoked recipient).
#include "update/notary/notary_fixture.h"

#include "platform/files/uue.h"

#include <QRegularExpression>
#include <QSet>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (!p.waitForFinished(-1))
        return -1;
    if (p.exitCode() != 0)
        ADD_FAILURE() << p.readAllStandardError().toStdString();
    return p.exitCode();
}

// A signed message made by openssl with the key of a container folder:
// attached, or a detached signature.
void opensslSignWith(const QString &src, const QByteArray &pin, const QString &in, const QString &out, bool attached)
{
    QStringList args{"cms", "-sign", "-engine", "gost", "-binary", "-md", "md_gost12_256", "-signer", src + "/cert.der",
                     "-inkey", src + "/key.p8.pem", "-passin", "env:PIN", "-outform", "DER", "-in", in, "-out", out};
    if (attached)
        args << "-nodetach";
    ASSERT_EQ(openssl(args, pin), 0);
}

void opensslSign(const QString &container, const QString &in, const QString &out, bool attached)
{
    opensslSignWith(containerSource(container), pinOf(container), in, out, attached);
}

// A correspondent's key and certificate under a root of its own that takes the
// demo root's name, with the serial of the correspondent's real certificate:
// <dir>/foreign/{cert.der,key.p8.pem}, the key under the correspondents' PIN.
// Empty when openssl fails.
QString makeForeignSigner(const QString &dir)
{
    const QString f = dir + "/foreign";
    QDir().mkpath(f);
    const QByteArray pin = pinOf("corr1");
    const QStringList gost{"-engine", "gost"};
    const bool ok =
        openssl(QStringList{"genpkey"} + gost + QStringList{"-algorithm", "gost2012_256", "-pkeyopt", "paramset:A", "-out", f + "/root.key"}) == 0 &&
        openssl(QStringList{"req"} + gost +
                QStringList{"-x509", "-new", "-key", f + "/root.key", "-utf8", "-subj", "/CN=Демо-биржа. Корневой центр/O=Демо-биржа/C=RU",
                            "-md_gost12_256", "-days", "365", "-set_serial", "0x5a0001", "-addext",
                            "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out",
                            f + "/root.pem"}) == 0 &&
        openssl(QStringList{"genpkey"} + gost +
                    QStringList{"-algorithm", "gost2012_256", "-pkeyopt", "paramset:A", "-aes-256-cbc", "-pass", "env:PIN",
                                "-out", f + "/key.p8.pem"},
                pin) == 0 &&
        openssl(QStringList{"req"} + gost +
                    QStringList{"-new", "-key", f + "/key.p8.pem", "-passin", "env:PIN", "-utf8", "-subj",
                                "/CN=Банк Корреспондент/O=MC0003/OU=corr", "-x509", "-CA", f + "/root.pem", "-CAkey",
                                f + "/root.key", "-md_gost12_256", "-days", "365", "-set_serial", "0x4d000002", "-addext",
                                "extendedKeyUsage=clientAuth", "-out", f + "/cert.pem"},
                pin) == 0 &&
        openssl({"x509", "-in", f + "/cert.pem", "-outform", "DER", "-out", f + "/cert.der"}) == 0;
    return ok ? f : QString();
}

void opensslEncrypt(const QString &recipient, const QString &in, const QString &out)
{
    ASSERT_EQ(openssl({"cms", "-encrypt", "-engine", "gost", "-binary", "-kuznyechik-ctr-acpkm", "-outform", "DER",
                       "-in", in, "-out", out, containerSource(recipient) + "/cert.der"}),
              0);
}

// Runs notary as a child of our own, its output dropped, and gives its peak
// resident memory in KiB; -1 when it did not end with exit code 0.
long peakKiB(const NotaryRunner &runner, const QStringList &args, const QStringList &containers)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVO_CONTAINERS_DIR", runner.containers(containers));
    env.insert("TARVO_STORES_DIR", runner.m_stores);
    env.insert("TARVO_NOTARY_RID", runner.m_rid);
    std::vector<std::string> strings;
    for (const QString &s : env.toStringList())
        strings.push_back(s.toStdString());
    const std::string exe = program().toStdString();
    std::vector<std::string> argStrings{exe};
    for (const QString &a : args)
        argStrings.push_back(a.toStdString());
    std::vector<char *> envp, argv;
    for (std::string &s : strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (std::string &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = runner.m_tmp.path().toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (::chdir(dir.c_str()) == 0)
            ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

// Cases that differ only in their command line and containers: the line the
// command writes, and an exit code that says whether it failed (1) or the
// command line was wrong (2).
TEST_F(NotaryTest, CommandLineTable)
{
    struct Case {
        const char *name;
        QStringList args;
        QStringList containers;
        QString line;
        int exitCode = 1;
        QString note{}; // the note on the standard error that names missing arguments
    };
    const QString tail = "terminate with error (get container name)! ERR";
    const Case cases[] = {
        {"no argument", {}, {}, "Attention! The program {P} should be run with params!", 2},
        {"a command in the wrong case", {"-CHK", "data.txt", "data.txt.sig"}, {"trader1"}, "", 2},
        {"an unknown command", {"-help"}, {"trader1"}, "", 2},
        {"a missing argument after the command's own line", {"-chk", "data.txt"}, {"trader1"}, "Attention! The program {P} check sign () - terminate with error. ERR", 2, "Argument missing: <signature> (usage: -chk <file> <signature>)"},
        {"no arguments to a command", {"-signDORN"}, {"softsign"}, "Attention! The program {P} terminate with errors! File Sign on DORN key - not allowed!", 2, "Argument missing: <file> (usage: -signDORN <file>)"},
        {"a decoding with no output named", {"-decode", "data.txt"}, {}, "Attention! The program {P} decode file () - terminate with error. ERR", 2, "Argument missing: <out> (usage: -decode <in> <out>)"},
        {"a check with no arguments", {"-chk"}, {"trader1"}, "Attention! The program {P} terminate with errors! File Check - not allowed!", 2, "Arguments missing: <file> <signature> (usage: -chk <file> <signature>)"},
        {"a signing with no output named", {"-sign", "Банк", "data.txt"}, {"trader1"}, "Attention! The program {P} sign (data.txt) - terminate with error. ERR", 2, "Argument missing: <out> (usage: -sign <subject> <in> <out>)"},
        {"a command with two arguments missing", {"-encrypt", "Банк"}, {"trader1"}, "Attention! The program {P} terminate with errors! Encrypt file - not found!", 2, "Arguments missing: <in> <out> (usage: -encrypt <subject> <in> <out>)"},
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
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("out.bin")));
        // every failure gives its reason on the standard error too, each reason once
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        const QStringList reasons = r.err.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(QSet<QString>(reasons.begin(), reasons.end()).size(), reasons.size()) << r.err.toStdString();
        if (!c.note.isEmpty()) {
            // nothing was tried: the arguments missing are the one reason
            EXPECT_EQ(reasons, QStringList{c.note}) << r.err.toStdString();
        } else if (c.line.contains("not found!") || c.line.contains("not allowed!")) {
            EXPECT_TRUE(r.err.contains("No such file: ")) << r.err.toStdString();
        }
        if (c.exitCode == 2 && c.line.isEmpty()) {
            EXPECT_TRUE(r.err.contains("-signDORN")) << r.err.toStdString(); // the command table
        }
        // the reasons are the program's own, never the file layer's complaints
        EXPECT_FALSE(r.err.contains("QFSFileEngine") || r.err.contains("No file name specified")) << r.err.toStdString();
    }
    // the command table on request
    for (const char *help : {"-h", "--help"}) {
        const Outcome r = run({help});
        EXPECT_EQ(r.exitCode, 0);
        for (const char *command : {"-signDORN", "-chk", "-decode", "-decodebase64", "-decrypt", "-delsign", "-encrypt", "-sign"})
            EXPECT_TRUE(r.line.contains(QString(command) + " ")) << command;
    }
}

TEST_F(NotaryTest, SignForDistributionAndCheck)
{
    const Outcome signedRun = run({"-signDORN", "data.txt"}, {"softsign"}, pinOf("softsign"));
    EXPECT_EQ(signedRun.line, "OK! The file data.txt succesfull signed.");
    EXPECT_EQ(signedRun.exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(path("data.txt.sig")));
    // the file's name is signed with it
    auto named = platform::crypto::cmsVerifyDetachedFile(readAll(path("data.txt.sig")), path("data.txt"));
    ASSERT_TRUE(named.ok()) << named.error().text.toStdString();
    EXPECT_EQ(named.value().signedName, "data.txt");
    // the PIN is never written anywhere the caller sees
    EXPECT_FALSE(signedRun.err.contains(pinOf("softsign")));

    const QString ok = lineOf("The program {P} check sign (data.txt.sig) - succesful! OK");
    const QString bad = lineOf("Attention! The program {P} check sign (data.txt.sig) - terminate with error. ERR");
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, ok);

    // a second signing replaces the signature file
    const QByteArray first = readAll(path("data.txt.sig"));
    EXPECT_EQ(run({"-signDORN", "data.txt"}, {"softsign"}, pinOf("softsign")).line, "OK! The file data.txt succesfull signed.");
    EXPECT_NE(readAll(path("data.txt.sig")), first);

    // a changed file: the line, exit code 1 and the reason
    m_tmp.write("data.txt", "the program's bytes, changed\r\n");
    const Outcome changed = run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"});
    EXPECT_EQ(changed.line, bad);
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_TRUE(changed.err.contains(QStringLiteral("Не удалось проверить подпись"))) << changed.err.toStdString();
    m_tmp.write("data.txt", "the program's bytes\r\n");
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, ok);

    // no certificate of the exchange in the store
    removeFromStore("softsign");
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, bad);
}

// A link planted at "<file>.sig" pointing out of the folder: the old
// signature file is deleted and the new one made in its place, so the file
// the link points at stays as it was.
TEST_F(NotaryTest, SignForDistributionReplacesALinkAtTheSignature)
{
    testsupport::TempDir elsewhere;
    const QString outside = elsewhere.file("outside.txt");
    const QByteArray precious = "not the signer's to write\n";
    elsewhere.write("outside.txt", precious);
    ASSERT_TRUE(QFile::link(outside, path("data.txt.sig")));
    const Outcome r = run({"-signDORN", "data.txt"}, {"softsign"}, pinOf("softsign"));
    EXPECT_EQ(r.line, "OK! The file data.txt succesfull signed.");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(outside), precious);
    EXPECT_FALSE(QFileInfo(path("data.txt.sig")).isSymLink());
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line, lineOf("The program {P} check sign (data.txt.sig) - succesful! OK"));
}

// A PIN that does not open the key: the command's own failure line, the
// reason said in words once, and the PIN is not asked again for a further
// certificate of the subject (a second line of input is never read).
TEST_F(NotaryTest, AWrongPinIsAskedOnceAndSaidToBeWrong)
{
    ASSERT_EQ(run({"-encrypt", "Банк", "data.txt", "enc.bin"}, {"trader1"}).exitCode, 0);
    struct Case {
        const char *name;
        QStringList args;
        QString container;
        QString line;
        QString output;
    };
    const Case cases[] = {
        {"signDORN", {"-signDORN", "data.txt"}, "softsign", "Attention! The program {P} terminate with errors! Check cert in store.", "data.txt.sig"},
        // both of the subject's certificates ("Банк Корреспондент" and its renewal) are candidates
        {"decrypt", {"-decrypt", "Банк", "enc.bin", "plain.txt"}, "corr1new", "Attention! The program {P} decrypt file (enc.bin) - terminate with error. ERR", "plain.txt"},
        {"sign", {"-sign", "Банк", "data.txt", "signed.bin"}, "corr1new", "Attention! The program {P} sign (data.txt) - terminate with error. ERR", "signed.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args, {c.container}, "00000001\n" + pinOf(c.container));
        EXPECT_EQ(r.line, lineOf(c.line));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.count(QStringLiteral("Указан неправильный PIN-код.")), 1) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QString::number(quint32(platform::crypto::kErrWrongPin)))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("00000001"));
        EXPECT_FALSE(QFileInfo::exists(path(c.output)));
    }
}

// The signature goes beside the file under the file's own name, blanks and
// all, and nowhere else: a file of the name without blanks stays as it was.
TEST_F(NotaryTest, SignForDistributionOfANameWithBlanks)
{
    QDir().mkpath(path("my dir"));
    QDir().mkpath(path("mydir"));
    m_tmp.write("my dir/notes v2.txt", "notes\r\n");
    m_tmp.write("mydir/notesv2.txt.sig", "an unrelated file");
    const Outcome r = run({"-signDORN", "my dir/notes v2.txt"}, {"softsign"}, pinOf("softsign"));
    EXPECT_EQ(r.line, "OK! The file my dir/notes v2.txt succesfull signed.");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(path("mydir/notesv2.txt.sig")), "an unrelated file");
    EXPECT_EQ(QDir(path("mydir")).entryList(QDir::Files), QStringList{"notesv2.txt.sig"});
    auto named = platform::crypto::cmsVerifyDetachedFile(readAll(path("my dir/notes v2.txt.sig")), path("my dir/notes v2.txt"));
    ASSERT_TRUE(named.ok()) << named.error().text.toStdString();
    EXPECT_EQ(named.value().signedName, "notes v2.txt");
    EXPECT_EQ(run({"-chk", "my dir/notes v2.txt", "my dir/notes v2.txt.sig"}, {"trader1"}).line,
              lineOf("The program {P} check sign (my dir/notes v2.txt.sig) - succesful! OK"));
}

// A file that cannot be read or written ends the signing with the error's own
// message and exit code 1, and no line (the line of a signing failure would
// send the user to the certificate store).
TEST_F(NotaryTest, SignForDistributionOfAFileThatCannotBeReadOrWritten)
{
    QDir().mkpath(path("adir"));
    QDir().mkpath(path("data.txt.sig")); // the signature's place is taken by a folder
    struct Case {
        const char *name;
        const char *file;
        QString named; // what the message names
    };
    const Case cases[] = {
        {"a folder to sign", "adir", "adir"},
        {"a signature that cannot be written", "data.txt", "data.txt.sig"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run({"-signDORN", c.file}, {"softsign"}, pinOf("softsign"));
        EXPECT_EQ(r.line, "");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.named)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Check cert in store")) << r.err.toStdString();
        EXPECT_EQ(r.err.trimmed().count('\n'), 0) << r.err.toStdString(); // said once
    }
    EXPECT_TRUE(QFileInfo(path("data.txt.sig")).isDir());
}

// A line that does not reach the standard output (a full disk) is a failure
// of its own: exit code 1 and the reason on the standard error.
TEST_F(NotaryTest, AStandardOutputThatCannotBeWrittenFails)
{
    m_tmp.write("lines.uue", reportfiles::UUEncodeBytes("content").join("\r\n").toLatin1() + "\r\n");
    stdoutFile = "/dev/full";
    for (const QStringList &args : {QStringList{"-decode", "lines.uue", "out.bin"}, QStringList{"-h"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("Cannot write the standard output")) << r.err.toStdString();
    }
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

// -chk looks the signer up in its root's revocation list in force: a list
// out of its dates (expired, or not yet in force) is taken as none, so a
// signer that such a list does not name passes, and the check says on the
// standard error that revocation was not checked, naming the list's dates,
// as it says when there is no list at all; a list that names the signer
// refuses him whatever its dates.
TEST_F(NotaryTest, CheckTakesARevocationListOutOfItsDatesAsNone)
{
    const auto &pki = testsupport::demoPki();
    const QString ok = lineOf("The program {P} check sign (data.txt.sig) - succesful! OK");
    const QString bad = lineOf("Attention! The program {P} check sign (data.txt.sig) - terminate with error. ERR");
    const auto dates = [](const QString &file) {
        auto crl = platform::crypto::Crl::fromFile(file);
        const auto text = [](const QDateTime &t) { return t.toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); };
        return crl.ok() ? QStringLiteral("с %1 по %2 (UTC)").arg(text(crl.value().thisUpdate()), text(crl.value().nextUpdate())) : QString();
    };
    const QString stale = QStringLiteral("нет действующего списка отзыва его корневого центра: список в хранилище действует ");
    struct Case {
        const char *name;
        const char *signer;
        QString crl; // the list in ROOT; empty: none
        QString line;
        QString unchecked; // what the standard error says of the list; empty: nothing
    };
    const Case cases[] = {
        {"a list in force", "softsign", pki.rootCrl(), ok, QString()},
        {"no list", "softsign", QString(), ok, QStringLiteral("нет списка отзыва его корневого центра")},
        {"an expired list", "softsign", pki.dir + "/notary/expired.crl", ok, stale + dates(pki.dir + "/notary/expired.crl")},
        {"a list not yet in force", "softsign", pki.dir + "/notary/future.crl", ok, stale + dates(pki.dir + "/notary/future.crl")},
        {"a revoked signer, an expired list that does not name him", "softrevoked", pki.dir + "/notary/expired.crl", ok,
         stale + dates(pki.dir + "/notary/expired.crl")},
        {"a revoked signer, an expired list that names him", "softrevoked", pki.dir + "/notary/expired-revoking.crl", bad, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removeFromStore("softsign");
        removeFromStore("softrevoked");
        addToStore(c.signer);
        QFile::remove(m_stores + "/ROOT/root.crl");
        if (!c.crl.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.crl, m_stores + "/ROOT/root.crl"));
        }
        opensslSign(c.signer, path("data.txt"), path("data.txt.sig"), false);
        const Outcome r = run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"});
        EXPECT_EQ(r.line, c.line) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, c.line == ok ? 0 : 1);
        const QString said = QStringLiteral(" не проверен: в хранилище ROOT ");
        EXPECT_EQ(r.err.count(said), c.unchecked.isEmpty() ? 0 : 1) << r.err.toStdString();
        if (!c.unchecked.isEmpty()) {
            EXPECT_TRUE(r.err.contains(said + c.unchecked + "\n")) << r.err.toStdString();
        }
    }
}

// -encrypt uses a recipient only while a revocation list of his root tells
// that he is not revoked: with no list, or only an expired one, it refuses
// him and writes nothing. A list not yet in force is taken for current
// there: the recipient is used, and the standard error says that
// revocation was not checked.
TEST_F(NotaryTest, EncryptRefusesARecipientWhoseRootHasNoListOrOnlyAnExpiredOne)
{
    const auto &pki = testsupport::demoPki();
    const QString ok = lineOf("The program {P} encrypt file (data.txt) - succesful! OK");
    const QString bad = lineOf("Attention! The program {P} encrypt file (data.txt) - terminate with error. ERR");
    const QString noList = QStringLiteral("В функции проверки на СОС, не найден СОС для сертификата пользователя (");
    const QString unchecked = QStringLiteral(" не проверен: в хранилище ROOT нет действующего списка отзыва его корневого центра: список в хранилище действует ");
    struct Case {
        const char *name;
        QString crl; // the list in ROOT; empty: none
        QString line;
        QString said; // in the standard error; empty: nothing of revocation
    };
    const Case cases[] = {
        {"a list in force", pki.rootCrl(), ok, QString()},
        {"no list", QString(), bad, noList},
        {"an expired list", pki.dir + "/notary/expired.crl", bad, noList},
        {"a list not yet in force", pki.dir + "/notary/future.crl", ok, unchecked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_stores + "/ROOT/root.crl");
        if (!c.crl.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.crl, m_stores + "/ROOT/root.crl"));
        }
        QFile::remove(path("enc.bin"));
        const Outcome r = run({"-encrypt", "Банк Корреспондент", "data.txt", "enc.bin"}, {"trader1"});
        EXPECT_EQ(r.line, c.line) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, c.line == ok ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(path("enc.bin")), c.line == ok);
        if (c.said.isEmpty()) {
            EXPECT_FALSE(r.err.contains(QStringLiteral("СОС")) || r.err.contains(QStringLiteral("не проверен"))) << r.err.toStdString();
        } else {
            EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        }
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
    // a damaged second line: no line, exit code 1, the error on stderr naming
    // the line once, no output
    m_tmp.write("bad.uue", lines[0].toLatin1() + "\r\nM" + QByteArray(60, '~') + "\r\n`\r\n");
    const Outcome r = run({"-decode", "bad.uue", "out.bin"});
    EXPECT_EQ(r.line, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("bad.uue: ")) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QRegularExpression("\\d+")), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(" 2 ")) << r.err.toStdString();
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

// With several certificates of the subject the file is encrypted once, for
// the last that passes, not for each in turn: the memory it takes is that of
// one recipient.
TEST_F(NotaryTest, EncryptForSeveralCertificatesEncryptsOnce)
{
    constexpr qsizetype kSize = 16 * 1024 * 1024;
    m_tmp.write("big.bin", QByteArray(kSize, 'x'));
    const QStringList args{"-encrypt", "Банк Корреспондент", "big.bin", "big.enc"};
    removeFromStore("corr1");
    const long one = peakKiB(*this, args, {"trader1"});
    ASSERT_GT(one, 0);
    addToStore("corr1");
    const long two = peakKiB(*this, args, {"trader1"});
    ASSERT_GT(two, 0);
    EXPECT_LT(two - one, kSize / 2 / 1024) << "one recipient: " << one << " KiB, two: " << two << " KiB";
    // the file is for the renewed certificate
    QFile::remove(path("plain.bin"));
    const Outcome d = run({"-decrypt", "Банк", "big.enc", "plain.bin"}, {"corr1new"}, pinOf("corr1new"));
    EXPECT_EQ(d.exitCode, 0) << d.err.toStdString();
    EXPECT_EQ(QFileInfo(path("plain.bin")).size(), kSize);
}

// Files past the engine's first key section (4096 bytes) go whole both ways.
TEST_F(NotaryTest, EncryptAndDecryptALargeFile)
{
    QByteArray content(1024 * 1024 + 3, Qt::Uninitialized);
    quint32 x = 7;
    for (char &c : content) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    m_tmp.write("big.bin", content);
    const Outcome e = run({"-encrypt", "Банк", "big.bin", "big.enc"}, {"trader1"});
    EXPECT_EQ(e.line, lineOf("The program {P} encrypt file (big.bin) - succesful! OK"));
    EXPECT_EQ(e.exitCode, 0) << e.err.toStdString();
    const Outcome d = run({"-decrypt", "Банк", "big.enc", "big.out"}, {"corr1new"}, pinOf("corr1new"));
    EXPECT_EQ(d.line, lineOf("The program {P} decrypt file (big.enc) - succesful! OK"));
    EXPECT_EQ(d.exitCode, 0) << d.err.toStdString();
    EXPECT_TRUE(readAll(path("big.out")) == content);
    // a file that openssl cms encrypted for the correspondent
    opensslEncrypt("corr1new", path("big.bin"), path("os.enc"));
    EXPECT_EQ(run({"-decrypt", "Банк", "os.enc", "os.out"}, {"corr1new"}, pinOf("corr1new")).exitCode, 0);
    EXPECT_TRUE(readAll(path("os.out")) == content);
}

// Files that a command reads whole are read up to 2 GiB: a larger one is
// refused unread, and the standard error gives its size and the limit.
TEST_F(NotaryTest, FilesLargerThanTwoGibibytesAreRefusedWithTheLimit)
{
    QFile big(path("huge.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize((qint64(1) << 31) + 1)); // sparse: no disk space taken
    big.close();
    const QString reason = "File huge.bin is larger than 2 GiB (2147483649 bytes): files are read whole, up to 2 GiB (2147483648 bytes)";
    struct Case {
        QStringList args;
        QString line; // empty: an error that ends the command without one
    } cases[] = {
        {{"-encrypt", "Банк", "huge.bin", "out.bin"}, "Attention! The program {P} encrypt file (huge.bin) - terminate with error. ERR"},
        {{"-decode", "huge.bin", "out.bin"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = run(c.args, {"trader1"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.line, c.line.isEmpty() ? QString() : lineOf(c.line));
        EXPECT_TRUE(r.err.split('\n').contains(reason)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("out.bin")));
    }
}

TEST_F(NotaryTest, DecryptForARevokedCertificateWritesNothing)
{
    opensslEncrypt("revoked1", path("data.txt"), path("enc.bin"));
    const Outcome r = run({"-decrypt", "Отозванный", "enc.bin", "plain.txt"}, {"revoked1"}, pinOf("revoked1"));
    EXPECT_EQ(r.line, lineOf("Attention! The program {P} decrypt file (enc.bin) - terminate with error. ERR"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("присутствует в списке отзывов"))) << r.err.toStdString();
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

// A correspondent signs with notary -sign; the user takes the content out.
TEST_F(NotaryTest, RemoveTheSignatureOfACorrespondent)
{
    const Outcome s = run({"-sign", "Петров", "data.txt", "signed.bin"}, {"corr1new"}, pinOf("corr1new"));
    ASSERT_EQ(s.line, lineOf("The program {P}  sign (data.txt) - succesful! OK")) << s.err.toStdString();
    const Outcome r = run({"-delsign", "Банк", "signed.bin", "plain.txt"}, {"trader1"});
    EXPECT_EQ(r.line, lineOf("The program {P} delete sign (signed.bin) - succesful! OK"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(path("plain.txt")), readAll(path("data.txt")));
}

// Signers that carry their own certificate but are not trusted: each is
// refused with the check's own text on the standard error.
TEST_F(NotaryTest, RemoveSignatureRefusesUntrustedSigners)
{
    const QString foreign = makeForeignSigner(m_tmp.path());
    ASSERT_FALSE(foreign.isEmpty());
    const QString bad = lineOf("Attention! The program {P} delete sign (signed.bin) - terminate with error. ERR");
    struct Case {
        QString signer; // a container of the demo PKI, or a folder
        const char *subject;
        QString why;
    };
    const Case cases[] = {
        {"selfmade", "Дорнская", QStringLiteral("не выдан доверенным корневым центром")},
        {"revoked1", "Отозванный", QStringLiteral("присутствует в списке отзывов")},
        {"expired1", "Просроченный", QStringLiteral("истек или не наступил")},
        {foreign, "Банк", QStringLiteral("не выдан доверенным корневым центром")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signer.toStdString());
        const QString src = c.signer.contains('/') ? c.signer : containerSource(c.signer);
        // the signer's certificate is in the user's store under the subject named
        QFile::copy(src + "/cert.der", dorn() + "/signer.cer");
        opensslSignWith(src, pinOf(c.signer.contains('/') ? "corr" : c.signer), path("data.txt"), path("signed.bin"), true);
        const Outcome r = run({"-delsign", c.subject, "signed.bin", "plain.txt"}, {"trader1"});
        EXPECT_EQ(r.line, bad);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.why)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));
        QFile::remove(dorn() + "/signer.cer");
    }
}

// A message that holds only a signature (a detached one): an intact one gives
// an empty file; a damaged one, or one whose signer signed no attributes (so
// that nothing but the absent content is signed), is refused.
TEST_F(NotaryTest, RemoveSignatureOfASignatureOnlyMessage)
{
    opensslSign("trader1", path("data.txt"), path("detached.sig"), false);
    const QByteArray intact = readAll(path("detached.sig"));
    // the signature value ends the message: two of its bytes flipped
    QByteArray flipped = intact;
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 0x01);
    flipped[flipped.size() - 9] = char(flipped[flipped.size() - 9] ^ 0x80);
    // the signed signing time (the message's last UTCTime) a second later
    QByteArray retimed = intact;
    const qsizetype at = retimed.lastIndexOf(QByteArray("\x17\x0d", 2));
    ASSERT_GT(at, 0);
    retimed[at + 2 + 11] = char(retimed[at + 2 + 11] ^ 0x01);
    QStringList noattr{"cms", "-sign", "-engine", "gost", "-binary", "-md", "md_gost12_256", "-noattr", "-signer",
                       containerSource("trader1") + "/cert.der", "-inkey", containerSource("trader1") + "/key.p8.pem",
                       "-passin", "env:PIN", "-outform", "DER", "-in", path("data.txt"), "-out", path("noattr.sig")};
    ASSERT_EQ(openssl(noattr, pinOf("trader1")), 0);

    struct Case {
        const char *name;
        QByteArray message;
        bool ok;
        const char *why;
    };
    const Case cases[] = {
        {"intact", intact, true, ""},
        {"two bytes of the signature flipped", flipped, false, "the signature over the signed attributes does not hold"},
        {"the signing time changed", retimed, false, "the signature over the signed attributes does not hold"},
        {"no signed attributes", readAll(path("noattr.sig")), false, "the signature has no signed attributes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_tmp.write("signed.bin", c.message);
        QFile::remove(path("plain.txt"));
        const Outcome r = run({"-delsign", "Петров", "signed.bin", "plain.txt"}, {"trader1"});
        if (c.ok) {
            EXPECT_EQ(r.line, lineOf("The program {P} delete sign (signed.bin) - succesful! OK"));
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            ASSERT_TRUE(QFileInfo::exists(path("plain.txt")));
            EXPECT_EQ(readAll(path("plain.txt")), QByteArray());
        } else {
            EXPECT_EQ(r.line, lineOf("Attention! The program {P} delete sign (signed.bin) - terminate with error. ERR"));
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains(QStringLiteral("Не удалось проверить подпись"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.why)) << r.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path("plain.txt")));
        }
    }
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

// A file name that holds a line break or another control character does not
// split the one line of a result: each is written \xHH, in the result and in
// the reasons on the standard error.
TEST_F(NotaryTest, ControlCharactersOfAFileNameAreEscaped)
{
    m_tmp.write("two\nlines.txt", "the program's bytes\r\n");
    const Outcome signedRun = run({"-signDORN", "two\nlines.txt"}, {"softsign"}, pinOf("softsign"));
    EXPECT_EQ(signedRun.exitCode, 0) << signedRun.err.toStdString();
    EXPECT_EQ(signedRun.line, "OK! The file two\\x0Alines.txt succesfull signed.");
    const Outcome checked = run({"-chk", "two\nlines.txt", "two\nlines.txt.sig"}, {"trader1"});
    EXPECT_EQ(checked.line, lineOf("The program {P} check sign (two\\x0Alines.txt.sig) - succesful! OK"));
    const Outcome missing = run({"-chk", "gone\x1b[2J.txt", "gone.txt.sig"}, {"trader1"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.line.contains('\n')) << missing.line.toStdString();
    EXPECT_FALSE(missing.err.contains(QChar(0x1b))) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains("gone\\x1B[2J.txt") || missing.line.contains("gone\\x1B[2J.txt")) << missing.err.toStdString();
}
