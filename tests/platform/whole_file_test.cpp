#include "platform/whole_file.h"

#include "support/temp_dir.h"

#include <QFile>

#include <sys/stat.h>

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

// A new file gets the mode any file the user makes gets (0666 less the umask),
// not the temporary file's 0600; a rewritten file keeps the mode it had.
TEST(WholeFile, NewFilesFollowTheUmaskOldFilesKeepTheirMode)
{
    testsupport::TempDir dir;
    struct Case {
        mode_t umask;
        QFileDevice::Permissions expected;
    };
    using P = QFileDevice;
    const P::Permissions rwOwner = P::ReadOwner | P::WriteOwner | P::ReadUser | P::WriteUser;
    const Case cases[] = {
        {022, rwOwner | P::ReadGroup | P::ReadOther},
        {027, rwOwner | P::ReadGroup},
        {002, rwOwner | P::ReadGroup | P::WriteGroup | P::ReadOther},
    };
    const mode_t saved = ::umask(022);
    int n = 0;
    for (const Case &c : cases) {
        ::umask(c.umask);
        const QString path = dir.path() + QStringLiteral("/new%1.txt").arg(n++);
        ASSERT_TRUE(platform::writeFileWhole(path, "text"));
        EXPECT_EQ(QFile::permissions(path), c.expected) << "umask " << std::oct << c.umask;
    }
    ::umask(022);
    const QString kept = dir.path() + "/kept.txt";
    ASSERT_TRUE(platform::writeFileWhole(kept, "one"));
    ASSERT_TRUE(QFile::setPermissions(kept, P::ReadOwner | P::WriteOwner));
    ASSERT_TRUE(platform::writeFileWhole(kept, "two"));
    EXPECT_EQ(QFile::permissions(kept), P::ReadOwner | P::WriteOwner | P::ReadUser | P::WriteUser);
    ::umask(saved);
}
