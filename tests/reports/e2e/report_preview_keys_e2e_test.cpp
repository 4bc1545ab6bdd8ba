// The preview of a report window of the report module, worked by keys alone:
// the common reports window sends a report to the preview as a user does
// (Enter on its button), and the keys act in the preview it shows.
#include "reports/Arep_mn.h"

#include "reports/e2e/common_reports_fixture.h"
#include "support/modal_answer.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace reports;
using namespace rptest;

namespace {

// The control that has the keyboard, by the name a test knows: a tool button
// by its action, the pages as "pages", the zoom and page fields by their role.
QString focusName()
{
    QWidget *f = QApplication::focusWidget();
    if (!f)
        return QStringLiteral("(none)");
    if (qobject_cast<QGraphicsView *>(f))
        return QStringLiteral("pages");
    if (QWidget *owner = f->parentWidget(); owner && owner->focusProxy() == f)
        f = owner; // the zoom box's field
    if (auto *b = qobject_cast<QToolButton *>(f); b && b->defaultAction())
        return b->defaultAction()->objectName().isEmpty() ? b->defaultAction()->text()
                                                          : b->defaultAction()->objectName();
    return QString::fromLatin1(f->metaObject()->className());
}

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), k, modifiers);
}

bool tabTo(const QString &name)
{
    QStringList walk;
    for (int i = 0; i < 60 && focusName() != name; ++i) {
        key(Qt::Key_Tab);
        walk << focusName();
    }
    if (focusName() != name)
        ADD_FAILURE() << name.toStdString() << " not reached: " << walk.mid(0, 20).join(", ").toStdString();
    return focusName() == name;
}

class ReportPreviewKeysE2E : public ReportSessionE2E {
protected:
    void SetUp() override
    {
        ReportSessionE2E::SetUp();
        folders.RalRep = dir().file("ral_rep") + "/";
        folders.CommonReps = dir().file("common") + "/";
        QDir().mkpath(dir().file("print"));
        qputenv("TARVO_PRINT_PDF_DIR", dir().file("print").toUtf8());
        // the trading results of many instruments: several pages
        for (int i = 0; i < 6; ++i)
            for (const char *sql : {"CREATE TEMP TABLE twice AS SELECT * FROM common_rep_rows WHERE proc = 'exch_inf'",
                                    "UPDATE twice SET seq = seq + 1000 * (SELECT count(*) FROM twice)",
                                    "INSERT INTO common_rep_rows SELECT * FROM twice", "DROP TABLE twice"})
                simSql(QString::fromLatin1(sql));
        w = std::make_unique<TARep_main>(&folders, QStringLiteral("ДЕМО-БРОКЕР"));
        w->FormShow();
        w->DTP->setDate(QDate(2013, 1, 15));
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void TearDown() override
    {
        w.reset();
        qunsetenv("TARVO_PRINT_PDF_DIR");
        ReportSessionE2E::TearDown();
    }
    void simSql(const QString &text)
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, {});
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    int printed() { return int(QDir(dir().file("print")).entryList(QDir::Files).size()); }

    TReportFolders folders;
    std::unique_ptr<TARep_main> w;
};

} // namespace

