// The limits a user types or reads from a file: a client's position limit is a
// whole number of contracts from 0 up, a trader's money limit an amount from 0
// up to what the exchange's amounts carry; anything else is refused with its
// Russian message, and the dialogs stay open with nothing sent.
#include "market/collateral/Acc_lim.h"
#include "market/positions/Fot_Lim_form.h"
#include "market/positions/client_limit_dbf.h"
#include "market/positions/limit_input.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

using namespace market;

// Each text goes through both parsers. A client limit must be a whole number up to the int32
// maximum, so "2147483648" is refused for a client but accepted as money, and "1E20" is an input
// error for a client but too large as money.
TEST(LimitInput, ClientAndMoneyLimitsFromTypedText)
{
    const struct {
        const char *text;
        // An empty expected message means the text is accepted, and only then is the parsed value
        // compared.
        const char *clientError; // "" accepted
        std::int32_t client;
        const char *moneyError;
        double money;
    } cases[] = {
        {"15", "", 15, "", 15},
        {" 0 ", "", 0, "", 0},
        {"2147483647", "", 2147483647, "", 2147483647.0},
        {"", "Лимит не определен !", 0, "", 0}, // an empty money limit is 0
        {"-5", "Лимит не может быть меньше 0 !", 0, "Сумма не может быть меньше 0 !", 0},
        {"2147483648", "Лимит слишком велик.", 0, "", 2147483648.0},
        {"99999999999999999999999", "Лимит слишком велик.", 0, "Сумма слишком велика.", 0},
        {"-99999999999999999999999", "Лимит не может быть меньше 0 !", 0, "Сумма не может быть меньше 0 !", 0},
        {"1E20", "Ошибка ввода лимита", 0, "Сумма слишком велика.", 0},
        {"50000.5", "Ошибка ввода лимита", 0, "", 50000.5},
        {"90071992547409.92", "Ошибка ввода лимита", 0, "", 90071992547409.92},
        {"90071992547410", "Лимит слишком велик.", 0, "Сумма слишком велика.", 0},
        {"abc", "Ошибка ввода лимита", 0, "Ошибка ввода суммы", 0},
        {"nan", "Ошибка ввода лимита", 0, "Ошибка ввода суммы", 0},
        {"inf", "Ошибка ввода лимита", 0, "Ошибка ввода суммы", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The output is seeded with -1, so an accepted text that left it unwritten would fail the
        // comparison.
        std::int32_t client = -1;
        EXPECT_EQ(ClientLimitInput(QString::fromUtf8(c.text), client), QString::fromUtf8(c.clientError));
        if (!*c.clientError) {
            EXPECT_EQ(client, c.client);
        }
        double money = -1;
        EXPECT_EQ(MoneyLimitInput(QString::fromUtf8(c.text), money), QString::fromUtf8(c.moneyError));
        if (!*c.moneyError) {
            EXPECT_DOUBLE_EQ(money, c.money);
        }
    }
}

TEST(LimitInput, TheLimitDialogsStayOpenWithTheMessageAndAcceptAGoodLimit)
{
    QStringList boxes;
    // The hook records each message and answers OK. The previous hook is kept so it can be
    // restored at the end.
    const auto old = platform::setMessageBoxHook([&boxes](const platform::BoxRequest &r) {
        boxes << r.text;
        return platform::BoxButton::Ok;
    });
    {
        TFot_Lim_Frm d; // "Лимит" of a client's position
        d.EdLimit->setText("-5");
        d.OKBtn->click();
        // A refused limit leaves the dialog unaccepted, so it stays open with the message shown.
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(boxes, QStringList{"Лимит не может быть меньше 0 !"});
        d.EdLimit->setText("7");
        d.OKBtn->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Limit(), 7);
    }
    boxes.clear();
    {
        TFAccLim d; // "Лимит" of a trader's money
        d.EdLimit->setText("1E20");
        d.OKBtn->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(boxes, QStringList{"Сумма слишком велика."});
        d.EdLimit->setText("-1");
        d.OKBtn->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.EdLimit->setText("50000.5");
        d.OKBtn->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // Only the two refused texts produced boxes; the accepted 50000.5 added none.
        EXPECT_EQ(boxes, QStringList({"Сумма слишком велика.", "Сумма не может быть меньше 0 !"}));
    }
    platform::setMessageBoxHook(old);
}

TEST(LimitInput, AFileWithANegativeClientLimitIsRefusedWhole)
{
    testsupport::TempDir dir;
    const QString path = dir.file("limits.dbf");
    // Writing is expected to succeed for both records, so the failure comes from reading; the
    // second record's -5 refuses the whole file.
    ASSERT_TRUE(WriteClientPosLimitDbf(path, {{"RIZ6", "FC01", 20}, {"RIZ6", "FC02", -5}}).ok());
    const auto r = ReadClientPosLimitDbf(path);
    ASSERT_FALSE(r.ok());
    // The message names the record number and its contract and client codes.
    EXPECT_EQ(r.error().text, "Лимит не может быть меньше 0 !: запись 2 (RIZ6, FC02)");
}
