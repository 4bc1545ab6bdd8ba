// The About box, the splash window and the JPEG decoding of its picture.
#include "link/dialogs/AboutBox.h"
#include "link/common/ConfigDef.h"
#include "link/dialogs/report_shell.h"
#include "link/dialogs/splash.h"
#include "support/modal_answer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace xlink;

namespace {

// Writes a tiny shell script and makes it executable by its owner, so the folder scan takes it for
// a program.
void makeProgram(const testsupport::TempDir &dir, const QString &name)
{
    dir.write(name, "#!/bin/sh\n");
    QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Collects one column's texts from top to bottom; a cell without an item gives an empty string
// instead of a null dereference.
QStringList column(const QTableWidget *grid, int col)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, col) ? grid->item(r, col)->text() : QString());
    return out;
}

} // namespace

TEST(AboutBox, TitlesAndMemoLines)
{
    QString s;
    // Both functions write into their argument, and the program title joins the version text with
    // the kind's name; the workstation is the default kind.
    GetProductVersionText(s);
    EXPECT_EQ(s, QStringLiteral("LURA v.11.1"));
    GetProgramTitle(s);
    EXPECT_EQ(s, QStringLiteral("LURA v.11.1 : Рабочее место трейдера"));
    GetProgramTitle(s, ProgramKind::Reports);
    EXPECT_EQ(s, QStringLiteral("LURA v.11.1 : Отчетный модуль"));

    // The extra lines follow the exchange's name in the TARVO memo, one per line.
    TAboutBoxDlg box(ProgramKind::Workstation, {QStringLiteral("ул. Биржевая, 1"), QStringLiteral("+7 000 000-00-00")});
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(box.size(), QSize(319, 243));
    EXPECT_EQ(box.ProgramMemo->toPlainText().split('\n'),
              (QStringList{"", "Дорнская Валютная Биржа", "", "LURA", "Версия 11.1", "", "Рабочее место трейдера"}));
    EXPECT_TRUE(box.ProgramMemo->isReadOnly());
    EXPECT_EQ(box.TARVOMemo->toPlainText().split('\n'),
              (QStringList{"Дорнская Валютная Биржа", "ул. Биржевая, 1", "+7 000 000-00-00"}));
    ASSERT_EQ(box.PageControl1->count(), 3);
    EXPECT_EQ(box.PageControl1->tabText(0), QStringLiteral("Программа"));
    EXPECT_EQ(box.PageControl1->tabText(1), QStringLiteral("ДОРН"));
    EXPECT_EQ(box.PageControl1->tabText(2), QStringLiteral("Версии файлов"));

    // Without extra lines only the program memo is checked; its last line comes from the program
    // kind.
    TAboutBoxDlg reports(ProgramKind::Reports);
    EXPECT_TRUE(reports.ProgramMemo->toPlainText().endsWith(QStringLiteral("Отчетный модуль")));
}

TEST(AboutBox, FileVersionTabListsOurFilesAndIsRebuiltOnEveryShow)
{
    testsupport::TempDir dir;
    makeProgram(dir, QStringLiteral("tarvo_tw"));
    makeProgram(dir, QStringLiteral("notary"));
    // Not every file here is expected in the grid: readme.txt and someone_elses_tool are left out,
    // even though the latter is executable.
    makeProgram(dir, QStringLiteral("someone_elses_tool"));
    dir.write(QStringLiteral("libtarvo_extra.so"), "x");
    dir.write(QStringLiteral("libz.so.1.2.13"), "x");
    dir.write(QStringLiteral("readme.txt"), "x");

    TAboutBoxDlg box;
    // The folder is set before the box is shown, and the grid is only read after the versions tab
    // is made current.
    box.ProgramFolder = dir.path();
    box.show();
    EXPECT_EQ(box.PageControl1->currentIndex(), 0);
    box.PageControl1->setCurrentIndex(2);
    const QTableWidget *grid = box.FileVersionsGrid;
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Файл"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Версия"));
    const QString v = BuildVersion();
    EXPECT_FALSE(v.isEmpty());
    // The expected order is programs, then shared libraries, then three static libraries that are
    // listed even though they are not in the folder.
    EXPECT_EQ(column(grid, 0), (QStringList{"notary", "tarvo_tw", "libtarvo_extra.so", "libz.so.1.2.13",
                                            "libtarvo_platform.a", "libtarvo_link.a", "libtarvo_workstation.a"}));
    // Every file gets the build version except libz.so.1.2.13, whose version is the number after
    // ".so.".
    EXPECT_EQ(column(grid, 1), (QStringList{v, v, v, "1.2.13", v, v, v}));

    // shown again: the same rows, nothing appended
    box.PageControl1->setCurrentIndex(0);
    box.PageControl1->setCurrentIndex(2);
    // The tab is opened a second time and there are still seven rows, so rebuilding replaces the
    // rows instead of adding seven more.
    EXPECT_EQ(grid->rowCount(), 7);

    // every show of the box opens the first tab
    box.hide();
    box.show();
    // Showing the box again returns to the first tab, although the versions tab was current when
    // it was hidden.
    EXPECT_EQ(box.PageControl1->currentIndex(), 0);
}

