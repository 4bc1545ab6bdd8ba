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
#include <QGraphicsView>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTest>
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
