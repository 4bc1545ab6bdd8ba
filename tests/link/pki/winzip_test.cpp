/*
 * Tests UnzipToFolder. In these cases it extracts one entry, named as the archive without .zip,
 * into a folder. makeZip builds the archives with libzip, so entry names reach the archive exactly
 * as written. filesBelow lists what landed on disk. The cases check three things: an entry
 * climbing out, an absolute path, a backslash path or a drive path makes the whole archive fail
 * with nothing written; an existing file is replaced; and broken, empty or misnamed archives fail
 * with a reason.
 */
#include "link/pki/WinZip.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include <zip.h>

#include <utility>
#include <vector>

using testsupport::TempDir;
using xlink::UnzipToFolder;

namespace {

using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

// Writes a zip archive with the given entry names and contents, names taken as they are.
bool makeZip(const QString &path, const Entries &entries)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto &[name, data] : entries) {
        // Flag 0 leaves the buffer owned by the caller, so each entry's data must stay alive until
        // zip_close; the caller's vector keeps it.
        zip_source_t *src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        // ZIP_FL_ENC_RAW stores the name bytes unchanged, so names like "..\\evil" and "C:evil"
        // reach the archive as given.
        if (!src || zip_file_add(z, name.constData(), src, ZIP_FL_ENC_RAW) < 0) {
            // A failed zip_file_add does not take the source, so it is freed here; zip_discard
            // then drops the archive without writing it.
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    // The archive is written to disk only here; a nonzero result means it was not.
    return zip_close(z) == 0;
}

QStringList filesBelow(const QString &dir)
{
    QStringList out;
    // Lists files only, hidden ones included, in every subfolder. An empty folder left behind does
    // not show.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // Sorted so the lists compare independently of directory order.
    out.sort();
    return out;
}

} // namespace

TEST(UnzipToFolder, ExtractsOnlyTheExpectedTopLevelEntry)
{
    struct Case {
        const char *what;
        Entries entries;
        bool ok;
    };
    const QByteArray crl("0\x82 crl bytes", 12);
    const std::vector<Case> cases = {
        {"the expected entry alone", {{"root.crl", crl}}, true},
        {"expected entry among others", {{"readme.txt", "x"}, {"root.crl", crl}, {"sub/other", "y"}}, true},
        {"name in another case", {{"ROOT.CRL", crl}}, true},
        {"entry climbing out", {{"../root.crl", crl}}, false},
        {"climbing entry beside a good one", {{"root.crl", crl}, {"../../evil", "x"}}, false},
        {"climbing from inside a folder", {{"root.crl", crl}, {"a/../../evil", "x"}}, false},
        {"absolute path", {{"root.crl", crl}, {"/tmp/evil", "x"}}, false},
        {"backslash path", {{"root.crl", crl}, {"..\\evil", "x"}}, false},
        {"drive path", {{"root.crl", crl}, {"C:evil", "x"}}, false},
        {"expected entry missing", {{"other.crl", crl}}, false},
        {"expected name only inside a folder", {{"sub/root.crl", crl}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString out = dir.file("work/out");
        ASSERT_TRUE(QDir().mkpath(out));
        const QString archive = dir.file("work/root.crl.zip");
        // The archive is always root.crl.zip, so root.crl is the entry the cases expect to come
        // out.
        ASSERT_TRUE(makeZip(archive, c.entries));
        QString why;
        EXPECT_EQ(UnzipToFolder(archive, out, &why), c.ok) << why.toStdString();
        if (c.ok) {
            // Only root.crl appears, even when readme.txt or sub/other were also present, and even
            // when the entry was stored as ROOT.CRL.
            EXPECT_EQ(filesBelow(out), QStringList{"root.crl"});
            EXPECT_EQ(dir.read("work/out/root.crl"), crl);
        } else {
            // Each refusal in these cases fills why.
            EXPECT_FALSE(why.isEmpty());
            // nothing came out anywhere in the test's folder besides the archive
            EXPECT_EQ(filesBelow(dir.path()), QStringList{"work/root.crl.zip"});
        }
    }
}

TEST(UnzipToFolder, ReplacesAnEarlierFile)
{
    TempDir dir;
    dir.write("root.crl", "old");
    ASSERT_TRUE(makeZip(dir.file("root.crl.zip"), {{"root.crl", "new"}}));
    // An existing root.crl is overwritten rather than causing a failure.
    EXPECT_TRUE(UnzipToFolder(dir.file("root.crl.zip"), dir.path()));
    EXPECT_EQ(dir.read("root.crl"), "new");
}

TEST(UnzipToFolder, BrokenEmptyOrMisnamedArchivesFail)
{
    TempDir dir;
    // Bytes for the case named "no entries".
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    struct Case {
        const char *what;
        QString name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"no entries", "a.crl.zip", emptyZip},
        {"not a zip", "b.crl.zip", "this is not an archive"},
        {"cut short", "c.crl.zip", QByteArray()},
        {"missing file", "missing.crl.zip", QByteArray()},
        {"name without .zip", "d.crl", QByteArray()},
    };
    // A valid archive whose first half becomes c.crl.zip, so reading it fails partway.
    ASSERT_TRUE(makeZip(dir.file("full.zip"), {{"c.crl", QByteArray(5000, 'z')}}));
    const QByteArray full = dir.read("full.zip");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Three cases get their bytes here rather than from the table: the halved archive, and a
        // valid archive saved without .zip. missing.crl.zip gets nothing, since its bytes are
        // empty.
        if (c.name == "c.crl.zip")
            dir.write(c.name, full.left(full.size() / 2));
        else if (c.name == "d.crl")
            ASSERT_TRUE(makeZip(dir.file(c.name), {{"d.crl", "x"}}));
        else if (!c.bytes.isEmpty())
            dir.write(c.name, c.bytes);
        QString why;
        // Each of these must fail and give a reason.
        EXPECT_FALSE(UnzipToFolder(dir.file(c.name), dir.file("out"), &why));
        EXPECT_FALSE(why.isEmpty());
    }
}