namespace {

// A report program's main window as far as its About box goes.
class ReportWindow : public ReportMainWindow {
public:
    // Only the null-parent constructor is needed here; N7Click opens the About box from this
    // window.
    ReportWindow() : ReportMainWindow(nullptr) {}
};

} // namespace

TEST(AboutBox, TabLeavesTheFileVersionsForOk)
{
    // no gate to end with the window (the setting comes back after it)
    struct NoGate {
        // Saves the setting and zeroes it for the test; the destructor puts it back even when an
        // ASSERT returns early.
        std::uint8_t was = CryptoGateType;
        NoGate() { CryptoGateType = 0; }
        ~NoGate() { CryptoGateType = was; }
    } noGate;
    ReportWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    struct Seen {
        bool answered = false;
        int tab = -1;
        int rowAfterDown = -1;
        QString afterTab, afterBacktab, afterEnter;
    };
    // Shared, so the by-value callback and the test read the same results.
    auto seen = std::make_shared<Seen>();
    testsupport::answerNextModal([seen](QWidget *modal) {
        auto *box = qobject_cast<TAboutBoxDlg *>(modal);
        // Any other modal window is closed so that the test is not left waiting.
        if (!box) {
            modal->close();
            return;
        }
        box->activateWindow();
        // Key clicks below go to the focus widget, so the box must be the active window first; the
        // flag records whether that happened in time.
        seen->answered = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
        const auto focus = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
        // "Версии файлов" by keys, then into its grid
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        // Two Ctrl+Tab presses step the tab control from tab 0 to tab 2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        seen->tab = box->PageControl1->currentIndex();
        box->FileVersionsGrid->setFocus(Qt::MouseFocusReason);
        box->FileVersionsGrid->setCurrentCell(0, 0);
        // Down moves the current row from 0 to 1, which shows that the grid keeps the arrow keys.
        QTest::keyClick(box->FileVersionsGrid, Qt::Key_Down);
        seen->rowAfterDown = box->FileVersionsGrid->currentRow();
        // Tab must leave the grid for the OK button, and Shift+Tab must come back to the grid.
        QTest::keyClick(box->FileVersionsGrid, Qt::Key_Tab);
        seen->afterTab = focus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        seen->afterBacktab = focus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab reaches OK again and Return should close the box; if the box is still up, the focus
        // is recorded and the box is rejected so its modal loop ends.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (box->isVisible()) {
            seen->afterEnter = focus();
            box->reject();
        }
    });
    // The callback runs inside this call, while the box is up.
    w.N7Click();
    ASSERT_TRUE(seen->answered);
    EXPECT_EQ(seen->tab, 2);
    EXPECT_EQ(seen->rowAfterDown, 1); // the arrows move inside
    EXPECT_EQ(seen->afterTab.toStdString(), "BitBtn1");
    EXPECT_EQ(seen->afterBacktab.toStdString(), "FileVersionsGrid");
    EXPECT_TRUE(seen->afterEnter.isEmpty()) << "OK left open, the focus on " << seen->afterEnter.toStdString();
}

