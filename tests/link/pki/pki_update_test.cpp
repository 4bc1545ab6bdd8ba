/*
 * Exercises the PKI update helpers that work on files. It covers reading values and sections from
 * the ini-style configuration of roots, revocation lists, certificates and OIDs, and reading
 * change-file markers. It also covers deleting files by mask under a folder, creating a private
 * working folder, reading settings kept beside the program, and removing an item from a string
 * list. Each test builds its files inside its own TempDir.
 */
#include "link/pki/pki_update.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace xlink;
using testsupport::TempDir;

TEST(PkiConfig, ValueDropsTheCharacterBeforeAHash)
{
    // Each line gives the text after its first '=', trimmed. A '#' cuts the value one character
    // early: in "1=/ts/root.cer#main" the hash follows 'r', so 'r' is lost and "/ts/root.ce"
    // remains. With a space before the hash, only the space is lost. A line without '=', or with
    // the hash before the '=', gives an empty value.
    const struct {
        const char *line;
        const char *value;
    } cases[] = {
        {"1=/ts/root.cer #main", "/ts/root.cer"},
        {"1=/ts/root.cer#main", "/ts/root.ce"},
        {"1= /ts/root.cer ", "/ts/root.cer"},
        {"1=a=b", "a=b"},
        {"/ts/root.cer", ""},
        {"1=#x", ""},
        {"#1=/ts/root.cer", ""},
        {"1=", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(PkiConfigValue(c.line), c.value);
    }
}

TEST(PkiConfig, ParsesTheFiveSections)
{
    TempDir dir;
    // Section names match regardless of case and of spaces inside the brackets. Keys need not be
    // numbers, as "x=" shows. The ';' line is skipped, and lines end in CR LF.
    dir.write("ts.ini", "; PKI of the exchange\r\n"
                        "[ROOT]\r\n1=/ts/root.cer #main\r\n2=/ts/root2.cer\r\n"
                        "[crl]\r\n1=/ts/root.crl\r\n"
                        "[ CERTS ]\r\n1=/ts/dorn.pem\r\n"
                        "[NECESSARY_OID]\r\n1=1.3.6.1.5.5.7.3.2\r\n2=1.3.6.1.5.5.7.3.4\r\n"
                        "[ONEOFOIDS]\r\nx=1.2.643.2.2.34.6\r\n");
    TCertPathStoreSPREDO cfg;
    QString msg;
    ASSERT_TRUE(ParsePkiConfig(dir.file("ts.ini"), cfg, msg)) << msg.toStdString();
    EXPECT_EQ(msg, "Конфигурационные данные успешно загружены в структуру и разложены");
    EXPECT_TRUE(cfg.Loaded);
    EXPECT_EQ(cfg.RootFiles, (QStringList{"/ts/root.cer", "/ts/root2.cer"}));
    EXPECT_EQ(cfg.CrlFiles, QStringList{"/ts/root.crl"});
    // The one revocation list gets one empty marker and one empty key id, keeping these lists as
    // long as CrlFiles.
    EXPECT_EQ(cfg.CrlMarkers, QStringList{""});
    EXPECT_EQ(cfg.CrlKeyIds, QStringList{""});
    EXPECT_EQ(cfg.CertFiles, QStringList{"/ts/dorn.pem"});
    EXPECT_EQ(cfg.NecessaryOids, (QStringList{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));
    EXPECT_EQ(cfg.OneOfOids, QStringList{"1.2.643.2.2.34.6"});
}

TEST(PkiConfig, IncompleteOrForeignConfigurationsAreRefused)
{
    // Holds every required section but ONEOFOIDS, so each case adds or spoils only that one.
    const QByteArray full = "[ROOT]\r\n1=/r.cer\r\n[CRL]\r\n1=/r.crl\r\n[CERTS]\r\n1=/d.pem\r\n"
                            "[NECESSARY_OID]\r\n1=1.2\r\n";
    const QString noSections = "Внимание! В файле конфигурации НЕТ необходимых разделов! Обратитесь в отдел поддержки";
    const struct {
        const char *what;
        QByteArray text;
        QString msg;
    } cases[] = {
        {"extra section", full + "[ONEOFOIDS]\r\n1=1.3\r\n[OTHER]\r\n1=x\r\n",
         "Внимание! Не обнаружена одна из секций в конфигур. файле сертификатов!"},
        {"empty ONEOFOIDS", full + "[ONEOFOIDS]\r\n", noSections},
        {"missing ONEOFOIDS", full, noSections},
        {"blank first entry", full + "[ONEOFOIDS]\r\n1=\r\n2=1.3\r\n", noSections},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ts.ini", c.text);
        TCertPathStoreSPREDO cfg;
        // Starts true so the check below can see it cleared.
        cfg.Loaded = true;
        QString msg;
        EXPECT_FALSE(ParsePkiConfig(dir.file("ts.ini"), cfg, msg));
        EXPECT_EQ(msg, c.msg);
        // Only the missing-section cases must leave Loaded false; the extra-section case is not
        // checked for it.
        EXPECT_FALSE(cfg.Loaded && c.msg == noSections);
    }
    TCertPathStoreSPREDO cfg;
    QString msg;
    EXPECT_FALSE(ParsePkiConfig("/nonexistent/ts.ini", cfg, msg));
    // A missing file is named in quotes in the message.
    EXPECT_EQ(msg, "Файл конфигурации для установки сертификатов, не подготовлен \"/nonexistent/ts.ini\"");
}

TEST(PkiUpdateFiles, ChangeFileMarkers)
{
    TempDir dir;
    dir.write("a.chg", "first line\r\n" + QByteArray(100, 'x') + "\r\nlast");
    // The first line gains a leading '-' and the line breaks vanish. The 100-character middle line
    // gives only 80 characters, so the result is 11 + 80 + 4 characters.
    EXPECT_EQ(ReadChangeFile(dir.file("a.chg")), "-first line" + QString(80, 'x') + "last");
    // An unreadable file returns an error text naming the path in place of a marker.
    EXPECT_EQ(ReadChangeFile(dir.file("none.chg")), "Ошибка доступа к файлу: " + dir.file("none.chg"));
    // Markers compare after trimming and without regard to case.
    EXPECT_TRUE(SameMarker(" -ABC ", "-abc"));
    EXPECT_FALSE(SameMarker("-abc", "-abd"));
}

TEST(PkiUpdateFiles, DeletesFilesBelowTheFolderOnlyAndFollowsNoLink)
{
    TempDir dir;
    QDir().mkpath(dir.file("work/sub"));
    QDir().mkpath(dir.file("outside"));
    dir.write("work/a.cer", "x");
    dir.write("work/sub/b.crl", "x");
    dir.write("work/sub/c.zip", "x");
    dir.write("outside/keep.cer", "x");
    // Two links from the work folder to outside, one to the folder and one to a file in it, to
    // show that deletion removes links without reaching their targets.
    ASSERT_TRUE(QFile::link(dir.file("outside"), dir.file("work/linkdir")));
    ASSERT_TRUE(QFile::link(dir.file("outside/keep.cer"), dir.file("work/link.cer")));

    // The mask "crl" removes b.crl from the subfolder and leaves a.cer.
    DeleteFilesByMask(dir.file("work"), "crl");
    EXPECT_FALSE(QFile::exists(dir.file("work/sub/b.crl")));
    EXPECT_TRUE(QFile::exists(dir.file("work/a.cer")));

    // With "*" every file and both links go, while folders stay: sub remains, empty.
    DeleteFilesByMask(dir.file("work"), "*");
    EXPECT_EQ(QDir(dir.file("work")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"sub"});
    EXPECT_TRUE(QDir(dir.file("work/sub")).isEmpty());
    // The file the links pointed to survives.
    EXPECT_TRUE(QFile::exists(dir.file("outside/keep.cer")));
}

TEST(PkiUpdateFiles, WorkingFolderIsPrivate)
{
    TempDir dir;
    const QString work = dir.file("cache/tarvo/tarvo_tw/edo/docs");
    // Every missing folder of the path is created; the leaf and the intermediate tarvo folder both
    // get mode 0700.
    ASSERT_TRUE(MakePrivateFolder(work).ok());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &st), 0);
    // Masking with 0777 compares the permission bits only, leaving out the file-type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("cache/tarvo")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // a link in the place of the folder is refused
    QDir().mkpath(dir.file("elsewhere"));
    ASSERT_TRUE(QFile::link(dir.file("elsewhere"), dir.file("cache/tarvo/other")));
    // other is a link to elsewhere, so making it private fails rather than accepting the link.
    EXPECT_FALSE(MakePrivateFolder(dir.file("cache/tarvo/other")).ok());

    // For a program at /opt/tarvo/tarvo_tw the folder ends in tarvo/tarvo_tw/edo/docs; the front
    // of the path is not checked.
    EXPECT_TRUE(DefaultWorkFolder("/opt/tarvo/tarvo_tw").endsWith("/tarvo/tarvo_tw/edo/docs"));
}

