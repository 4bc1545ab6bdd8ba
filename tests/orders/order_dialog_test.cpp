/*
 * Drives the order dialog through OrderDialogFixture. Each test opens it on an instrument id and
 * order kind, types keys or sets field texts by object name, and presses OK. It then checks the
 * message boxes gathered in boxes, the focused field's name, whether the dialog stayed open or
 * closed with OK, and the OrderParams record written. The dialog shares instrument data in
 * m_issues, the session in WsSession and the record in OrderParams, so tests change them before
 * open and restore them where later cases rely on the defaults. The last two tests only save
 * pictures, and only when TARVO_SCREENSHOT_DIR is set.
 */
#include "order_fixture.h"

#include "orders/OrderDialogs.h"
#include "orders/radio_group.h"
#include "support/modal_answer.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace orderstest;
using orders::RadioGroup;
using orders::TOrd_in;

using OrderDialog = OrderDialogFixture;

TEST_F(OrderDialog, OpensOnTheTabOfTheInstrumentsSector)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Заявка"));
    // The captions are listed in tab index order; TOrd_in's pg constants index the same tabs.
    auto *tabs = find<QTabWidget>("TN1");
    const QStringList captions{"ЦБ", "Репо", "Валюта", "Внебирж.", "Сроч. Контракты", "МКР"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_EQ(find<QPushButton>("BBOk")->text(), QStringLiteral("ОК"));
    EXPECT_TRUE(tabs->isTabVisible(TOrd_in::pgRepo)); // a REPO instrument is offered
    struct Case {
        int32_t id;
        char kind;
        int page;
        const char *list;
    };
    // Each row names the instrument, the order kind passed to open, the tab that must come up, and
    // the combo box that must show an instrument. The last row shows that kind 'z' takes even the
    // bond to the off-system tab.
    const Case cases[] = {
        {BondId, 'p', TOrd_in::pgSecurities, "CBIs"},
        {DollarId, 's', TOrd_in::pgCurrency, "CBVal"},
        {OtcId, 'z', TOrd_in::pgOffSystem, "CBVneb"},
        {FutId, 'g', TOrd_in::pgFutures, "CBFut"},
        {MkrId, 'c', TOrd_in::pgMkr, "CBKFIs"},
        {RepoId, 'R', TOrd_in::pgRepo, "CBrep"},
        {GoId, 's', TOrd_in::pgCurrency, "CBVal"},
        {BondId, 'z', TOrd_in::pgOffSystem, "CBVneb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Each case resets the record and rejects the dialog afterwards, so one case's record and
        // open dialog cannot steer the next.
        ResetOrderRecord();
        open(c.id, c.kind);
        EXPECT_EQ(tabs->currentIndex(), c.page);
        EXPECT_FALSE(find<QComboBox>(c.list)->currentText().isEmpty());
        dlg->done(QDialog::Rejected);
    }
    // The auction instrument is in the auction list only.
    EXPECT_GE(find<QComboBox>("CBIsAuk")->findData(int(ixAuction)), 0);
    EXPECT_LT(find<QComboBox>("CBIs")->findData(int(ixAuction)), 0);
}

TEST_F(OrderDialog, SecuritiesAmountsFollowTheTypedFields)
{
    open(BondId);
    EXPECT_EQ(find<QComboBox>("CBIs")->currentText(), QStringLiteral("SU26207RMFS"));
    // Only type-j deponents and type-J/j accounts without POSITIONS are offered.
    EXPECT_EQ(find<QComboBox>("CBCli")->count(), 2);
    EXPECT_EQ(find<QComboBox>("CBKodAcc")->count(), 1);
    EXPECT_EQ(find("AccName")->text(), QStringLiteral("Счёт J"));
    EXPECT_EQ(find("SubKod")->text(), QStringLiteral("D011"));
    EXPECT_FALSE(find("SubKod")->isEnabled()); // flag is not "B"

    // type sends the keys one at a time through the volume key filter, so 'x' and '-' are
    // swallowed and '10' remains.
    type(find("Vol"), "1x0-");
    type(find("Pr"), "100");
    EXPECT_EQ(find("Vol")->text(), QStringLiteral("10"));
    // This is the same 10 060.00 as the calculation test's main purchase: 10·5 accrued plus
    // 10·100·1000·100.1/10000.
    EXPECT_EQ(find("Sum")->text(), QStringLiteral("10 060.00"));
    EXPECT_EQ(find("Eclv")->text(), QStringLiteral("10"));
    EXPECT_EQ(find("Lot")->text(), QStringLiteral("1"));
    // Button 1 of RGTyp makes a sale, and the sum becomes 50 + 10·100·1000·99.9/10000 = 10 040.00.
    find<RadioGroup>("RGTyp")->Button(1)->click();
    EXPECT_EQ(find("Sum")->text(), QStringLiteral("10 040.00"));

    // Decimal keys of either layout type the point, once; a third decimal is refused.
    find("Pr")->clear();
    // '99', then 'б' types the point, then '5'; the comma is swallowed as a second point, and '7'
    // gives '99.57'. A further '1' is refused as a third decimal.
    type(find("Pr"), QStringLiteral("99б5,7"));
    EXPECT_EQ(find("Pr")->text(), QStringLiteral("99.57"));
    type(find("Pr"), QStringLiteral("1"));
    EXPECT_EQ(find("Pr")->text(), QStringLiteral("99.57"));

    // A deponent with the flag "B" may change the sub-code.
    auto *cli = find<QComboBox>("CBCli");
    cli->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the test emits it to run the dialog's handler
    // for a chosen deponent.
    emit cli->activated(1);
    EXPECT_EQ(find<QComboBox>("CBCliName")->currentText(), QStringLiteral("ЗАО Проба"));
    EXPECT_TRUE(find("SubKod")->isEnabled());
}

// "Сумма" shows the whole amount however long; a volume that cannot be an
// order's is refused at OK.
TEST_F(OrderDialog, AmountIsShownWhole)
{
    open(BondId);
    // Ten nines is beyond int32, yet the amount field shows the sum whole, in more than 14
    // characters, and only OK refuses the volume.
    type(find("Vol"), "9999999999");
    type(find("Pr"), "88.21");
    // the bond: accrued 5, face 1000, buy commission 0.1 %
    const double expected = 9999999999.0 * 5 + 9999999999.0 * 88.21 * 1000 * 100.1 / 10000;
    const QString shown = find("Sum")->text();
    EXPECT_GT(shown.size(), 14) << shown.toStdString();
    bool read = false;
    EXPECT_NEAR(QString(shown).remove(QLatin1Char(' ')).toDouble(&read), expected, 1.0) << shown.toStdString();
    EXPECT_TRUE(read);
    ok();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Объем заявки слишком велик.")});
    EXPECT_EQ(focused(), QStringLiteral("Vol"));
}

TEST_F(OrderDialog, SecuritiesChecksShowTheirMessageAndFocusTheField)
{
    struct Case {
        const char *vol;
        const char *pr;
        const char *message;
        const char *focus;
    };
    const Case cases[] = {
        {"", "100", "Объем не определен !", "Vol"},
        {"10", "", "Цена не определена !", "Pr"},
        {"10", ".", "Ошибка ввода цены", "Pr"},
        {"0", "100", "Объем должен быть больше 0 !", "Vol"},
        {"3000000000", "100", "Объем заявки слишком велик.", "Vol"},
        {"10", "0", "Цена должна быть больше 0 !", "Pr"},
    };
    open(BondId);
    // Every case runs in the same open dialog. Clearing boxes each time means only that OK's
    // message is compared, and the dialog must stay visible after each refusal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        boxes.clear();
        find("Vol")->setText(QString::fromLatin1(c.vol));
        find("Pr")->setText(QString::fromLatin1(c.pr));
        ok();
        EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(focused(), QString::fromLatin1(c.focus));
        EXPECT_TRUE(dlg->isVisible());
    }
    // No deponent or account offered: those fields are at fault.
    find("Vol")->setText("10");
    find("Pr")->setText("100");
    // Clearing the deponent list puts that field at fault even when volume and price are valid.
    find<QComboBox>("CBCli")->clear();
    boxes.clear();
    ok();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Депонент не определен !")});
    EXPECT_EQ(focused(), QStringLiteral("CBCli"));
}

