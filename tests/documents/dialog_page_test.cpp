// A template's dialog page as Report hosts it: Tab walks its fields as the
// page shows them, whatever order the template lists them in.
#include "documents/template_report.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace documents;

namespace {

// Fields listed out of the page's order: the second row first, the first
// row's right field before its left one; a label between them takes no Tab.
const char *const kShuffledPage = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-01T09:00:00" title="Поля вразброс">
  <variable name="TradeDate" type="date"/>
  <variable name="ModeID" type="text">'T'</variable>
  <variable name="Isin" type="text">''</variable>
  <variable name="Total" type="integer">0</variable>
  <dialog name="DialogPage1" width="520" height="70">
    <combo name="ModeBox" variable="ModeID" items="T;A" x="100" y="36" width="80"/>
    <check name="TotalBox" variable="Total" caption="Итоги" x="240" y="38" width="80"/>
    <edit name="IsinEdit" variable="Isin" x="320" y="8" width="120"/>
    <label name="Label1" caption="Дата торгов:" x="8" y="10" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
  </dialog>
  <query name="Query">select 1 from doc_turnover</query>
  <band kind="detail" name="MasterData1" height="5">
    <text name="T1" x="0" y="0" width="30">1</text>
  </band>
</report>
)XML";

} // namespace

TEST(DialogPage, TabWalksTheFieldsRowByRowFromTheLeft)
{
    testsupport::TempDir dir;
    TemplateReport report;
    ASSERT_TRUE(report.LoadFromFile(dir.write("shuffled.fr3", kShuffledPage))) << report.LastError().toStdString();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *page = report.BuildDialogPage(&window);
    ASSERT_NE(page, nullptr);
    layout->addWidget(page);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->findChild<QWidget *>("IsinEdit")->setFocus();
    QStringList walk;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        if (QWidget *owner = f->parentWidget(); owner && owner->focusProxy() == f)
            f = owner;                                        // the date picker's field
        if (walk.isEmpty() || walk.last() != f->objectName()) // Tab walks the date's day, month and year
            walk << f->objectName();
        if (walk.last() == "IsinEdit")
            break;
    }
    EXPECT_EQ(walk.join(", ").toStdString(), "ModeBox, TotalBox, DateEdit1, IsinEdit");
}