TEST(Splash, PictureTitleAndRunningBar)
{
    TfrmSplash splash(QStringLiteral("LURA v.11.1 : Рабочее место трейдера"));
    EXPECT_EQ(splash.size(), QSize(496, 174));
    EXPECT_TRUE(splash.PictureError().isEmpty()) << splash.PictureError().toStdString();
    ASSERT_FALSE(splash.Image1->pixmap().isNull());
    EXPECT_EQ(splash.Image1->pixmap().size(), QSize(492, 102));
    EXPECT_EQ(splash.lbTitle->text(), QStringLiteral("LURA v.11.1 : Рабочее место трейдера"));
    EXPECT_EQ(splash.Label1->text(), QStringLiteral("Идет загрузка данных..."));
    EXPECT_EQ(splash.Timer->interval(), 100);
    EXPECT_TRUE(splash.Timer->isActive());

    splash.show();
    EXPECT_EQ(splash.ProgressBar->value(), 0);
    QList<int> seen;
    // Each tick adds 10 and the bar wraps after 100: ticks 1 to 10 give 10 to 100, the 11th gives
    // 0 and the 12th gives 10.
    for (int i = 0; i < 12; ++i) {
        splash.TimerTimer();
        seen << splash.ProgressBar->value();
    }
    EXPECT_EQ(seen, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
    splash.hide();
    // Hiding the splash also stops its timer.
    EXPECT_FALSE(splash.Timer->isActive());
}

TEST(Splash, JpegDecoding)
{
    const QByteArray good = SplashPictureBytes();
    ASSERT_FALSE(good.isEmpty());
    auto image = DecodeJpeg(good);
    ASSERT_TRUE(image) << image.error().text.toStdString();
    // The decoded size matches the pixmap size checked on the splash window.
    EXPECT_EQ(image.value().size(), QSize(492, 102));
    // the picture's top left corner is the dark blue of its sky
    const QColor corner = image.value().pixelColor(1, 1);
    EXPECT_LT(corner.red(), 60);
    EXPECT_GT(corner.blue(), 70);

    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a JPEG", QByteArray("GIF89a this is not a jpeg at all")},
        {"header only", good.left(20)},
        {"truncated", good.left(good.size() / 2)},
        {"garbage after the marker", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, '\x7F')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto broken = DecodeJpeg(c.bytes);
        ASSERT_FALSE(broken);
        // Each failure names its cause: the text starts with "JPEG: ", which is six characters,
        // and the size check requires something after it.
        EXPECT_TRUE(broken.error().text.startsWith(QStringLiteral("JPEG: "))) << broken.error().text.toStdString();
        EXPECT_GT(broken.error().text.size(), 6);
    }

    TfrmSplash splash(QStringLiteral("title"));
    // A failed load leaves the picture empty and puts the reason in PictureError; the full bytes
    // then load into the same window.
    EXPECT_FALSE(splash.LoadPicture(good.left(100)));
    EXPECT_FALSE(splash.PictureError().isEmpty());
    EXPECT_TRUE(splash.Image1->pixmap().isNull());
    EXPECT_TRUE(splash.LoadPicture(good));
}

// Pictures of the About box and the splash for a look by eye (run under Xvfb
// with TARVO_SCREENSHOT_DIR set); skipped otherwise.
TEST(AboutBox, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    // Skipped unless the output folder variable is set.
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    TAboutBoxDlg box(ProgramKind::Workstation, {QStringLiteral("Адрес: г. Дорн, ул. Биржевая, 1"),
                                                QStringLiteral("Телефон: +7 000 000-00-00"),
                                                QStringLiteral("www.dorn-fx.example")});
    box.ProgramFolder = QString::fromLocal8Bit(qgetenv("TARVO_BINARY_DIR")) + QStringLiteral("/workstation");
    box.show();
    // The short waits let the window paint before it is grabbed.
    QTest::qWait(200);
    EXPECT_TRUE(box.grab().save(out + QStringLiteral("/about_program.png")));
    box.PageControl1->setCurrentIndex(2);
    QTest::qWait(200);
    EXPECT_TRUE(box.grab().save(out + QStringLiteral("/about_versions.png")));
    TfrmSplash splash(QStringLiteral("LURA v.11.1 : Рабочее место трейдера"));
    splash.show();
    // Four ticks leave the bar at 40 in the picture.
    for (int i = 0; i < 4; ++i)
        splash.TimerTimer();
    QTest::qWait(200);
    EXPECT_TRUE(splash.grab().save(out + QStringLiteral("/splash.png")));
}