TEST_F(OrderDialog, EveryTabsChecksShowTheirMessageAndFocusTheField)
{
    // setText skips the key filters that type goes through, so text such as '.' reaches the checks
    // unchanged.
    auto set = [this](const char *name, const char *text) { find(name)->setText(QString::fromUtf8(text)); };
    // Selects the non-competitive item and runs its click handler, after which OK asks for a sum.
    auto nonCompetitive = [this] {
        dlg->RGtypAuk->SetItemIndex(1);
        dlg->RGtypAukClick();
    };
    // Sets own limits for one instrument, volume at most 5 and price at least 50, and turns
    // LimitControl on, so volume 6 or price 49 each trips one check.
    auto limits = [this](Ix ix) {
        dlg->LimitControl = true;
        m_issues[ix].OwnMaxVolume = 5;
        m_issues[ix].OwnMinPrice = 50;
    };
    // Regime 'o1' makes the non-competitive auction ask for a volume, giving the 'Объём' messages
    // in place of the sum ones.
    auto volumeAuction = [this] { m_issues[ixAuction].Regime.set("o1"); };
    auto keyCredit = [this] { m_issues[ixMkr].CreditType = 'K'; };
    // What a case changed in the instruments is undone before the next.
    auto restore = [this] {
        for (int i = 0; i < m_issues.Count(); ++i) {
            m_issues[i].OwnMaxVolume = -1;
            m_issues[i].OwnMinPrice = -1;
        }
        m_issues[ixAuction].Regime.set("a1");
        m_issues[ixDollar].Mode = 's';
        m_issues[ixMkr].CreditType = 'C';
        dlg->LimitControl = false;
    };
    struct Case {
        int32_t id;
        char kind;
        std::function<void()> fill;
        const char *message;
        const char *focus;
        std::function<void()> before = {}; // the instrument's data, before the dialog opens
    };
    // Each case opens a fresh dialog, fills only what its fault needs, and expects exactly one box
    // and one focused field. Cases with before change the instrument ahead of open.
    const Case cases[] = {
        {AuctionId, 'p', [&] { set("Pr", "100"); }, "Объем не определен !", "Vol"},
        {AuctionId, 'p', [&] { set("Vol", "5"); }, "Цена не определена !", "Pr"},
        {AuctionId, 'p', [&] { nonCompetitive(); }, "Сумма не определена !", "Sum"},
        {AuctionId, 'p', [&] { nonCompetitive(); set("Sum", "0"); }, "Сумма должна быть больше 0 !", "Sum"},
        {DollarId, 's', [&] { set("PrVal", "75"); }, "Объем не определен !", "VolVal"},
        {DollarId, 's', [&] { set("VolVal", "0"); set("PrVal", "75"); }, "Объем должен быть больше 0 !", "VolVal"},
        {DollarId, 's', [&] { set("VolVal", "1"); }, "Курс не определён !", "PrVal"},
        {DollarId, 's', [&] { set("VolVal", "1"); set("PrVal", "."); }, "Ошибка ввода цены !", "PrVal"},
        {DollarId, 's',
         [&] {
             set("VolVal", "1");
             set("PrVal", "75");
             dlg->ElGB_Val_Client->setChecked(true);
             dlg->ElGB_Val_ClientClick();
             dlg->CBvalCli->clear();
         },
         "Не выбран клиент!", "CBvalCli"},
        {OtcId, 'z', [&] { set("Edit_price", "90"); }, "Объем не определен !", "Edit_Vol"},
        {OtcId, 'z', [&] { set("Edit_Vol", "1"); }, "Цена не определена !", "Edit_price"},
        {OtcId, 'z', [&] { set("Edit_Vol", "0"); set("Edit_price", "90"); }, "Объем должен быть больше 0 !", "Edit_Vol"},
        {OtcId, 'z', [&] { set("Edit_Vol", "1"); set("Edit_price", "0.005"); }, "Цена должна быть больше 0.009 !",
         "Edit_price"},
        {OtcId, 'z',
         [&] {
             set("Edit_Vol", "1");
             set("Edit_price", "90");
             dlg->CBCC_Vneb->clear();
         },
         "Условия расчётов должны быть определены !", "CBCC_Vneb"},
        {FutId, 'g', [&] { set("PrFut", "100"); }, "Объем не определен !", "VolFut"},
        {FutId, 'g', [&] { set("VolFut", "1"); }, "Цена не определена !", "PrFut"},
        {FutId, 'g', [&] { set("VolFut", "0"); set("PrFut", "100"); }, "Объем должен быть больше 0 !", "VolFut"},
        {FutId, 'g',
         [&] {
             set("VolFut", "1");
             set("PrFut", "100");
             dlg->CBCliFut->clear();
         },
         "Клиент не определен !", "CBCliFut"},
        // empty lists, auction volumes, own limits, the partner key word and the
        // interbank credit rates
        {BondId, 'p', [&] { dlg->CBIs->setCurrentIndex(-1); }, "ЦБ не определена !", "CBIs"},
        {BondId, 'p',
         [&] {
             set("Vol", "10");
             set("Pr", "100");
             dlg->CBKodAcc->clear();
         },
         "Счёт не определен !", "CBKodAcc"},
        {AuctionId, 'p', [&] { nonCompetitive(); }, "Объём не определён !", "Vol", volumeAuction},
        {AuctionId, 'p', [&] { nonCompetitive(); set("Vol", "0"); }, "Объём должен быть больше 0 !", "Vol",
         volumeAuction},
        {DollarId, 's', [&] { dlg->CBVal->setCurrentIndex(-1); }, "Валюта не определена !", "CBVal"},
        {DollarId, 's', [&] { set("VolVal", "6"); set("PrVal", "75"); }, "Нарушен установленный Вами предел объема!",
         "VolVal", [&] { limits(ixDollar); }},
        {DollarId, 's', [&] { set("VolVal", "5"); set("PrVal", "49"); }, "Нарушен установленный Вами ценовой предел!",
         "PrVal", [&] { limits(ixDollar); }},
        {DollarId, 'c', [&] { set("VolVal", "1"); set("PrVal", "75"); },
         "Не указан ключевое слово в поле \"Контрагент\"!", "ComVal", [this] { m_issues[ixDollar].Mode = 'c'; }},
        {OtcId, 'z', [&] { dlg->CBVneb->setCurrentIndex(-1); }, "ЦБ не определена !", "CBVneb"},
        {OtcId, 'z', [&] { set("Edit_Vol", "1"); set("Edit_price", "."); }, "Ошибка ввода цены", "Edit_price"},
        {OtcId, 'z', [&] { set("Edit_Vol", "6"); set("Edit_price", "90"); }, "Нарушен установленный Вами предел !",
         "Edit_Vol", [&] { limits(ixOtc); }},
        {OtcId, 'z', [&] { set("Edit_Vol", "1"); set("Edit_price", "49"); },
         "Нарушен установленный Вами ценовой предел !", "Edit_price", [&] { limits(ixOtc); }},
        {FutId, 'g', [&] { dlg->CBFut->setCurrentIndex(-1); }, "Контракт не определён !", "CBFut"},
        {FutId, 'g', [&] { set("VolFut", "1"); set("PrFut", "."); }, "Ошибка ввода цены", "PrFut"},
        {FutId, 'g', [&] { set("VolFut", "6"); set("PrFut", "100"); }, "Нарушен установленный Вами предел !", "VolFut",
         [&] { limits(ixFut); }},
        {FutId, 'g', [&] { set("VolFut", "1"); set("PrFut", "49"); }, "Нарушен установленный Вами ценовой предел !",
         "PrFut", [&] { limits(ixFut); }},
        {MkrId, 'c', [&] { dlg->CBKFIs->setCurrentIndex(-1); }, "Инструмент не определен !", "CBKFIs"},
        {MkrId, 'c', [&] { set("_KFSumma", "."); }, "Ошибка ввода цены", "_KFSumma"},
        {MkrId, 'c', [&] { set("_KFSumma", "100"); }, "Процентная ставка на срок не определена !", "KFPrice"},
        {MkrId, 'c', [&] { set("_KFSumma", "100"); set("KFPrice", "."); }, "Ошибка ввода процентной ставки на срок",
         "KFPrice"},
        {MkrId, 'c', [&] { set("_KFSumma", "100"); set("KFPrice", "12"); },
         "Процентная ставка до востребования не определена !", "KFStav", keyCredit},
        {MkrId, 'c', [&] { set("_KFSumma", "100"); set("KFPrice", "12"); set("KFStav", "."); },
         "Ошибка ввода процентной ставки до востребования", "KFStav", keyCredit},
        {MkrId, 'c',
         [&] {
             set("_KFSumma", "100");
             set("KFPrice", "12");
             dlg->CBKFKodAcc->clear();
         },
         "Счёт не определен !", "CBKFKodAcc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // restore runs first, so an earlier case's before never leaks into a later case. Then come
        // before, the reset record and open, in that order.
        restore();
        if (c.before)
            c.before();
        ResetOrderRecord();
        open(c.id, c.kind);
        c.fill();
        boxes.clear();
        ok();
        EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(focused(), QString::fromLatin1(c.focus));
        EXPECT_TRUE(dlg->isVisible());
        dlg->done(QDialog::Rejected);
    }
    // A currency list with items and none chosen.
    restore();
    ResetOrderRecord();
    open(DollarId, 's');
    dlg->CBVal->setCurrentIndex(-1);
    boxes.clear();
    dlg->CBValChange();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Код валюты не определен !")});
    EXPECT_EQ(focused(), QStringLiteral("CBVal"));
}

TEST_F(OrderDialog, ValidSecuritiesOrderWritesTheRecord)
{
    // The flag is static so the address handed to the setting stays valid after the test returns.
    static const bool confirm = true;
    workstation::SetConfirmActionsSetting(&confirm);
    open(BondId);
    find("Vol")->setText("7");
    find("Pr")->setText("101.256");
    find("Com")->setText("комментарий длиннее двадцати знаков");
    find<RadioGroup>("RGVid")->SetItemIndex(2);
    // Cancel on 'Добавить заявку ?' keeps the dialog open with its fields as typed; Ok then closes
    // it and writes the record.
    answer = platform::BoxButton::Cancel; // the question keeps the dialog open
    ok();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Добавить заявку ?")});
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(find("Vol")->text(), QStringLiteral("7"));
    answer = platform::BoxButton::Ok;
    ok();
    ASSERT_TRUE(closedWithOk());
    const TOrderParams &p = OrderParams;
    EXPECT_EQ(p.IssueId, BondId);
    EXPECT_EQ(p.Volume, 7);
    EXPECT_DOUBLE_EQ(p.Price, 101.26); // rounded to the instrument's decimals
    EXPECT_EQ(p.Side, 'B');
    EXPECT_EQ(p.OrderType, 'N');
    EXPECT_EQ(p.Kind, 'p');
    // Ids 11 and 21 are the deponent and account the dialog chose. D011 is written both as trade
    // account and as client code, and the comment keeps its first 20 characters.
    EXPECT_EQ(p.ClientId, 11);
    EXPECT_EQ(p.MoneyAccountId, 21);
    EXPECT_EQ(p.TradeAccount, QStringLiteral("D011")) << "the deponent's code";
    EXPECT_EQ(p.ClientCode, QStringLiteral("D011"));
    EXPECT_EQ(p.Comment, QStringLiteral("комментарий длиннее "));
}

TEST_F(OrderDialog, OwnLimitsAndTradeRightRefuseTheOrder)
{
    // Both OKs happen in one open dialog: volume 6 is over the limit 5, then price 89.99 is under
    // 90. Each reports once, and the focus ends on the price.
    dlg->LimitControl = true;
    m_issues[ixBond].OwnMaxVolume = 5;
    m_issues[ixBond].OwnMinPrice = 90;
    open(BondId);
    find("Vol")->setText("6");
    find("Pr")->setText("100");
    ok();
    find("Vol")->setText("5");
    find("Pr")->setText("89.99");
    ok();
    EXPECT_EQ(boxes, (QStringList{"Нарушен установленный Вами предел !", "Нарушен установленный Вами ценовой предел !"}));
    EXPECT_EQ(focused(), QStringLiteral("Pr"));
    dlg->LimitControl = false;
    boxes.clear();
    // With limits off, a zero trade right in the first privilege row refuses the order and the
    // dialog stays open.
    WsSession.PrivTable[0].TradeRight = 0; // sector 1
    ok();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Постановка заявки по данному инструменту невозможна.")});
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(OrderDialog, CurrencyTab)
{
    open(DollarId, 's');
    type(find("VolVal"), "2");
    // The currency filter swallows '-' for a plain code, and the comma types the point. 2 at 75.5
    // shows 151 000.00.
    type(find("PrVal"), "-75,5");
    EXPECT_EQ(find("PrVal")->text(), QStringLiteral("75.5")); // no '-' outside the swap codes
    EXPECT_EQ(find("sumVal")->text(), QStringLiteral("151 000.00"));
    find("PrVal")->setText("0.0095");
    ok();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Цена должна быть больше 0.009 !")});
    EXPECT_EQ(focused(), QStringLiteral("PrVal"));
    find("PrVal")->setText("75.5");
    ok();
    ASSERT_TRUE(closedWithOk());
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("@"));
    EXPECT_EQ(OrderParams.Kind, 's');
    EXPECT_EQ(OrderParams.OrderType, 'S');

    // A swap code: mixed-script sides, a leading '-', no amount, price 0 passes.
    ResetOrderRecord();
    boxes.clear();
    open(SwapId, 's');
    EXPECT_EQ(find<RadioGroup>("RGTypVal")->Button(0)->text(), QStringLiteral("ПокупкаTOM/ПродажаTOD"));
    EXPECT_EQ(find("PrVal")->text(), QStringLiteral("0"));
    find("PrVal")->clear();
    type(find("PrVal"), "-0.1");
    EXPECT_EQ(find("PrVal")->text(), QStringLiteral("-0.1"));
    type(find("VolVal"), "3");
    EXPECT_TRUE(find("sumVal")->text().isEmpty());
    find("PrVal")->setText("0");
    ok();
    EXPECT_TRUE(closedWithOk()) << boxes.join('|').toStdString();
}

TEST_F(OrderDialog, OffSystemFuturesAndMkrTabs)
{
    open(OtcId, 'z');
    type(find("Edit_Vol"), "2");
    type(find("Edit_price"), "92.15");
    EXPECT_EQ(find("Edit_USD")->text(), QStringLiteral("1.0000"));
    EXPECT_EQ(find("Edit_quan")->text(), QStringLiteral("20"));
    ok();
    ASSERT_TRUE(closedWithOk()) << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'z');
    EXPECT_EQ(OrderParams.ConditionId, 1);
    EXPECT_EQ(OrderParams.ValidDate, QStringLiteral("14.12.2026"));

    ResetOrderRecord();
    open(FutId, 'g');
    find("VolFut")->setText("1");
    find("PrFut")->setText("100000");
    // Item 0 of RGHed is the hedge, and RGHedClick applies it, setting the date picker's minimum.
    find<RadioGroup>("RGHed")->SetItemIndex(0);
    dlg->RGHedClick();
    auto *date = find<QDateEdit>("EditSrokFut");
    EXPECT_EQ(date->minimumDate(), QDate(2026, 12, 22)); // session date + 8 days
    // Lowering the minimum lets the 21st be set, so the OK check refuses it rather than the
    // picker; the 22nd then passes.
    date->setMinimumDate(QDate(2026, 12, 1));
    date->setDate(QDate(2026, 12, 21));
    ok();
    EXPECT_EQ(boxes.last(), QStringLiteral("Дата хеджирования не соответствует параметрам контракта."));
    date->setDate(QDate(2026, 12, 22));
    ok();
    ASSERT_TRUE(closedWithOk());
    EXPECT_EQ(OrderParams.OpLetter, 'h');
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("22.12.2026"));
    EXPECT_EQ(OrderParams.Kind, 'g');
    EXPECT_EQ(OrderParams.LimitLetter, 'l');
    EXPECT_EQ(OrderParams.ClientId, 7001);

    ResetOrderRecord();
    boxes.clear();
    open(MkrId, 'c');
    EXPECT_FALSE(find("KFStav")->isEnabled()); // credit type 'C': the term rate only
    // OK reports the МКР faults one at a time: the empty sum first, then, once a sum is set, the
    // term rate.
    ok();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Сумма не определена !")});
    EXPECT_EQ(focused(), QStringLiteral("_KFSumma"));
    find("_KFSumma")->setText("1000000");
    ok();
    EXPECT_EQ(focused(), QStringLiteral("KFPrice"));
    type(find("KFPrice"), "12.5");
    ok();
    ASSERT_TRUE(closedWithOk());
    EXPECT_EQ(OrderParams.MoneyAccountId, 41);
    EXPECT_EQ(OrderParams.Amount, 1000000.0);
    EXPECT_EQ(OrderParams.Price, 12.5);
}

