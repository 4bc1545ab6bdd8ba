// The swap orders' filter: both legs' instruments, the show boxes, the sale
// price interval with its messages, and the key filter of the price edits.
#include "filter_fixture.h"

#include "market/filters/NFilterSwapOrder.h"
#include "platform/message_box.h"
#include "workstation/shell/session_settings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace workstation;
using market::FilterSide;

namespace {

// Each test's message boxes are routed to a hook that records the text and the caption and answers
// Ok, so no modal box blocks the run. The previous hook is kept so that TearDown can put it back.
class SwapFilter : public filtertest::FilterFixture {
protected:
    void SetUp() override
    {
        FilterFixture::SetUp();
        // The lambda captures this, so it stays installed only between SetUp and TearDown.
        m_oldHook = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            captions << r.caption;
            return platform::BoxButton::Ok;
        });
    }
    void TearDown() override
    {
        // The hook captured in SetUp is put back before the base fixture tears down, so later
        // tests see the original hook.
        platform::setMessageBoxHook(m_oldHook);
        FilterFixture::TearDown();
    }
    // Every dialog in these tests is built on this object, and the stored choices and bounds are
    // read back from it.
    FilterRecords records;
    // Entries add up over a test. The price test clears boxes for each case but never clears
    // captions, so it checks only captions.last().
    QStringList boxes, captions;

private:
    platform::MessageBoxHook m_oldHook;
};

// Window code 18 belongs to the sale frame and 19 to the buy frame. Issue 1001 is listed in both,
// while 1003 and 3001 are in neither. SetSwapShowFirm(false) leaves CBOwnDealer unchecked, and an
// unset maximum shows as empty text.
TEST_F(SwapFilter, ShowsBothLegsWithoutTypesOneToFiveAndTheStoredChoices)
{
    records.SetSwapShowFirm(false);
    records.SetSwapMinPrice(99.5);
    market::TfrmFilterSwapOrder d(records);
    EXPECT_EQ(d.windowTitle(), "Фильтр своп-заявок");
    EXPECT_EQ(d.HelpContext, 1146);
    d.FormShow();
    EXPECT_EQ(d.FilterFrameSale->WindowCode(), 18);
    EXPECT_EQ(d.FilterFrameBuy->WindowCode(), 19);
    for (auto *f : {d.FilterFrameSale, d.FilterFrameBuy}) {
        EXPECT_GE(f->Model().FindIssue(1001), 0);
        EXPECT_EQ(f->Model().FindIssue(1003), -1); // type 4
        EXPECT_EQ(f->Model().FindIssue(3001), -1); // type 3
    }
    EXPECT_TRUE(d.CBOwn->isChecked());
    EXPECT_FALSE(d.CBOwnDealer->isChecked());
    EXPECT_TRUE(d.CBOther->isChecked());
    EXPECT_EQ(d.MinPrice->text(), "99.5");
    EXPECT_EQ(d.MaxPrice->text(), "");
    EXPECT_EQ(d.MinPrice->maxLength(), 12);
}

// Every case starts from stored bounds 7 and 8. A refused case shows exactly one message and
// leaves 7 and 8 stored. An accepted case stores the parsed bounds: an empty minimum stores 0, and
// "-5" with "0" is accepted and stores 0 and 0.
TEST_F(SwapFilter, PriceBoundsAreCheckedWithTheirMessages)
{
    const struct {
        const char *min, *max, *message;
        double storedMin, storedMax;
    } cases[] = {
        {"", "100", nullptr, 0, 100},
        {"-5", "0", nullptr, 0, 0},
        {"10.5", "20", nullptr, 10.5, 20},
        {"abc", "20", "Минимальная цена определена неверно!", 7, 8},
        {"10", "2..", "Максимальная цена определена неверно!", 7, 8},
        {"10", "5", "Максимальная цена меньше минимальной!", 7, 8},
        {"", "5", nullptr, 0, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.min) + " " + c.max);
        // The bounds are reset before each case so that a refused case can be seen to leave them
        // untouched.
        records.SetSwapMinPrice(7);
        records.SetSwapMaxPrice(8);
        // Only boxes is cleared, so the equality check sees this case's message alone.
        boxes.clear();
        market::TfrmFilterSwapOrder d(records);
        d.FormShow();
        d.MinPrice->setText(QString::fromLatin1(c.min));
        d.MaxPrice->setText(QString::fromLatin1(c.max));
        // Clicking OK runs the checks. A refused dialog is not accepted and stays open.
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
        if (c.message) {
            EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(captions.last(), "Внимание");
            EXPECT_NE(d.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
        }
        EXPECT_EQ(records.SwapMinPrice(), c.storedMin);
        EXPECT_EQ(records.SwapMaxPrice(), c.storedMax);
    }
}

