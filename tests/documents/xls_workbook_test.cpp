// The workbook of a report, read back with Python's zipfile: the sheet's
// name, the title rows, the layout's widths and formats, the typed cells.
#include "documents/TrDispCall.h"
#include "documents/xls_workbook.h"

#include "support/python.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/inotify.h>
#include <unistd.h>

#include <thread>

using namespace documents;

namespace {

// Runs the read_xlsx.py helper, found under TARVO_SOURCE_DIR, on the workbook and returns its
// output lines. When Python cannot start or the script exits non-zero, it returns a single "error:
// …" line holding stderr, so the test fails on the list comparison and shows the reason.
QStringList readXlsx(const QString &path)
{
    QProcess py;
    py.start(testsupport::python3(), {QString::fromLocal8Bit(qgetenv("TARVO_SOURCE_DIR")) + "/tests/documents/read_xlsx.py", path});
    // no wait of its own: a busy machine slows the reader, the test's timeout bounds it
    if (!py.waitForFinished(-1) || py.exitCode() != 0)
        return {"error: " + QString::fromUtf8(py.readAllStandardError())};
    // SkipEmptyParts drops the empty piece after the final newline, so the list can be compared
    // line for line with an expected list.
    return QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Characters a sheet name cannot hold become underscores and runs of spaces become one space. The
// name is then cut at 31 characters, which is why the third case loses the end of its second date.
TEST(XlsWorkbook, SheetNamesLoseWhatASheetCannotHoldAndStopAt31)
{
    const QDate a(2026, 12, 1), b(2026, 12, 13);
    struct Case {
        QString market, want;
    } cases[] = {
        {"ФР", "ФР_01.12.2026_13.12.2026"},
        {"Фондовый   рынок", "Фондовый рынок_01.12.2026_13.12"},
        {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h_01.12.2026_13.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.market.toStdString());
        EXPECT_EQ(XlsSheetName(c.market, a, b).toStdString(), c.want.toStdString());
        // The length is checked on its own, so an expected value that was itself too long would
        // still fail here.
        EXPECT_LE(XlsSheetName(c.market, a, b).size(), 31);
    }
    // The file name carries this moment as day, month, four-digit year, an underscore, then hours,
    // minutes and seconds.
    const QDateTime at(QDate(2026, 12, 13), QTime(20, 32, 10));
    // The bare name and the "_2" name are both taken, so the callback drives XlsFileName on to the
    // "_3" suffix.
    QStringList taken{"/r/turnover_xls_13122026_203210.xlsx", "/r/turnover_xls_13122026_203210_2.xlsx"};
    // With a callback that reports no existing file, the template's ".fr3" is replaced by the
    // timestamp and ".xlsx", and no suffix is added.
    EXPECT_EQ(XlsFileName("/r/", "turnover_xls.fr3", at, [](const QString &) { return false; }),
              "/r/turnover_xls_13122026_203210.xlsx");
    EXPECT_EQ(XlsFileName("/r/", "turnover_xls.fr3", at, [&](const QString &f) { return taken.contains(f); }),
              "/r/turnover_xls_13122026_203210_3.xlsx");
}

TEST(XlsWorkbook, TitleRowsLayoutAndTypedCellsReadBack)
{
    testsupport::TempDir dir;
    XlsSheet sheet;
    sheet.Name = "Фондовый рынок_01.12.2026_13.12";
    sheet.FirstRow = "Обороты \"участника\" & <Ко>";
    sheet.SecondRow = " Дата построения отчета : 13.12.2026";
    // Each column has a heading, a type letter and a width. The read-back below shows C and D
    // written as text "@", N as "0" and F as "General".
    sheet.Columns = {{"Код", 'C', 10}, {"Дата", 'D', 12}, {"Кол-во", 'N', 8}, {"Сумма", 'F', 16}};
    // The source has a fifth column the sheet does not list, and it never appears in the book.
    reportengine::TableSource data({"code", "day", "qty", "amount", "extra"});
    // The second row has a null date and the string "40" in the quantity column. The null gives no
    // B6 cell at all, and "40" is stored as the number 40. "007" and "0100" stay text, so their
    // leading zeros survive.
    data.Rows = {{"007", QDate(2026, 12, 13), 100, 16250.5, "лишнее"}, {"0100", QVariant(), "40", 0.1, "лишнее"}};
    const QString path = dir.file("book.xlsx");
    ASSERT_TRUE(WriteXlsWorkbook(path, sheet, data).ok());
    // The file list includes hidden files, so a leftover temporary of the writer's would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book.xlsx"}); // no temporary left
    const QStringList got = readXlsx(path);
    const QString bold16 = "font=Times New Roman/16/bold h=left v=center";
    const QString right = "h=right v=";
    // The two title rows are merged from column A to column S, and row 3 is an empty spacer.
    // Headings are on row 4 and data starts on row 5, each cell taking its column's format and
    // right alignment.
    const QStringList want = {
        "sheet Фондовый рынок_01.12.2026_13.12",
        "merge A1:S1",
        "merge A2:S2",
        "col 1 width=10 fmt=@ font=Calibri/11 " + right,
        "col 2 width=12 fmt=@ font=Calibri/11 " + right,
        "col 3 width=8 fmt=0 font=Calibri/11 " + right,
        "col 4 width=16 fmt=General font=Calibri/11 " + right,
        "row 1 fmt=General " + bold16,
        "cell A1 s Обороты \"участника\" & <Ко> fmt=General " + bold16,
        "row 2 fmt=General font=Times New Roman/10 h=left v=center",
        "cell A2 s  Дата построения отчета : 13.12.2026 fmt=General font=Times New Roman/10 h=left v=center",
        "row 3 fmt=General font=Times New Roman/12 h= v=",
        "cell A4 s Код fmt=@ font=Calibri/11 " + right,
        "cell B4 s Дата fmt=@ font=Calibri/11 " + right,
        "cell C4 s Кол-во fmt=0 font=Calibri/11 " + right,
        "cell D4 s Сумма fmt=General font=Calibri/11 " + right,
        "cell A5 s 007 fmt=@ font=Calibri/11 " + right,
        "cell B5 s 13.12.2026 fmt=@ font=Calibri/11 " + right,
        "cell C5 n 100 fmt=0 font=Calibri/11 " + right,
        "cell D5 n 16250.5 fmt=General font=Calibri/11 " + right,
        "cell A6 s 0100 fmt=@ font=Calibri/11 " + right,
        "cell C6 n 40 fmt=0 font=Calibri/11 " + right,
        "cell D6 n 0.1 fmt=General font=Calibri/11 " + right,
    };
    EXPECT_EQ(got, want) << got.join("\n").toStdString();
}

// The old book stays whole until the new one replaces it in one rename: the
// folder never sees the old name removed, and the new book has the user's
// usual mode.
TEST(XlsWorkbook, ANewBookReplacesTheOldOneWithoutRemovingItFirst)
{
    testsupport::TempDir dir;
    XlsSheet sheet;
    sheet.Name = "Лист";
    sheet.Columns = {{"Код", 'C', 10}};
    reportengine::TableSource data({"code"});
    data.Rows = {{"007"}};
    const QString path = dir.file("book.xlsx");
    (void)dir.write("book.xlsx", "the old book");
    // A non-blocking descriptor makes read return -1 once the queue is drained, which ends the
    // loop below.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Only deletions and renames into the folder are recorded. The watch is set before the write,
    // so all of the write's events are queued.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_DELETE | IN_MOVED_TO), 0);
    ASSERT_TRUE(WriteXlsWorkbook(path, sheet, data).ok());
    QStringList removed, movedIn;
    // The buffer is aligned so that casting its bytes to inotify_event is valid.
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
        for (char *p = buf; p < buf + n;) {
            // Events vary in length, because each carries a name of e->len bytes after its fixed
            // header, so p advances by both.
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            // A zero length means the event carries no name.
            const QString name = e->len ? QString::fromLocal8Bit(e->name) : QString();
            (e->mask & IN_DELETE ? removed : movedIn) << name;
            p += sizeof(inotify_event) + e->len;
        }
    close(watch);
    // No deletion of book.xlsx shows the writer did not remove the old book before creating the
    // new one. The move-in below shows the new book arrived by a rename.
    EXPECT_FALSE(removed.contains("book.xlsx")) << removed.join(",").toStdString();
    EXPECT_TRUE(movedIn.contains("book.xlsx")) << movedIn.join(",").toStdString();
    EXPECT_TRUE(readXlsx(path).join("\n").contains("cell A5 s 007")) << readXlsx(path).join("\n").toStdString();
    // The new book's permissions must equal those of a file freshly written into the same folder.
    EXPECT_EQ(QFileInfo(path).permissions(), QFileInfo(dir.write("plain", "x")).permissions());
    // Only the book and the comparison file remain, so no temporary is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"book.xlsx", "plain"}));
}

// SetDispLocale returns the value it replaces. This thread starts at 0, goes to 1049 and then to
// 1033. A new thread sees 0, and resetting to 0 returns 1033.
TEST(XlsWorkbook, TheAutomationLocaleIsPerThreadAndStartsAtZero)
{
    EXPECT_EQ(SetDispLocale(1049), 0u);
    EXPECT_EQ(SetDispLocale(1033), 1049u);
    std::uint32_t other = 99;
    // other starts at 99, so a call that did not run or returned the main thread's value would
    // fail the check.
    std::thread([&] { other = SetDispLocale(7); }).join();
    EXPECT_EQ(other, 0u);
    // Resetting to 0 leaves this thread as it started, for any later test run on it.
    EXPECT_EQ(SetDispLocale(0), 1033u);
}