TEST_F(OrderDialog, OffSystemFieldsFollowTheSettlementKeyAndTheRecord)
{
    // Adds a second condition with id 2 and key 5. The record's ConditionId 2 and ValidDate then
    // make open select it and set the date.
    WsSession.CalcConditions.push_back({2, 5, "T1", "Расчёты на следующий день", "T1", QChar('D')});
    // A changed order: its execution date and condition come back.
    OrderParams.ValidDate = "20.12.2026";
    OrderParams.ConditionId = 2;
    open(OtcId, 'z');
    EXPECT_EQ(find<QDateEdit>("Edit_Srok")->date(), QDate(2026, 12, 20));
    EXPECT_EQ(find<QComboBox>("CBCC_Vneb")->currentText(), QStringLiteral("T1"));
    // The off-system tab uses a QFormLayout, whose isRowVisible tells which rows the settlement
    // key shows.
    auto *form = static_cast<QFormLayout *>(dlg->TS5->layout());
    EXPECT_EQ(find<QLabel>("Label_Vol")->text(), QStringLiteral("Кол-во лотов"));
    EXPECT_TRUE(form->isRowVisible(dlg->Edit_USD));
    // The trader's choice of condition survives the recalculation.
    find<QComboBox>("CBCC_Vneb")->setCurrentIndex(0);
    type(find("Edit_Vol"), "3");
    EXPECT_EQ(find<QComboBox>("CBCC_Vneb")->currentText(), QStringLiteral("T0"));
    dlg->done(QDialog::Rejected);

    struct Case {
        int key;
        const char *label;
        bool lot, usd;
    };
    // Key 1 shows a plain volume. Keys 5 and 18 count in lots, with lot and quantity rows, and
    // only key 5 also shows Edit_USD. The sum row shows for every key.
    for (const Case &c : {Case{1, "Объём", false, false}, Case{5, "Кол-во лотов", true, true},
                          Case{18, "Кол-во лотов", true, false}}) {
        SCOPED_TRACE(c.key);
        m_issues[ixOtc].OptionKey = c.key;
        dlg->CBVnebChange();
        EXPECT_EQ(find<QLabel>("Label_Vol")->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(form->isRowVisible(dlg->Edit_lot), c.lot);
        EXPECT_EQ(form->isRowVisible(dlg->Edit_quan), c.lot);
        EXPECT_EQ(form->isRowVisible(dlg->Edit_USD), c.usd);
        EXPECT_TRUE(form->isRowVisible(dlg->Edit_summ));
    }
}

TEST_F(OrderDialog, UncheckedClientOrderClearsTheClientList)
{
    // A client code in the record checks the client box and selects that client. Unchecking it
    // clears and disables the list.
    OrderParams.ClientCode = "CL002";
    open(DollarId, 's');
    EXPECT_TRUE(dlg->ElGB_Val_Client->isChecked());
    EXPECT_EQ(dlg->CBvalCli->currentText(), QStringLiteral("CL002"));
    dlg->ElGB_Val_Client->setChecked(false);
    dlg->ElGB_Val_ClientClick();
    EXPECT_EQ(dlg->CBvalCli->count(), 0);
    EXPECT_FALSE(dlg->CBvalCli->isEnabled());
}

TEST_F(OrderDialog, EntryLoopShowsTheDialogUntilCancelled)
{
    // Uses its own TOrderDialogs with LimitControl off, registered so EnterOrder shows its dialog.
    orders::TOrderDialogs dialogs;
    dialogs.OrderDialog()->RefreshAllIssueLists();
    dialogs.LimitControl = [] { return false; };
    SetOrderEntryDialogs(&dialogs);
    // The trader fills the dialog and presses OK; without a connection the
    // sender refuses and the same dialog comes again, which is cancelled.
    TOrd_in *d = dialogs.OrderDialog();
    // EnterOrder returns only once the dialog is cancelled, so a 5 ms timer plays the trader
    // inside that wait.
    int shown = 0;
    QTimer poll;
    // The first visit fills the fields and presses OK. After the 'no connection' box the same
    // dialog comes back, and the second visit confirms the volume was kept and cancels.
    QObject::connect(&poll, &QTimer::timeout, d, [&] {
        if (!d->isVisible())
            return;
        if (shown == 0) {
            ++shown;
            EXPECT_EQ(d->TN1->currentIndex(), TOrd_in::pgSecurities);
            d->Vol->setText("4");
            d->Pr->setText("100");
            d->BBOk->click();
        } else if (shown == 1 && !boxes.isEmpty()) { // shown again after the refusal
            ++shown;
            EXPECT_EQ(d->Vol->text(), QStringLiteral("4"));
            d->BBCancel->click();
        }
    });
    poll.start(5);
    EnterOrder(BondId, false, 0, 'p');
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Подождите. Нет связи с сервером !")});
    EXPECT_EQ(OrderParams.Volume, 4);

    // A change shows only the sector's tab and no instrument choice.
    dialogs.PrepareChange(18, false);
    EXPECT_FALSE(dialogs.OrderDialog()->TN1->isTabVisible(TOrd_in::pgSecurities));
    EXPECT_TRUE(dialogs.OrderDialog()->TN1->isTabVisible(TOrd_in::pgCurrency));
    EXPECT_FALSE(dialogs.OrderDialog()->CBVal->isEnabled());
    dialogs.RestoreAfterChange();
    EXPECT_TRUE(dialogs.OrderDialog()->TN1->isTabVisible(TOrd_in::pgSecurities));
    // Unregisters so later tests cannot reach this dialogs object after it is destroyed.
    SetOrderEntryDialogs(nullptr);
}

TEST_F(OrderDialog, LimitsButtonNeedsAnAccount)
{
    QList<int32_t> shown;
    // Records each account the limits button asks to show. The second click, with no account
    // chosen, must add nothing, leaving only 41.
    dlg->ShowDepoLim = [&](int32_t account) { shown << account; };
    open(MkrId, 'c');
    dlg->ButtonLimDep->click();
    find<QComboBox>("CBKFKodAcc")->setCurrentIndex(-1);
    dlg->ButtonLimDep->click();
    EXPECT_EQ(shown, QList<int32_t>{41});
}

TEST_F(OrderDialog, RepoTabFillsFromTheContractLists)
{
    // Item 0 of the contract list is the dashed placeholder, present before any open.
    EXPECT_EQ(find<QComboBox>("CBrep")->itemText(0), QStringLiteral("------------"));
    // The record's price, amount and comment come back into the REPO fields, the price shown with
    // two decimals as 14.50.
    OrderParams.Price = 14.5;
    OrderParams.Amount = 10;
    OrderParams.Comment = "repo";
    open(RepoId, 'R');
    EXPECT_EQ(find<QTabWidget>("TN1")->currentIndex(), TOrd_in::pgRepo);
    EXPECT_EQ(find<QComboBox>("CBrep")->currentText(), QStringLiteral("RP26207_1D"));
    EXPECT_EQ(find("PrRep")->text(), QStringLiteral("14.50"));
    EXPECT_EQ(find("SumRep")->text(), QStringLiteral("10"));
    EXPECT_EQ(find("LengthRep")->text(), QStringLiteral("1"));
    EXPECT_EQ(find("ComRep")->text(), QStringLiteral("repo"));
    EXPECT_EQ(find<QComboBox>("CBissRep")->count(), 2);
    EXPECT_EQ(find<QComboBox>("CBissRep")->currentText(), QStringLiteral("SU26207RMFS"));
    EXPECT_EQ(find<QComboBox>("CBCliRep_portfolio")->currentText(), QStringLiteral("MC0001-R01"));
    EXPECT_EQ(find<QLabel>("DepoACC")->text(), QStringLiteral("Код Депонента в НРД: DEP-1001"));
    EXPECT_EQ(find<QLabel>("MoneyACC")->text(), QStringLiteral("Код Участника в ТС:  MC0001"));
    // The amount is shown in roubles at 1000 per unit, so 10 gives 10 000 and 25 gives 25 000.
    EXPECT_EQ(find<QLabel>("sum_in_rub")->text(), QStringLiteral("10 000 руб."));
    EXPECT_EQ(dlg->CurIssue(), int(ixRepo));
    find("SumRep")->clear();
    type(find("SumRep"), "25");
    EXPECT_EQ(find<QLabel>("sum_in_rub")->text(), QStringLiteral("25 000 руб."));

    // The information boxes.
    boxes.clear();
    dlg->infRepo->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Информация о контракте РЕПО:\r\n   Код контракта РЕПО: RP26207_1D\r\n")));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\r\n   Лот: 1000 рублей \r\n   дата 1 части РЕПО: 14.12.2026\r\n")));
    dlg->infObes->click();
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("Информация о выбранном обеспечении контракта:\r\n   Код обеспечения: SU26207RMFS")));
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("   Базовая цена: 98.5 %\r\n   Начальный дисконт: 10 %\r\n")));
    dlg->ifClCode->click();
    EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("Информация о клиенте:\r\n   Код клиента: MC0001-R01\r\n")));

    // ">>": the exchange's estimate for an estimated collateral only.
    QList<std::tuple<int64_t, int32_t, int32_t>> asked;
    // Records each request for the collateral estimate and answers with a fixed result.
    dlg->QuantRepoIss = [&](int64_t amount, int32_t contract, int32_t collateral) {
        asked << std::make_tuple(amount, contract, collateral);
        return std::optional<TOrd_in::TQuantRepo>(TOrd_in::TQuantRepo{"+ ", "SU26207RMFS ", 28, 10});
    };
    auto *estimate = find<QLabel>("LabelcalcQobes");
    dlg->ButtonShowObes->click();
    EXPECT_EQ(estimate->text(), QStringLiteral("расчетное кол-во обеспечения: Код ЦБ = SU26207RMFS / количество = 28\n / дисконт = 10"));
    // The estimate is asked for with amount 25, contract 501 and the bond as collateral.
    EXPECT_EQ(asked, (QList<std::tuple<int64_t, int32_t, int32_t>>{{25, 501, BondId}}));
    // The second collateral has no estimate. Changing to it resets the label, and the button then
    // reports the estimate impossible without making a request.
    find<QComboBox>("CBissRep")->setCurrentIndex(1); // not estimated
    dlg->CBissRepChange();
    EXPECT_EQ(estimate->text(), QStringLiteral("расчетное кол-во обеспечения:"));
    dlg->ButtonShowObes->click();
    EXPECT_EQ(estimate->text(), QStringLiteral("расчетное кол-во обеспечения: предварительный расчет кол-ва обеспечения НЕ возможен."));
    EXPECT_EQ(asked.size(), 1);
    // An amount beyond int32 leaves the label holding its prefix only.
    find("SumRep")->setText("2147483648");
    dlg->ButtonShowObes->click();
    EXPECT_EQ(estimate->text(), QStringLiteral("расчетное кол-во обеспечения: "));

    // Another contract: the lists are filled, nothing is selected.
    auto *contract = find<QComboBox>("CBrep");
    // Contract 2 has term 7 and a single collateral, and after a change of contract neither list
    // has a selection.
    contract->setCurrentIndex(2);
    dlg->CBrepChange();
    EXPECT_EQ(find("LengthRep")->text(), QStringLiteral("7"));
    EXPECT_EQ(find<QComboBox>("CBissRep")->count(), 1);
    EXPECT_EQ(find<QComboBox>("CBissRep")->currentIndex(), -1);
    EXPECT_EQ(find<QComboBox>("CBCliRep_portfolio")->currentIndex(), -1);
    dlg->done(QDialog::Rejected);

    // A change keeps the contract, collateral and pair fixed.
    ResetOrderRecord();
    // OpLetter 'M' opens a change with contract, collateral and pair locked; a fresh record opens
    // them enabled again.
    OrderParams.OpLetter = 'M';
    open(RepoId, 'R');
    for (const char *name : {"CBrep", "CBissRep", "CBCliRep_portfolio"})
        EXPECT_FALSE(find<QComboBox>(name)->isEnabled()) << name;
    dlg->done(QDialog::Rejected);
    ResetOrderRecord();
    open(RepoId, 'R');
    for (const char *name : {"CBrep", "CBissRep", "CBCliRep_portfolio"})
        EXPECT_TRUE(find<QComboBox>(name)->isEnabled()) << name;
    dlg->done(QDialog::Rejected);

    // Lists not loaded, or counts beyond the tables: only what they hold.
    dlg->SetRepoLists({}, 5, {}, 5);
    EXPECT_EQ(contract->count(), 1);
    EXPECT_EQ(find<QComboBox>("CBCliRep_portfolio")->count(), 0);
    dlg->SetRepoLists(m_contracts, 99, m_pairs, 99);
    EXPECT_EQ(contract->count(), 3);
    EXPECT_EQ(find<QComboBox>("CBCliRep_portfolio")->count(), 2);
}