// Cancel must leave both the global issue filter and records.SwapOrder byte for byte as they were.
// OK with a bad price still stores the check boxes and both legs' lists before the price message
// appears.
TEST_F(SwapFilter, ChoicesAreStoredBeforeThePricesAreCheckedAndCancelStoresNothing)
{
    {
        market::TfrmFilterSwapOrder d(records);
        d.FormShow();
        d.FilterFrameBuy->MoveToLeftAll->trigger();
        d.CBOther->setChecked(false);
        // Joining both serialized states lets one comparison cover the two stores.
        const QByteArray before = WsSession.IssFilter.SaveToStream() + records.SwapOrder;
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        EXPECT_EQ(WsSession.IssFilter.SaveToStream() + records.SwapOrder, before);
    }
    market::TfrmFilterSwapOrder d(records);
    d.FormShow();
    // the buy leg hides the shares, the sale leg the bonds
    d.FilterFrameBuy->ElTreeRight->findItems("Фондовый рынок", Qt::MatchExactly)[0]->setSelected(true);
    // MoveToLeft moves the selected right-tree item to the left tree. The bits checked below show
    // that this hides it for that leg.
    d.FilterFrameBuy->MoveToLeft->trigger();
    d.FilterFrameSale->ElTreeRight->findItems("Государственные бумаги", Qt::MatchExactly)[0]->setSelected(true);
    d.FilterFrameSale->MoveToLeft->trigger();
    d.CBOwn->setChecked(false);
    d.MinPrice->setText("x");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{"Минимальная цена определена неверно!"});
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_FALSE(records.SwapShowOwn());
    // both legs' choices are in the global filter
    EXPECT_FALSE(WsSession.IssFilter.GetBit(1001, 19));
    EXPECT_TRUE(WsSession.IssFilter.GetBit(1001, 18));
    EXPECT_FALSE(WsSession.IssFilter.GetBit(1009, 18));
    EXPECT_TRUE(WsSession.IssFilter.GetBit(1009, 19));
}

// Each case gives the text, the caret index, whether text is selected, and the key pressed. The
// key comes back, mapped or unchanged, or is dropped. Comma, 'б', 'Ю' and '>' all become '.', and
// a second separator is dropped. With ten digits and no point another digit is dropped, while nine
// digits still accept one. A third decimal is dropped only when the caret is after the point and
// nothing is selected: "12.34" takes '5' at caret 1 or over a selection. Backspace always passes.
TEST(SwapPriceKeys, SeparatorsBecomeAPointAndAThirdDecimalCannotBeTyped)
{
    const struct {
        const char *text;
        int caret;
        bool selection;
        char16_t key;
        char16_t expected; // 0: dropped
    } cases[] = {
        {"12", 2, false, u'5', u'5'},
        {"12", 2, false, u',', u'.'},
        {"12", 2, false, u'б', u'.'},
        {"12", 2, false, u'Ю', u'.'},
        {"12", 2, false, u'>', u'.'},
        {"12.5", 4, false, u',', 0},
        {"12", 2, false, u'a', 0},
        {"12", 2, false, u'-', 0},
        {"1234567890", 10, false, u'1', 0},
        {"123456789", 9, false, u'1', u'1'},
        {"12.34", 5, false, u'5', 0},
        {"12.3", 4, false, u'4', u'4'},
        {"12.34", 1, false, u'5', u'5'},
        {"12.34", 5, true, u'5', u'5'},
        {"12.34", 5, false, u'\b', u'\b'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " key " + std::to_string(int(c.key)));
        const std::optional<QChar> out = market::PriceKeyPress(QString::fromLatin1(c.text), c.caret, c.selection, QChar(c.key));
        if (c.expected == 0)
            EXPECT_FALSE(out.has_value());
        else
            EXPECT_EQ(out, std::optional<QChar>(QChar(c.expected)));
    }
}

// Through the widget, "1a2,345" loses the 'a', turns ',' into '.', and drops the '5' as a third
// decimal, which leaves "12.34".
TEST_F(SwapFilter, TheEditsDropRefusedKeys)
{
    market::TfrmFilterSwapOrder d(records);
    d.FormShow();
    d.show();
    d.MaxPrice->setFocus();
    QTest::keyClicks(d.MaxPrice, "1a2,345");
    EXPECT_EQ(d.MaxPrice->text(), "12.34");
}

} // namespace
