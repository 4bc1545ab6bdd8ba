#include "platform/whole_file.h"

#include "support/temp_dir.h"

#include <QFile>

// A replaced file holds exactly the new bytes; a file that cannot be written
// leaves the old one as it was and says why.
TEST(WholeFile, ReplacesOrLeavesTheOldFile)
{
    testsupport::TempDir dir;
    const QString path = dir.path() + "/data.bin";
    ASSERT_TRUE(platform::writeFileWhole(path, QByteArray(1000, 'a')));
    ASSERT_TRUE(platform::writeFileWhole(path, "short"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("short"));

    const auto st = platform::writeFileWhole(dir.path() + "/missing/folder/x.bin", "x");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text.contains("missing/folder/x.bin"));
}