TEST_F(OrderDialog, RepoChecksShowTheirMessagesAndWriteTheRecord)
{
    auto set = [this](const char *name, const char *text) { find(name)->setText(QString::fromUtf8(text)); };
    auto fill = [&] {
        set("SumRep", "10");
        set("PrRep", "14.5");
    };
    struct Case {
        std::function<void()> change;
        QStringList messages;
        const char *focus;
    };
    // Each row has one fault. Index 0 is the dashed placeholder, so choosing it counts as no
    // contract. Rates 11.99 and 19.01 fall just outside this contract's bounds. The term field is
    // read only, so no focus is checked for it.
    const Case cases[] = {
        {[&] { dlg->CBrep->setCurrentIndex(0); }, {"Контракт не определён !"}, "CBrep"},
        {[&] { set("SumRep", ""); }, {"Сумма РЕПО не определена !"}, "SumRep"},
        {[&] { set("SumRep", "2147483648"); }, {"Объем заявки слишком велик."}, "SumRep"},
        {[&] { set("LengthRep", ""); }, {"Срок РЕПО не определен !"}, nullptr}, // the term field is read only
        {[&] { set("PrRep", ""); }, {"Ставка не определена !"}, "PrRep"},
        {[&] { set("PrRep", "11.99"); }, {"Ошибка ввода ставки. Нарушен минимальный предел цены."}, "PrRep"},
        {[&] { set("PrRep", "19.01"); }, {"Ошибка ввода ставки. Нарушен максимальный предел цены."}, "PrRep"},
        // an unreadable rate reports both faults, one box after the other
        {[&] { set("PrRep", "."); },
         {"Ошибка ввода ставки", "Ошибка ввода ставки. Нарушен минимальный предел цены."},
         "PrRep"},
        {[&] { dlg->CBissRep->setCurrentIndex(-1); }, {"Обеспечение не определено!"}, "CBissRep"},
        {[&] { dlg->CBCliRep_portfolio->setCurrentIndex(-1); }, {"Код Клиента не определен !"}, "CBCliRep_portfolio"},
        {[&] { dlg->CBCliRep_portfolio->setCurrentIndex(1); },
         {"Выбранная клиринговая пара не совпадает по сектору с контрактом!"},
         "CBCliRep_portfolio"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messages.first().toStdString());
        ResetOrderRecord();
        open(RepoId, 'R');
        // The order fill then change matters: fill makes the form whole, so each change is the
        // only fault.
        fill();
        c.change();
        boxes.clear();
        ok();
        EXPECT_EQ(boxes, c.messages);
        if (c.focus) {
            EXPECT_EQ(focused(), QString::fromLatin1(c.focus));
        }
        EXPECT_TRUE(dlg->isVisible());
        dlg->done(QDialog::Rejected);
    }

    // The largest amount passes; the record of a borrowing.
    static const bool confirm = true;
    workstation::SetConfirmActionsSetting(&confirm);
    ResetOrderRecord();
    open(RepoId, 'R');
    set("SumRep", "2147483647");
    set("PrRep", "14.5");
    set("ComRep", "  РЕПО на ОФЗ  ");
    boxes.clear();
    ok();
    ASSERT_TRUE(closedWithOk()) << boxes.join('|').toStdString();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Добавить заявку ?")});
    EXPECT_EQ(OrderParams.IssueId, RepoId);
    EXPECT_EQ(OrderParams.TradeAccount, QStringLiteral("RP26207_1D"));
    EXPECT_EQ(OrderParams.Amount, 2147483647.0);
    EXPECT_EQ(OrderParams.Volume, 1);
    EXPECT_EQ(OrderParams.Price, 14.5);
    EXPECT_EQ(OrderParams.LinkedIssueId, BondId);
    EXPECT_EQ(OrderParams.ClientId, 11);
    EXPECT_EQ(OrderParams.MoneyAccountId, 21);
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("-1"));
    EXPECT_EQ(OrderParams.Side, 'B');
    EXPECT_EQ(OrderParams.Kind, 'R');
    EXPECT_EQ(OrderParams.Comment, QStringLiteral("РЕПО на ОФЗ"));

    // Lending needs no collateral; a change asks "Изменить заявку ?".
    ResetOrderRecord();
    // Side 'S' lends. With contract 1 and pair 0 chosen, no collateral is needed and LinkedIssueId
    // stays 0.
    OrderParams.Side = 'S';
    OrderParams.OpLetter = 'M';
    open(RepoId, 'R');
    dlg->CBrep->setCurrentIndex(1);
    dlg->CBrepChange();
    dlg->CBCliRep_portfolio->setCurrentIndex(0);
    fill();
    boxes.clear();
    ok();
    ASSERT_TRUE(closedWithOk()) << boxes.join('|').toStdString();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Изменить заявку ?")});
    EXPECT_EQ(OrderParams.Side, 'S');
    EXPECT_EQ(OrderParams.LinkedIssueId, 0);
}

