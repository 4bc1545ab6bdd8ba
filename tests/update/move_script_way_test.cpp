// The replacement script's second look at the way to its files: before a
// pair moves, every folder and link its paths pass through, followed from /
// as the system follows them when the script runs, is held again to the rule
// the updater held them to; and the lock's holder it names.
#include "platform/codepage.h"
#include "support/posix_acl.h"
#include "support/temp_dir.h"
#include "update/file_ops.h"
#include "update/move_script.h"
#include "update/move_script_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <array>
#include <functional>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using updatetest::readFile;
using updatetest::writeFile;

constexpr uid_t kNobody = 65534;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A folder at path, made where missing, of the running user's group (whatever
// group the folder above it gives) and of owner when given, with mode
// (whatever the umask).
void folder(const QString &path, mode_t mode, uid_t owner = uid_t(-1))
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    ASSERT_EQ(::chown(native(path).constData(), owner, ::getegid()), 0) << path.toStdString();
    ASSERT_EQ(::chmod(native(path).constData(), mode), 0) << path.toStdString();
}

// A symbolic link at path whose text is text, of owner when given.
void link(const QByteArray &text, const QString &path, uid_t owner = uid_t(-1))
{
    ASSERT_EQ(::symlink(text.constData(), native(path).constData()), 0) << path.toStdString() << ": " << std::strerror(errno);
    if (owner != uid_t(-1)) {
        ASSERT_EQ(::lchown(native(path).constData(), owner, gid_t(-1)), 0) << path.toStdString();
    }
}

// The running user's name, as the system's user database gives it; empty
// when it gives none.
QByteArray ownName()
{
    const struct passwd *pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? QByteArray(pw->pw_name) : QByteArray();
}

// A user database of the test's own, as getent lists it to the script: the
// group and passwd lines ("%u" the running user's uid, "%g" his group's id,
// "%n" his name, "%o" another user's name: root's, or nobody's for root).
struct Users {
    QByteArray group, passwd;
};

QByteArray filled(QByteArray lines)
{
    return lines.replace("%u", QByteArray::number(::geteuid()))
        .replace("%g", QByteArray::number(::getegid()))
        .replace("%n", ownName())
        .replace("%o", ::geteuid() == 0 ? "nobody" : "root");
}

// What becomes of the name `Way::swap` names while the script looks at a way
// through it.
enum class Change { Swap,         // between the walk and the one stat over the whole way
                    GoneAndBack,  // gone for that stat, back right after it
                    GoneAtItsRead // a link gone when the walk reads its text, back right after
};

// One layout of the way to the installation's folders.
struct Way {
    const char *name;
    // makes the folders and links below base (the test's own folder, named
    // as the system reaches it) and sets inst to the installation's path as
    // the updater names it; its folders Updates/ (the files wait there) and
    // bin/ (they go there) are made 0755 where the layout made none
    std::function<void(const QString &base, QString &inst)> make;
    // what the log says after "файл bin/prog.bin не заменен: " ("%1" the
    // base); empty: the pair moves
    QString refusal;
    std::optional<Users> users = {}; // the user database getent lists; none: the system's
    bool noGetent = false;           // no getent on the script's PATH
    // a name below base that changes while the script looks at a way
    // through it, as `change` says
    const char *swap = nullptr;
    Change change = Change::Swap;
    // a second pair, bin/tool.bin and its signature, moved by the same run
    // of the script after the first
    bool twoSets = false;
};

const QByteArray kProgram = "#!/bin/sh\necho new\n";
const QByteArray kSignature = "the signature of the program";

// Every program the script may run, on a PATH of the test's own, but getent:
// a link in bin to each file the PATH given finds first.
void pathWithoutGetent(const QString &bin, const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const QString &dir : path.split(':', Qt::SkipEmptyParts))
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::System)) {
            const QString at = bin + "/" + name;
            if (name == "getent" || QFileInfo(at).isSymLink())
                continue;
            ASSERT_TRUE(QFile::link(dir + "/" + name, at)) << at.toStdString();
        }
}

