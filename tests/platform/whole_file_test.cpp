#include "platform/whole_file.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

// What an attacker who can write into the folder plants at the name before a
// file of the program's own is written there: the write takes the name over
// and never reaches the other file, neither its bytes nor its mode, and the
// new file's mode is not the planted file's (a world-writable file hard-linked
// in would have made the new file world-writable too).
TEST(WholeFile, AReplacingWriteTakesTheNameAndNeverWritesThroughIt)
{
    enum class Planted { SymbolicLink,
                         HardLink,
                         Fifo };
    const struct Case {
        const char *what;
        Planted planted;
        std::optional<unsigned> asked;
        mode_t expected;
    } cases[] = {
        {"symbolic link", Planted::SymbolicLink, std::nullopt, 0644},
        {"hard link", Planted::HardLink, std::nullopt, 0644},
        {"hard link, 0600 asked", Planted::HardLink, 0600u, 0600},
        {"FIFO", Planted::Fifo, std::nullopt, 0644},
        {"FIFO, 0600 asked", Planted::Fifo, 0600u, 0600},
    };
    const mode_t saved = ::umask(022);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const QByteArray other = QFile::encodeName(dir.write("other", "another user's bytes"));
        ASSERT_EQ(::chmod(other.constData(), 0666), 0);
        const QString path = dir.file("freshen.ini");
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(c.planted == Planted::SymbolicLink ? ::symlink(other.constData(), name.constData())
                  : c.planted == Planted::HardLink   ? ::link(other.constData(), name.constData())
                                                     : ::mkfifo(name.constData(), 0666),
                  0);
        ASSERT_TRUE(platform::writeFileReplacing(path, "Password=secret\r\n", "cannot write %1: %2", c.asked).ok());
        const struct stat st = statOf(path);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(dir.read("freshen.ini"), "Password=secret\r\n");
        EXPECT_EQ(dir.read("other"), "another user's bytes");
        EXPECT_EQ(statOf(dir.file("other")).st_mode & 07777, mode_t(0666));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList({"freshen.ini", "other"}));
    }
    ::umask(saved);
}

// A file of the user's own with one link keeps its mode; asked permission
// bits win over it (a settings file that holds a password is made 0600 even
// where the old one was 0644), whatever the umask.
TEST(WholeFile, AReplacingWriteKeepsTheOwnFilesModeOrGivesTheAskedOne)
{
    const mode_t saved = ::umask(0);
    testsupport::TempDir dir;
    const QString path = dir.write("freshen.ini", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(platform::writeFileReplacing(path, "kept", "cannot write %1: %2").ok());
    EXPECT_EQ(statOf(path).st_mode & 07777, mode_t(0640));
    ASSERT_TRUE(platform::writeFileReplacing(path, "narrowed", "cannot write %1: %2", 0600u).ok());
    EXPECT_EQ(statOf(path).st_mode & 07777, mode_t(0600));
    const QString fresh = dir.file("new.ini");
    ASSERT_TRUE(platform::writeFileReplacing(fresh, "new", "cannot write %1: %2", 0600u).ok());
    EXPECT_EQ(statOf(fresh).st_mode & 07777, mode_t(0600));
    EXPECT_EQ(dir.read("new.ini"), "new");
    ::umask(saved);
}