TEST_F(OrderDialog, CurrencyGuaranteeAndPartnerLists)
{
    // The guarantee instrument fills GOCB with its own two guarantees, and OK with none selected
    // is refused.
    open(GoId, 's');
    auto *go = find<QComboBox>("GOCB");
    EXPECT_TRUE(go->isVisibleTo(dlg.get()));
    EXPECT_TRUE(find<QLabel>("golabel")->isVisibleTo(dlg.get()));
    ASSERT_EQ(go->count(), 2); // the instrument's own guarantees
    EXPECT_EQ(go->itemText(1), QStringLiteral("ДЕНЬГИ RUB"));
    find("VolVal")->setText("1");
    find("PrVal")->setText("75.5");
    go->setCurrentIndex(-1);
    ok();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Гарантийное обеспечение не определено !")});
    go->setCurrentIndex(1);
    ok();
    ASSERT_TRUE(closedWithOk()) << boxes.join('|').toStdString();
    // Guarantee item 1 writes money account 3, and reopening with that record selects the same
    // guarantee.
    EXPECT_EQ(OrderParams.MoneyAccountId, 3);
    // Reopened with that account, the same guarantee is selected.
    open(GoId, 's');
    EXPECT_EQ(go->currentText(), QStringLiteral("ДЕНЬГИ RUB"));
    dlg->done(QDialog::Rejected);

    // Another instrument hides the list.
    ResetOrderRecord();
    open(DollarId, 's');
    EXPECT_FALSE(go->isVisibleTo(dlg.get()));
    EXPECT_FALSE(find<QGroupBox>("GBPartner")->isVisibleTo(dlg.get()));
    EXPECT_FALSE(find<RadioGroup>("RGObVal")->isEnabled());
    dlg->done(QDialog::Rejected);

    // Type 1 off-system: the outside firms, the one named by the sub-code chosen.
    ResetOrderRecord();
    // The record's client code selects the outside firm whose code matches it, and RGObVal starts
    // on item 1. Choosing another firm then sets that firm's code.
    OrderParams.ClientCode = "MC0200700000";
    open(ClearingId, 'N');
    auto *obVal = find<RadioGroup>("RGObVal");
    EXPECT_TRUE(obVal->isEnabled());
    EXPECT_EQ(obVal->ItemIndex(), 1);
    EXPECT_TRUE(find<QGroupBox>("GBPartner")->isVisibleTo(dlg.get()));
    auto *partner = find<QComboBox>("CBPartner");
    auto *partnerCode = find<QComboBox>("CBPartnerKod");
    ASSERT_EQ(partner->count(), 2);
    EXPECT_EQ(partnerCode->currentText(), QStringLiteral("MC0200700000"));
    EXPECT_EQ(partner->currentText(), QStringLiteral("ООО Столичные"));
    partner->setCurrentIndex(0);
    dlg->CBPartnerChange(partner);
    EXPECT_EQ(partnerCode->currentText(), QStringLiteral("MC0100500000"));
    find("VolVal")->setText("2");
    find("PrVal")->setText("75.5");
    ok();
    ASSERT_TRUE(closedWithOk()) << boxes.join('|').toStdString();
    // The outside-firm order is kind 'N', with the partner's code as client code and order type '
    // '.
    EXPECT_EQ(OrderParams.Kind, 'N');
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("MC0100500000"));
    EXPECT_EQ(OrderParams.LimitLetter, 'l');
    EXPECT_EQ(OrderParams.OrderType, ' ');
    EXPECT_EQ(OrderParams.TradeAccount, QStringLiteral("306028400000"));

    // "Системная" clears the partners; the order goes as 'C'.
    ResetOrderRecord();
    open(ClearingId, 's');
    EXPECT_EQ(obVal->ItemIndex(), 0);
    EXPECT_FALSE(find<QGroupBox>("GBPartner")->isVisibleTo(dlg.get()));
    // Real mouse clicks toggle the partner group. Back on item 0 the partner list is cleared, and
    // the order goes as kind 'C' with '@'.
    QTest::mouseClick(obVal->Button(1), Qt::LeftButton);
    EXPECT_TRUE(find<QGroupBox>("GBPartner")->isVisibleTo(dlg.get()));
    QTest::mouseClick(obVal->Button(0), Qt::LeftButton);
    EXPECT_FALSE(find<QGroupBox>("GBPartner")->isVisibleTo(dlg.get()));
    EXPECT_EQ(partner->count(), 0);
    find("VolVal")->setText("2");
    find("PrVal")->setText("75.5");
    ok();
    ASSERT_TRUE(closedWithOk()) << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'C');
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("@"));
}

