// The export settings dialog and the two option dialogs, driven as the user
// drives them.
#include "workstation/exports/Who_deal.h"
#include "workstation/exports/Wrinfil.h"

#include "platform/message_box.h"
#include "workstation/GlobalData.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

using namespace workstation;

namespace {

// Every message box goes through the hook: it is recorded as "caption|text" and answered Ok, so no
// modal box stops a test. TearDown removes the hook and clears the global data so WsSession does
// not carry over to the next test.
class ExportDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.caption + QLatin1Char('|') + r.text;
            return platform::BoxButton::Ok;
        });
    }
    void TearDown() override
    {
        platform::setMessageBoxHook(nullptr);
        ClearGlobalData();
    }
    QStringList boxes;
};

TEST_F(ExportDialogs, ExportSwitchesFiltersAndCancel)
{
    WsSession.ExportSettings.PriceFiles = true;
    WsSession.ExportSettings.PriceFolder = QStringLiteral("/tmp/prices");
    WsSession.ExportSettings.OrdersFile = QStringLiteral("/tmp/order.txt");
    Twr_in_fl d;
    QList<int> codes;
    // The filter chooser is replaced: it records the filter code it is asked for and clears the
    // bit of issue 1001 straight away, as a real choice would.
    d.ChooseIssues = [&](int code) {
        codes << code;
        WsSession.IssFilter.SetBit(1001, code, false); // the chooser's choice lands in the filter at once
        return true;
    };
    d.FormShow();
    auto *ct = d.findChild<QCheckBox *>("CTCB");
    auto *zv = d.findChild<QCheckBox *>("ZVCB");
    auto *b5 = d.findChild<QPushButton *>("Button5");
    auto *b2 = d.findChild<QPushButton *>("Button2");
    ASSERT_TRUE(ct && zv && b5 && b2);
    // Each switch enables its own filter button: price files are on, so Button5 is enabled; orders
    // are off, so Button2 is not.
    EXPECT_TRUE(b5->isEnabled());
    EXPECT_FALSE(b2->isEnabled());
    EXPECT_EQ(d.findChild<QLineEdit *>("Edct")->text(), QStringLiteral("/tmp/prices"));
    QTest::mouseClick(ct, Qt::LeftButton);
    EXPECT_FALSE(b5->isEnabled()) << "unchecking disables its filter button at once";
    QTest::mouseClick(zv, Qt::LeftButton);
    ASSERT_TRUE(b2->isEnabled());
    QTest::mouseClick(b2, Qt::LeftButton);
    // Button2 asks the chooser for filter code 11 and no other.
    EXPECT_EQ(codes, QList<int>{11});
    // BitBtn2 cancels: the switches in the settings stay as they were, but the filter bit stays
    // cleared because the chooser wrote it directly.
    QTest::mouseClick(d.findChild<QPushButton *>("BitBtn2"), Qt::LeftButton);
    EXPECT_TRUE(WsSession.ExportSettings.PriceFiles) << "cancel keeps the switches";
    EXPECT_FALSE(WsSession.ExportSettings.Orders);
    EXPECT_FALSE(WsSession.IssFilter.GetBit(1001, 11)) << "the filter chosen stays";

    // FormShow reloads the dialog from the settings, so ZVCB is unchecked again and one click
    // switches orders on.
    d.FormShow();
    QTest::mouseClick(zv, Qt::LeftButton);
    d.findChild<QLineEdit *>("Edzv")->setText(QStringLiteral("/tmp/z.txt"));
    // BitBtn1 accepts and writes the orders switch and the typed file into the settings.
    QTest::mouseClick(d.findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    EXPECT_TRUE(WsSession.ExportSettings.Orders);
    EXPECT_EQ(WsSession.ExportSettings.OrdersFile, QStringLiteral("/tmp/z.txt"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(ExportDialogs, ChiefTraderMarksFollowTheRowsNotTheCodes)
{
    WsSession.TraderId = 101;
    // Mode 0 is the own-deals mode, in which clicks on other traders' marks change nothing.
    WsSession.TraderListMode = 0;
    // two traders share an empty code: each keeps its own mark
    WsSession.TraderList = {{101, '-', "T1", "Иванов"}, {102, '-', "", "Петров"}, {103, '+', "", "Сидоров"}};
    TWho_dl d;
    d.FormShow();
    // Row 0 is trader 101, the user's own, so it shows marked even though its Mark is '-'.
    EXPECT_TRUE(d.Marked(0)) << "the user's own trader shows marked";
    QTreeWidgetItem *petrov = d.ElTree->findItems(QStringLiteral("Петров"), Qt::MatchExactly).value(0);
    ASSERT_NE(petrov, nullptr);
    d.ElTreeClick(petrov, TWho_dl::colMarked);
    EXPECT_FALSE(d.Marked(1)) << "no change in the mode own deals";
    d.DealerDeals->setChecked(true);
    d.ElTreeClick(petrov, TWho_dl::colMarked);
    EXPECT_TRUE(d.Marked(1));
    d.ElTreeClick(d.ElTree->findItems(QStringLiteral("Сидоров"), Qt::MatchExactly).value(0), TWho_dl::colMarked);
    // On OK, each row writes its own mark back by position: 101 '+' as shown, 102 '+' from the
    // click, and 103 '+' toggled to '-'. The chosen mode becomes 1.
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(WsSession.TraderListMode, 1);
    EXPECT_EQ(WsSession.TraderList[0].Mark, QLatin1Char('+'));
    EXPECT_EQ(WsSession.TraderList[1].Mark, QLatin1Char('+'));
    EXPECT_EQ(WsSession.TraderList[2].Mark, QLatin1Char('-'));
}

// A picture of the chief trader's options with the keyboard on the chosen
// mode, kept only when TARVO_SCREENSHOT_DIR names a folder.
TEST_F(ExportDialogs, ChiefTraderScreenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    WsSession.TraderId = 101;
    WsSession.TraderListMode = 1;
    WsSession.TraderList = {{101, '+', "T1", "Иванов"}, {102, '-', "T2", "Петров"}, {103, '+', "T3", "Сидоров"}};
    TWho_dl d;
    d.FormShow();
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Tab round to it, as the user gets there (the focus frame shows after a key)
    for (int i = 0; i < 10 && (i == 0 || QApplication::focusWidget() != d.DealerDeals); ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d.DealerDeals);
    QTest::qWait(50);
    EXPECT_TRUE(d.grab().save(out + QStringLiteral("/chief_trader_options.png")));
}

TEST_F(ExportDialogs, EqualColoursAreRefused)
{
    TFil_col d;
    // Colours are held as integers; the dialog starts with these two values.
    EXPECT_EQ(d.TopColor, 65280);
    EXPECT_EQ(d.BottomColor, 65535);
    d.FormShow();
    EXPECT_EQ(d.ElColorUp->Value(), 65280);
    d.ElColorDown->SetValue(65280);
    d.show();
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    // Equal colours give the warning box, and the dialog stays open.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Внимание|Выбраны одинаковые цвета !")});
    EXPECT_TRUE(d.isVisible());
    d.ElColorDown->SetValue(0x123456); // a colour of its own
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.BottomColor, 0x123456);
    // ToQColor takes the low byte as red: 0x123456 gives red 0x56, green 0x34 and blue 0x12.
    EXPECT_EQ(TColorCombo::ToQColor(0x123456), QColor(0x56, 0x34, 0x12));
}

} // namespace
