/*
 * Checks writeFileWholeUnforced from outside. A rewrite replaces the whole contents and keeps the
 * old file's mode, and a new file is created. A folder that cannot take the file fails with the
 * caller's text filled in and leaves nothing behind.
 */
#include "platform/whole_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using platform::writeFileWholeUnforced;
using testsupport::TempDir;

namespace {

// The caller's failure text: the test below expects %1 to become the path and %2 to be followed by
// a reason.
const QString kFailure = QStringLiteral("cannot write %1: %2");

mode_t modeOf(const QString &path)
{
    struct stat st {};
    // A failed stat gives 0, so a missing file reads as mode 0; the 07777 mask drops the file type
    // bits.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(WriteFileWholeUnforced, ReplacesTheFileWholeKeepingItsModeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    // The old contents are longer than "new", so a leftover tail would show if the file were not
    // replaced whole.
    const QString path = dir.write("root.crl", "old bytes, longer than the new ones");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(writeFileWholeUnforced(path, "new", kFailure).ok());
    EXPECT_EQ(dir.read("root.crl"), "new");
    EXPECT_EQ(modeOf(path), mode_t(0640));
    ASSERT_TRUE(writeFileWholeUnforced(dir.file("ts.ini"), "fresh", kFailure).ok());
    EXPECT_EQ(dir.read("ts.ini"), "fresh");
    // Hidden is included so that a dot-named temporary file left in the folder would also be
    // caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"root.crl", "ts.ini"}));
}

TEST(WriteFileWholeUnforced, AFolderThatCannotTakeTheFileGivesTheCallersTextAndLeavesNothing)
{
    TempDir dir;
    const QString path = dir.file("missing/ts.ini");
    const auto st = writeFileWholeUnforced(path, "bytes", kFailure);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().text.startsWith("cannot write " + path + ": ")) << st.error().text.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