TEST_F(OrderDialog, Screenshot)
{
    // Without the variable the test is skipped, so ordinary runs write no files.
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    // A fixed estimate lets the REPO picture show a filled collateral line.
    dlg->QuantRepoIss = [](int64_t, int32_t, int32_t) {
        return std::optional<TOrd_in::TQuantRepo>(TOrd_in::TQuantRepo{"+", "SU26207RMFS", 1125, 10});
    };
    struct Shot {
        int32_t id;
        char kind;
        const char *file;
        std::function<void()> fill;
    };
    const Shot shots[] = {
        {BondId, 'p', "order_securities.png", [&] { type(find("Vol"), "10"); type(find("Pr"), "100.5"); }},
        {RepoId, 'R', "order_repo.png",
         [&] {
             type(find("SumRep"), "1000");
             type(find("PrRep"), "14.5");
             dlg->ButtonShowObes->click();
         }},
        {GoId, 's', "order_currency_guarantee.png", [&] { type(find("VolVal"), "10"); type(find("PrVal"), "75.5"); }},
        {ClearingId, 'N', "order_currency_partner.png",
         [&] { type(find("VolVal"), "10"); type(find("PrVal"), "75.5"); }},
        {OtcId, 'z', "order_offsystem.png", [&] { type(find("Edit_Vol"), "10"); type(find("Edit_price"), "100.5"); }},
        {FutId, 'g', "order_futures.png", [&] { type(find("VolFut"), "10"); type(find("PrFut"), "100500"); }},
        {MkrId, 'c', "order_mkr.png", [&] { type(find("_KFSumma"), "1000000"); type(find("KFPrice"), "12.5"); }},
    };
    for (const Shot &s : shots) {
        ResetOrderRecord();
        open(s.id, s.kind);
        s.fill();
        // processEvents lets pending layout and repaints finish before grab draws the dialog.
        QApplication::processEvents();
        EXPECT_TRUE(dlg->grab().save(out + "/" + s.file));
        dlg->done(QDialog::Rejected);
    }
}