// Enter on a report button shows the preview with the keyboard on its pages;
// Tab walks every button of its bar and its fields in the bar's order, then
// the pages; Enter and Space press the button that has the keyboard; Ctrl+P
// prints (a PDF here, where there is no printer) and the preview stays; Ctrl++
// and Ctrl+- zoom; Esc closes it, from a button or from the zoom field.
TEST_F(ReportPreviewKeysE2E, ThePreviewIsWorkedByKeysAlone)
{
    ASSERT_EQ(w->Output(), TOutput::PreView);
    struct Seen {
        QString firstFocus;
        QStringList walk;
        int pages = 0, afterNext = 0, afterLast = 0, afterFirst = 0;
        QString focusAfterLast;
        double zoomBefore = 0, zoomAfterSpace = 0, zoomAfterCtrlPlus = 0, zoomAfterCtrlMinus = 0;
        int printedByEnter = 0, printedByCtrlP = 0;
        bool openAfterPrint = false, closedByEsc = false;
    };
    Seen seen;
    const auto play = [&](QWidget *modal) {
        auto *dlg = qobject_cast<QPrintPreviewDialog *>(modal);
        if (!dlg) {
            modal->close();
            return;
        }
        auto *area = dlg->findChild<QPrintPreviewWidget *>();
        if (!QTest::qWaitForWindowActive(dlg)) {
            dlg->reject();
            return;
        }
        for (int i = 0; i < 100 && !dlg->isAncestorOf(QApplication::focusWidget()); ++i)
            QTest::qWait(10);
        seen.firstFocus = focusName();
        seen.pages = area->pageCount();
        // one round of Tab from the pages back to them
        for (int i = 0; i < 60; ++i) {
            key(Qt::Key_Tab);
            seen.walk << focusName();
            if (seen.walk.last() == "pages")
                break;
        }
        if (tabTo("PreviewNext")) {
            key(Qt::Key_Return);
            seen.afterNext = area->currentPage();
        }
        if (tabTo("PreviewLast")) {
            key(Qt::Key_Space);
            seen.afterLast = area->currentPage();
            // the button is off on the last page: the keyboard goes to the pages
            for (int i = 0; i < 100 && focusName() != "pages"; ++i)
                QTest::qWait(10);
            seen.focusAfterLast = focusName();
        }
        if (tabTo("PreviewFirst")) {
            key(Qt::Key_Return);
            seen.afterFirst = area->currentPage();
        }
        seen.zoomBefore = area->zoomFactor();
        if (tabTo("PreviewZoomIn")) {
            key(Qt::Key_Space);
            seen.zoomAfterSpace = area->zoomFactor();
        }
        key(Qt::Key_Plus, Qt::ControlModifier);
        seen.zoomAfterCtrlPlus = area->zoomFactor();
        key(Qt::Key_Minus, Qt::ControlModifier);
        seen.zoomAfterCtrlMinus = area->zoomFactor();
        if (tabTo("PreviewPrint")) {
            key(Qt::Key_Return);
            seen.printedByEnter = printed();
        }
        key(Qt::Key_P, Qt::ControlModifier);
        seen.printedByCtrlP = printed();
        seen.openAfterPrint = dlg->isVisible();
        // Esc in the zoom field closes the preview as well
        if (tabTo("QComboBox"))
            key(Qt::Key_Escape);
        seen.closedByEsc = !dlg->isVisible();
        if (dlg->isVisible())
            dlg->reject();
    };
    testsupport::answerNextModal(play);
    w->ExchInfBtn->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(w->LastResult(), TRunResult::Previewed) << errors.join("; ").toStdString();

    EXPECT_EQ(seen.firstFocus, "pages");
    ASSERT_GT(seen.pages, 1);
    // on page 1 "first" and "previous" are off; the zoom box and the page
    // number in their places
    EXPECT_EQ(seen.walk.join(", ").toStdString(),
              "fitWidthAction, fitPageAction, QComboBox, PreviewZoomOut, PreviewZoomIn, PreviewPortrait, "
              "PreviewLandscape, LineEdit, PreviewNext, PreviewLast, singleModeAction, facingModeAction, "
              "overviewModeAction, PreviewPageSetup, PreviewPrint, pages");
    EXPECT_EQ(seen.afterNext, 2);
    EXPECT_EQ(seen.afterLast, seen.pages);
    EXPECT_EQ(seen.focusAfterLast, "pages");
    EXPECT_EQ(seen.afterFirst, 1);
    EXPECT_GT(seen.zoomAfterSpace, seen.zoomBefore);
    EXPECT_GT(seen.zoomAfterCtrlPlus, seen.zoomAfterSpace);
    EXPECT_LT(seen.zoomAfterCtrlMinus, seen.zoomAfterCtrlPlus);
    EXPECT_EQ(seen.printedByEnter, 1);
    EXPECT_EQ(seen.printedByCtrlP, 2);
    EXPECT_TRUE(seen.openAfterPrint);
    EXPECT_TRUE(seen.closedByEsc);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// A picture of the preview the common reports window shows, with the keyboard
// on a button of its bar. Kept only when TARVO_SCREENSHOT_DIR names a folder.
TEST_F(ReportPreviewKeysE2E, PreviewScreenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    bool saved = false;
    testsupport::answerNextModal([&](QWidget *modal) {
        auto *dlg = qobject_cast<QPrintPreviewDialog *>(modal);
        if (dlg && QTest::qWaitForWindowActive(dlg)) {
            for (int i = 0; i < 100 && !dlg->isAncestorOf(QApplication::focusWidget()); ++i)
                QTest::qWait(10);
            if (tabTo("PreviewNext")) {
                QTest::qWait(100);
                saved = dlg->grab().save(out + QStringLiteral("/rp_report_preview.png"));
            }
        }
        modal->close();
    });
    w->ExchInfBtn->setFocus();
    key(Qt::Key_Return);
    EXPECT_TRUE(saved);
}

// The preview in a window narrower than its bar: the bar scrolls sideways
// instead of folding its buttons behind its arrow, so Tab reaches each of them
// ("Печать" and "Параметры страницы" last) and brings it into sight, and Enter
// on "Параметры страницы" opens the page set-up. (Before, these buttons went
// behind the bar's "»", which Tab does not reach.)
TEST_F(ReportPreviewKeysE2E, ANarrowPreviewScrollsItsBarAndTabReachesEveryButton)
{
    struct Seen {
        bool narrow = false, folded = true;
        QStringList walk;
        QStringList outOfSight;
        QString pageSetup;
        bool openAfter = false;
    };
    Seen seen;
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    testsupport::answerNextModal([&](QWidget *modal) {
        auto *dlg = qobject_cast<QPrintPreviewDialog *>(modal);
        if (!dlg || !QTest::qWaitForWindowActive(dlg)) {
            modal->close();
            return;
        }
        auto *bar = dlg->findChild<QToolBar *>();
        const int whole = bar->sizeHint().width();
        dlg->resize(whole / 2, 480);
        QCoreApplication::processEvents();
        seen.narrow = dlg->width() < whole;
        auto *more = bar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
        seen.folded = more && more->isVisible();
        auto *area = qobject_cast<QScrollArea *>(bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr);
        for (int i = 0; i < 40; ++i) {
            key(Qt::Key_Tab);
            const QString name = focusName();
            seen.walk << name;
            if (name == "pages")
                break;
            QWidget *f = QApplication::focusWidget();
            const QRect shown = area ? QRect(f->mapTo(area->viewport(), QPoint(0, 0)), f->size()) : QRect();
            if (!area || !area->viewport()->rect().contains(shown))
                seen.outOfSight << name;
        }
        if (tabTo("PreviewPageSetup")) {
            if (!shots.isEmpty()) {
                EXPECT_TRUE(dlg->grab().save(shots + QStringLiteral("/rp_report_preview_narrow.png")));
            }
            testsupport::answerNextModal([&](QWidget *setup) {
                seen.pageSetup = QString::fromLatin1(setup->metaObject()->className());
                setup->close();
            });
            key(Qt::Key_Return);
        }
        seen.openAfter = dlg->isVisible();
        dlg->reject();
    });
    w->ExchInfBtn->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(w->LastResult(), TRunResult::Previewed) << errors.join("; ").toStdString();
    EXPECT_TRUE(seen.narrow);
    EXPECT_FALSE(seen.folded);
    EXPECT_EQ(seen.walk.join(", ").toStdString(),
              "fitWidthAction, fitPageAction, QComboBox, PreviewZoomOut, PreviewZoomIn, PreviewPortrait, "
              "PreviewLandscape, LineEdit, PreviewNext, PreviewLast, singleModeAction, facingModeAction, "
              "overviewModeAction, PreviewPageSetup, PreviewPrint, pages");
    EXPECT_TRUE(seen.outOfSight.isEmpty()) << seen.outOfSight.join(", ").toStdString();
    EXPECT_EQ(seen.pageSetup, "QPageSetupDialog");
    EXPECT_TRUE(seen.openAfter);
}

// Print from the preview without a printer, as "Printer" of the window does:
// the PDF is proposed in the window's folder under the report's name (never
// in the working folder, which holds the key containers), and the folder the
// user chose is the window's from then on. (Before, the preview proposed the
// bare title, in the working folder, and forgot the folder chosen.)
TEST_F(ReportPreviewKeysE2E, ThePreviewsPrintWithoutAPrinterProposesTheWindowsFolder)
{
    if (reportengine::HasPrinter())
        GTEST_SKIP() << "a printer is installed";
    qunsetenv("TARVO_PRINT_PDF_DIR");
    const auto old = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
        (r.caption == platform::captionError() ? errors : boxes) << r.text;
        return r.text == reportengine::NoPrinterQuestion() ? platform::BoxButton::Yes : platform::BoxButton::Ok;
    });
    struct Proposal {
        QString folder, name;
    };
    QList<Proposal> proposals;
    QString title;
    const QString chosen = dir().file("chosen/trading.pdf");
    const auto print = [&](QPrintPreviewDialog *dlg, const QString &typed) {
        testsupport::answerNextModal([&, typed](QWidget *m) {
            auto *files = qobject_cast<QFileDialog *>(m);
            auto *name = m->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!files || !name) {
                m->close();
                return;
            }
            proposals << Proposal{files->directory().absolutePath(), name->text()};
            name->setText(typed);
            QTest::keyClick(name, Qt::Key_Return);
        });
        // the keyboard in the preview (back there after the last print's dialog)
        if (!QTest::qWaitFor([dlg] { return dlg->isAncestorOf(QApplication::focusWidget()); })) {
            ADD_FAILURE() << "the preview does not have the keyboard";
            return;
        }
        key(Qt::Key_P, Qt::ControlModifier);
    };
    testsupport::answerNextModal([&](QWidget *modal) {
        auto *dlg = qobject_cast<QPrintPreviewDialog *>(modal);
        if (!dlg || !QTest::qWaitForWindowActive(dlg)) {
            modal->close();
            return;
        }
        title = dlg->windowTitle();
        print(dlg, chosen);
        // once more: the folder chosen is proposed now
        print(dlg, dir().file("chosen/again.pdf"));
        dlg->reject();
    });
    w->ExchInfBtn->setFocus();
    key(Qt::Key_Return);
    platform::setMessageBoxHook(old);
    EXPECT_EQ(w->LastResult(), TRunResult::Previewed) << errors.join("; ").toStdString();
    ASSERT_EQ(proposals.size(), 2) << errors.join("; ").toStdString();
    EXPECT_EQ(proposals[0].folder.toStdString(), dir().file("common").toStdString());
    EXPECT_EQ(proposals[0].name.toStdString(), reportengine::PdfNameOf(title).toStdString());
    EXPECT_EQ(proposals[1].folder.toStdString(), dir().file("chosen").toStdString());
    EXPECT_EQ(proposals[1].name.toStdString(), reportengine::PdfNameOf(title).toStdString());
    EXPECT_EQ(folders.CommonReps.toStdString(), (dir().file("chosen") + "/").toStdString());
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_TRUE(QFile::exists(dir().file("chosen/again.pdf")));
    EXPECT_EQ(boxes, QStringList({reportengine::NoPrinterQuestion(), reportengine::NoPrinterQuestion()}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}