TEST(PkiUpdateFiles, SettingsBesideTheProgram)
{
    TempDir dir;
    // With no tarvo_edo.ini beside the program, the defaults are port 80, no pins and a 300-second
    // download limit.
    PkiSettings s = ReadPkiSettings(dir.file("tarvo_tw"));
    EXPECT_EQ(s.WebPort, 80);
    EXPECT_TRUE(s.RootPins.isEmpty());
    EXPECT_TRUE(s.ExchangePins.isEmpty());
    EXPECT_EQ(s.DownloadTimeLimitSec, 300);
    // The 64 'A's come back in lower case, "bad" is kept apart in BadPins, and DownloadTimeLimit
    // fills DownloadTimeLimitSec.
    dir.write("tarvo_edo.ini", "[Paths]\r\nTempDir=/\r\n[Pki]\r\nWebPort=8081\r\nRootPins=" +
                                   QByteArray(64, 'A') + ", bad\r\nExchangePins=" + QByteArray(64, 'b') +
                                   "\r\nDownloadTimeLimit=30\r\n");
    s = ReadPkiSettings(dir.file("tarvo_tw"));
    EXPECT_EQ(s.WebPort, 8081);
    EXPECT_EQ(s.RootPins, QStringList{QString(64, 'a')});
    EXPECT_EQ(s.ExchangePins, QStringList{QString(64, 'b')});
    EXPECT_EQ(s.DownloadTimeLimitSec, 30);
    EXPECT_EQ(s.BadPins, QStringList{"bad"});
    // the working folder never comes from the settings file
    EXPECT_EQ(s.WorkFolder, DefaultWorkFolder(dir.file("tarvo_tw")));
}

TEST(PkiUpdateFiles, RemoveArrayItem)
{
    QString msg;
    QStringList out = {"untouched"};
    // The index is zero-based: removing 1 from a, b, c drops b and replaces out.
    RemoveArrayItem({"a", "b", "c"}, 1, msg, out);
    EXPECT_EQ(out, (QStringList{"a", "c"}));
    out = {"untouched"};
    // An index past the end leaves out as it was and reports only through msg.
    RemoveArrayItem({"a"}, 1, msg, out);
    EXPECT_EQ(out, QStringList{"untouched"});
    EXPECT_EQ(msg, "Указанный элемент строкового массива не существует. Удалить элемени не удалось");
}