// Pictures of the order dialog's two date pickers with the calendar F4 opens
// over them: the hedge date of a futures order and the off-system date. Kept
// only when TARVO_SCREENSHOT_DIR names a folder.
TEST_F(OrderDialog, DatePickersScreenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    // the dialog with the calendar drawn where it stands on the screen
    const auto shoot = [&](QDateEdit *picker, const QString &file) {
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, Qt::Key_F4);
        // The calendar opens in its own top-level window, reached through calendarWidget's window.
        // ASSERT ends the lambda if that window is missing or hidden.
        QWidget *popup = picker->calendarWidget() ? picker->calendarWidget()->window() : nullptr;
        ASSERT_TRUE(popup && popup != dlg.get() && popup->isVisible()) << file.toStdString();
        // qWait gives the popup time to settle before its position is read.
        QTest::qWait(100);
        // Places both pictures in the dialog's coordinates, using the popup's global origin minus
        // the dialog's. The canvas unites both rectangles and stays dark gray where neither
        // covers.
        const QPoint origin = dlg->mapToGlobal(QPoint(0, 0));
        const QRect at(popup->mapToGlobal(QPoint(0, 0)) - origin, popup->size());
        const QRect all = dlg->rect().united(at);
        QImage image(all.size(), QImage::Format_ARGB32);
        image.fill(Qt::darkGray);
        QPainter p(&image);
        p.drawPixmap(-all.topLeft(), dlg->grab());
        p.drawPixmap(at.topLeft() - all.topLeft(), popup->grab());
        p.end();
        EXPECT_TRUE(image.save(out + "/" + file));
        popup->close();
    };
    open(FutId, 'g');
    type(find("VolFut"), "1");
    type(find("PrFut"), "100000");
    find<RadioGroup>("RGHed")->SetItemIndex(0);
    dlg->RGHedClick();
    shoot(find<QDateEdit>("EditSrokFut"), QStringLiteral("order_hedge_date_calendar.png"));
    dlg->done(QDialog::Rejected);

    ResetOrderRecord();
    open(OtcId, 'z');
    type(find("Edit_Vol"), "2");
    type(find("Edit_price"), "92.15");
    shoot(find<QDateEdit>("Edit_Srok"), QStringLiteral("order_offsystem_date_calendar.png"));
    // a digit of the day taken away at the caret, then the keyboard moved on:
    // the day written out with its zero, the month and the year untouched
    auto *picker = find<QDateEdit>("Edit_Srok");
    picker->setFocus(Qt::TabFocusReason);
    // Home then Delete remove a digit of the day at the caret, and Tab then moves the keyboard on,
    // each state saved as its own picture.
    QTest::keyClick(picker, Qt::Key_Home);
    QTest::keyClick(picker, Qt::Key_Delete);
    EXPECT_TRUE(dlg->grab().save(out + "/order_offsystem_date_edited.png"));
    QTest::keyClick(picker, Qt::Key_Tab);
    EXPECT_TRUE(dlg->grab().save(out + "/order_offsystem_date_moved_on.png"));
    dlg->done(QDialog::Rejected);
}