// A getent in bin that lists users as the system's user database would.
void fakeGetent(const QString &bin, const Users &users)
{
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(writeFile(bin + "/group", filled(users.group)));
    ASSERT_TRUE(writeFile(bin + "/passwd", filled(users.passwd)));
    ASSERT_TRUE(writeFile(bin + "/getent",
                          "#!/bin/sh\n"
                          "db=\"${0%/*}/$1\"\n"
                          "[ -n \"$2\" ] || exec cat -- \"$db\"\n"
                          "awk -F: -v k=\"$2\" '$1 == k || $3 == k { print; found = 1; exit } END { if (!found) exit 2 }' \"$db\"\n",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// A command in bin in front of the system's own that changes what stands at
// path once, as `how` says: stat, at the script's first look at a whole way
// through it (one stat of several names), or readlink, as the script's walk
// reads the link's text. A swap, right before that look: a folder becomes a
// link to it (the folder renamed away), a link a folder holding a link to
// each name in the folder it led to. Gone and back: the name is renamed away
// for the command alone and back right after it.
void changeAtTheLook(const QString &bin, const QString &path, Change how)
{
    const QString command = how == Change::GoneAtItsRead ? "readlink" : "stat";
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString real = QStandardPaths::findExecutable(command);
    ASSERT_FALSE(real.isEmpty());
    ASSERT_TRUE(writeFile(bin + "/change.at", native(path)));
    ASSERT_TRUE(writeFile(bin + "/" + command + ".real", native(real)));
    const QByteArray named = how == Change::GoneAtItsRead ? R"sh([ "$2" = "$at" ])sh" : R"sh([ $# -gt 4 ] || return 1
  for a; do
    [ "$a" = "$at" ] && return 0
  done
  return 1)sh";
    const QByteArray change = how == Change::Swap ? R"sh(if [ -L "$at" ]; then
    t=$(readlink -- "$at") && rm -- "$at" && mkdir -- "$at" && ln -s -- "$t"/* "$at"
  else
    mv -- "$at" "$at.away" && ln -s -- "$at.away" "$at"
  fi)sh"
                                                  : R"sh(mv -- "$at" "$at.away" || exit 9
  "$real" "$@"
  rc=$?
  mv -- "$at.away" "$at" || exit 9
  exit "$rc")sh";
    QByteArray script = R"sh(#!/bin/sh
at=$(cat "${0%/*}/change.at")
real=$(cat "$0.real")
named() {
  @NAMED@
}
if [ ! -e "$at.changed" ] && named "$@"; then
  : > "$at.changed"
  @CHANGE@
fi
exec "$real" "$@"
)sh";
    script.replace("@NAMED@", named).replace("@CHANGE@", change);
    ASSERT_TRUE(writeFile(bin + "/" + command, script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The program file and its signature waiting in the installation's
// Updates/ for bin/, the script written for them and run by /bin/sh in the
// installation over the layout; what it logs and where the files are.
void play(const Way &w)
{
    SCOPED_TRACE(w.name);
    testsupport::TempDir dir, tools;
    const QString base = QDir(dir.path()).canonicalPath();
    QString inst;
    w.make(base, inst);
    if (testing::Test::HasFatalFailure())
        return;
    for (const char *sub : {"/Updates", "/bin"})
        if (!QFileInfo::exists(inst + sub))
            folder(inst + sub, 0755);
    if (testing::Test::HasFatalFailure())
        return;
    const auto rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QStringList programs = {"prog.bin"};
    if (w.twoSets)
        programs << "tool.bin";
    std::vector<freshen::ScriptMove> moves;
    for (const QString &program : programs) {
        ASSERT_TRUE(writeFile(inst + "/Updates/" + program, kProgram, rwx));
        ASSERT_TRUE(writeFile(inst + "/Updates/" + program + ".sig", kSignature, rw));
        for (const QString &file : {program, program + ".sig"})
            moves.push_back({"bin/" + file, inst + "/Updates/" + file, inst + "/bin/" + file, file.endsWith(".sig"),
                             freshen::ContentOf(inst + "/Updates/" + file).value()});
    }
    for (freshen::ScriptMove &m : moves)
        ASSERT_TRUE(freshen::NoteOwnerAndMode(m));
    // one try: the program has ended
    ASSERT_TRUE(writeFile(inst + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 1)));
    QString prefix, wholePath;
    if (w.users) {
        fakeGetent(tools.path() + "/bin", *w.users);
        prefix = tools.path() + "/bin";
    }
    if (w.swap) {
        const QString at = base + "/" + w.swap;
        changeAtTheLook(tools.path() + "/bin", at, w.change);
        prefix = tools.path() + "/bin";
    }
    if (w.noGetent) {
        pathWithoutGetent(tools.path() + "/bin", qEnvironmentVariable("PATH"));
        wholePath = tools.path() + "/bin";
    }
    if (testing::Test::HasFatalFailure())
        return;
    const int rc = updatetest::runMoveScript(inst, prefix, wholePath);
    const QByteArray log = readFile(inst + "/freshen.log");
    if (w.refusal.isEmpty()) {
        EXPECT_EQ(rc, 0) << log.toStdString();
        for (const QString &program : programs) {
            EXPECT_EQ(readFile(inst + "/bin/" + program), kProgram);
            EXPECT_EQ(readFile(inst + "/bin/" + program + ".sig"), kSignature);
        }
        return;
    }
    EXPECT_EQ(rc, 1);
    for (const QString &program : programs)
        for (const QString &file : {program, program + ".sig"}) {
            const QString line = QStringLiteral("movefile.sh: файл bin/%1 не заменен: %2\r\n").arg(file, w.refusal.arg(base));
            EXPECT_TRUE(log.contains(platform::toCp1251(line))) << line.toStdString() << "\n"
                                                                << log.toStdString();
        }
    // each waits where it was, and nothing came into the folder the way leads to
    for (const QString &program : programs) {
        EXPECT_EQ(readFile(inst + "/Updates/" + program), kProgram);
        EXPECT_EQ(readFile(inst + "/Updates/" + program + ".sig"), kSignature);
    }
    EXPECT_EQ(QDir(inst + "/bin").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(QFileInfo::exists(inst + "/movefile.sh"));
}

// A group's lines in the test's own user database: the folder's group
// (the running user's) named crew, with the members and the other users
// given.
Users crew(const QByteArray &members, const QByteArray &otherUsers = {})
{
    return {"crew:x:%g:" + members + "\n", "%n:x:%u:%g::/nonexistent:/bin/sh\n" + otherUsers};
}

} // namespace

// The rule played in the running user's own folders: a folder on the way
// that others may write to only with the sticky bit, the file's own folder
// one no one else may write to (sticky or not), a link's text read whole
// (also its trailing newline) and its ".." taken from the folder the link
// led to, and a folder its group may write to only when the user is the
// group's one member as getent lists them (none without getent), also for
// a second pair of the same run, whose group was asked about already. A path
// that fails keeps both files in the update folder, with the folder named
// and why: also a name that changes while the path is looked at (a folder
// or link swapped, gone for the look and back, a link gone when its text is
// read).
TEST(MoveScript, EachFolderAndLinkOnThePathsIsHeldAgainToTheUpdatersRule)
{
    if (ownName().isEmpty())
        GTEST_SKIP() << "the running user has no name in the system's user database, which the group cases list him by";
    const QString open = QStringLiteral("каталог %1/open/inst/Updates не годится: в каталог %1/open на пути к нему могут писать другие пользователи (права 0777)");
    const QString groupOnTheWay = QStringLiteral("каталог %1/shared/inst/Updates не годится: в каталог %1/shared на пути к нему могут писать пользователи группы %2 (права 0775)");
    // the installation in the folder swap, or through the link swap to the folder real
    const auto inSwapFolder = [](const QString &base, QString &inst) {
        folder(base + "/swap", 0755);
        folder(base + "/swap/inst", 0755);
        inst = base + "/swap/inst";
    };
    const auto throughSwapLink = [](const QString &base, QString &inst) {
        folder(base + "/real", 0755);
        folder(base + "/real/inst", 0755);
        link(native(base + "/real"), base + "/swap");
        inst = base + "/swap/inst";
    };
    const QString linkChanged = QStringLiteral("каталог %1/swap/inst/Updates не годится: ссылка %1/swap сменилась, пока путь проверялся");
    const auto inShared = [](const QString &base, QString &inst) {
        folder(base + "/shared", 0775);
        folder(base + "/shared/inst", 0755);
        inst = base + "/shared/inst";
    };
    const Way ways[] = {
        {"the installation in the user's own folders",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             inst = base + "/inst";
         },
         {}},
        {"a folder on the way that all may write to, with the sticky bit",
         [](const QString &base, QString &inst) {
             folder(base + "/open", 01777);
             folder(base + "/open/inst", 0755);
             inst = base + "/open/inst";
         },
         {}},
        {"a folder on the way that all may write to, without the sticky bit",
         [](const QString &base, QString &inst) {
             folder(base + "/open", 0777);
             folder(base + "/open/inst", 0755);
             inst = base + "/open/inst";
         },
         open},
        {"the file's own folder that all may write to",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             folder(base + "/inst/bin", 0777);
             inst = base + "/inst";
         },
         QStringLiteral("каталог %1/inst/bin не годится: в него могут писать другие пользователи (права 0777)")},
        {"the file's own folder that all may write to, with the sticky bit",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             folder(base + "/inst/bin", 01777);
             inst = base + "/inst";
         },
         QStringLiteral("каталог %1/inst/bin не годится: в него могут писать другие пользователи (права 1777)")},
        {"the user's own link on the way",
         [](const QString &base, QString &inst) {
             folder(base + "/real/inst", 0755);
             folder(base + "/real", 0755);
             link(native(base + "/real"), base + "/hop");
             inst = base + "/hop/inst";
         },
         {}},
        {"\"..\" in a link's text, taken from the folder the link before it led to",
         [](const QString &base, QString &inst) {
             // the system reaches open/real; the text cleaned as written would be real
             folder(base + "/open", 0777);
             folder(base + "/open/deep", 0755);
             folder(base + "/open/real", 0755);
             folder(base + "/real", 0755);
             link(native(base + "/open/deep"), base + "/hop");
             link("hop/../real", base + "/inst");
             inst = base + "/inst";
         },
         QStringLiteral("каталог %1/inst/Updates не годится: в каталог %1/open на пути к нему могут писать другие пользователи (права 0777)")},
        {"a link whose text ends in a newline, a folder all may write to at that name and the user's own at the name without it",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             folder(base + "/real", 0755);
             folder(base + "/real\n", 0777);
             link(native(base + "/real\n"), base + "/inst/bin");
             inst = base + "/inst";
         },
         QStringLiteral("каталог %1/real? не годится: в него могут писать другие пользователи (права 0777)")},
        {"a folder on the way that becomes a link to it after the walk", inSwapFolder, QStringLiteral("каталог %1/swap/inst/Updates не годится: %1/swap не каталог"), {}, false, "swap"},
        {"a link on the way that becomes a folder after the walk", throughSwapLink, linkChanged, {}, false, "swap"},
        {"a folder on the way gone for the look at the way and back right after", inSwapFolder, QStringLiteral("каталог %1/swap/inst/Updates не годится: каталог %1/swap сменился, пока путь проверялся"), {}, false, "swap", Change::GoneAndBack},
        {"a link on the way gone for the look at the way and back right after", throughSwapLink, linkChanged, {}, false, "swap", Change::GoneAndBack},
        {"a link on the way gone when its text is read and back right after", throughSwapLink, linkChanged, {}, false, "swap", Change::GoneAtItsRead},
        {"a folder on the way its group may write to, the group listing the user alone", inShared, {}, crew("%n")},
        {"a folder on the way its group may write to, the group listing another member beside the user", inShared, groupOnTheWay.arg("%1", "crew"),
         crew("%n,%o")},
        {"two pairs in one run, a folder on their way its group may write to, the group listing another member beside the user", inShared,
         groupOnTheWay.arg("%1", "crew"), crew("%n,%o"), false, nullptr, Change::Swap, true},
        {"a folder on the way its group may write to, the group another user's primary group", inShared, groupOnTheWay.arg("%1", "crew"),
         crew("%n", "carol:x:4250:%g::/nonexistent:/bin/sh\n")},
        {"a folder on the way its group may write to, the group of no member", inShared, groupOnTheWay.arg("%1", "crew"), Users{"crew:x:%g:\n", "carol:x:4250:4250::/:/bin/sh\n"}},
        {"a folder on the way its group may write to, no getent to list its members", inShared, groupOnTheWay.arg("%1", QString::number(::getegid())), {}, true},
        {"the file's own folder its group may write to, the group listing the user alone",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             folder(base + "/inst/bin", 0775);
             inst = base + "/inst";
         },
         {},
         crew("%n")},
        {"the file's own folder its group may write to, the group listing another member beside the user",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             folder(base + "/inst/bin", 0775);
             inst = base + "/inst";
         },
         QStringLiteral("каталог %1/inst/bin не годится: в него могут писать пользователи группы crew (права 0775)"),
         crew("%n,%o")},
    };
    for (const Way &w : ways)
        play(w);
}

// The rule played with another user's folders and links, which only root
// can give another owner: a link of another user on the way, a folder of
// another user on the way or as the file's own folder, and root's link whose
// text ends in a newline, another user's folder standing at that name.
TEST(MoveScript, AFolderOrLinkOfAnotherUserOnThePathsKeepsThePairOut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need folders and links of another user, which only root can make: skipped, not run";
    const Way ways[] = {
        {"another user's link on the way",
         [](const QString &base, QString &inst) {
             folder(base + "/real", 0755);
             folder(base + "/real/inst", 0755);
             link(native(base + "/real"), base + "/hop", kNobody);
             inst = base + "/hop/inst";
         },
         QStringLiteral("каталог %1/hop/inst/Updates не годится: ссылка %1/hop на пути к нему принадлежит другому пользователю (uid 65534)")},
        {"another user's folder on the way",
         [](const QString &base, QString &inst) {
             folder(base + "/theirs", 0755, kNobody);
             folder(base + "/theirs/inst", 0755);
             inst = base + "/theirs/inst";
         },
         QStringLiteral("каталог %1/theirs/inst/Updates не годится: каталог %1/theirs на пути к нему принадлежит другому пользователю (uid 65534)")},
        {"another user's folder as the file's own",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             folder(base + "/inst/bin", 0755, kNobody);
             inst = base + "/inst";
         },
         QStringLiteral("каталог %1/inst/bin не годится: он принадлежит другому пользователю (uid 65534)")},
        {"root's link whose text ends in a newline, another user's folder at that name and root's at the name without it",
         [](const QString &base, QString &inst) {
             folder(base + "/inst", 0755);
             folder(base + "/real", 0755);
             folder(base + "/real\n", 0755, kNobody);
             link(native(base + "/real\n"), base + "/inst/bin");
             inst = base + "/inst";
         },
         QStringLiteral("каталог %1/real? не годится: он принадлежит другому пользователю (uid 65534)")},
    };
    for (const Way &w : ways)
        play(w);
}

// A folder on the way whose group may write to it is refused when its ACL
// names users or groups, though the group is the user's alone: the ACL's
// mask, which its group bits show, lets them write.
TEST(MoveScript, AFolderOnThePathsWhoseAclLetsOthersWriteKeepsThePairOut)
{
    if (ownName().isEmpty())
        GTEST_SKIP() << "the running user has no name in the system's user database, which the case lists him by";
    {
        // whether the file system of the temporary folders keeps ACLs
        testsupport::TempDir probe;
        constexpr quint32 kAny = 0xffffffffu;
        const QByteArray acl = testsupport::aclValue({{0x01, 7, kAny}, {0x04, 5, kAny}, {0x20, 5, kAny}});
        if (::setxattr(native(probe.path()).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
            GTEST_SKIP() << "the file system of the temporary folders keeps no ACLs: " << std::strerror(errno);
    }
    play({"a folder on the way its group may write to, its ACL naming another user who may write",
          [](const QString &base, QString &inst) {
              folder(base + "/shared", 0775);
              folder(base + "/shared/inst", 0755);
              constexpr quint32 kAny = 0xffffffffu;
              // user::rwx, user:4243:rwx, group::rwx, mask::rwx, other::r-x
              const QByteArray acl = testsupport::aclValue({{0x01, 7, kAny}, {0x02, 7, 4243}, {0x04, 7, kAny}, {0x10, 7, kAny}, {0x20, 5, kAny}});
              ASSERT_EQ(::setxattr(native(base + "/shared").constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0)
                  << std::strerror(errno);
              inst = base + "/shared/inst";
          },
          QStringLiteral("каталог %1/shared/inst/Updates не годится: в каталог %1/shared на пути к нему могут писать пользователи и группы из его "
                         "списка прав доступа (ACL) (права 0775)"),
          crew("%n")});
}
