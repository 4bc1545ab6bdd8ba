/*
 * Checks the per-tab order checks without widgets. Each form struct carries what one tab of the
 * dialog holds. CheckSecurities, CheckRepo, CheckCurrency, CheckOffSystem, CheckFutures and
 * CheckMkr turn it into an EntryCheck and, when it passes, fill a TOrderParams. An EntryCheck
 * gives Ok, the warnings in the order they would be shown, and the object name of the field to
 * focus. Every check but CheckMkr takes a confirmation callback, which Answer answers and records,
 * so the tests see both the question asked and the effect of a refusal.
 */
#include "orders/order_checks.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orders;
using workstation::TIssueRec;
using workstation::TOrderParams;

namespace {

// Builds an instrument from a zeroed row with 2 decimals and all three own limits at -1, so no own
// limit applies until a test sets one.
TIssueRec issue(int32_t id, const char *regime, char mode = 't', int32_t type = 0)
{
    TIssueRec is = workstation::zeroRow<TIssueRec>();
    is.IssueId = id;
    is.Decimals = 2;
    is.Regime.setBytes(regime);
    is.Mode = mode;
    is.IssueType = type;
    is.OwnMaxVolume = -1;
    is.OwnMinPrice = -1;
    is.OwnMaxPrice = -1;
    return is;
}

// Answers the confirmation and remembers the question.
struct Answer {
    bool yes = true;
    QStringList asked;
    // The returned callback captures this, so the Answer must outlive every check that calls it.
    Confirm fn()
    {
        return [this](const QString &q) {
            asked << q;
            return yes;
        };
    }
};

struct Expect {
    bool ok;
    QString warning; // the first, empty for none
    QString focus;
};

// Compares only the first warning. Tests that need several warnings compare Warnings whole
// instead.
void expectCheck(const EntryCheck &c, const Expect &e, const char *what)
{
    EXPECT_EQ(c.Ok, e.ok) << what;
    EXPECT_EQ(c.Warnings.value(0), e.warning) << what;
    EXPECT_EQ(c.Focus, e.focus) << what;
}

} // namespace

TEST(OrderChecks, SecuritiesFaultsPointAtTheirFieldInTheDialogsOrder)
{
    const TIssueRec bond = issue(7, "t");
    TIssueRec limited = bond;
    limited.OwnMaxVolume = 5;
    // This is the whole securities form every case starts from: volume 10, price 99.555, and
    // deponent D001 with id 3 shown. It is copied afresh for each case, so changes never stack.
    SecuritiesForm good;
    good.Issue = &bond;
    good.Volume = "10";
    good.Price = "99.555";
    good.ClientShown = true;
    good.ClientText = "D001";
    good.ClientId = 3;
    struct Case {
        const char *what;
        std::function<void(SecuritiesForm &)> change;
        Expect expect;
    };
    // Each row changes one thing in the whole form and expects its warning and the object name of
    // the field that takes the focus. A missing trade right in the sector has no field, so its
    // focus is empty.
    const Case cases[] = {
        {"no instrument", [](SecuritiesForm &f) { f.Issue = nullptr; }, {false, "ЦБ не определена !", "CBIs"}},
        {"no instrument of the auction list",
         [](SecuritiesForm &f) {
             f.Issue = nullptr;
             f.AuctionList = true;
         },
         {false, "ЦБ не определена !", "CBIsAuk"}},
        {"no volume", [](SecuritiesForm &f) { f.Volume = "  "; }, {false, "Объем не определен !", "Vol"}},
        {"a volume beyond 32 bits", [](SecuritiesForm &f) { f.Volume = "3000000000"; }, {false, "Объем заявки слишком велик.", "Vol"}},
        {"no price", [](SecuritiesForm &f) { f.Price = ""; }, {false, "Цена не определена !", "Pr"}},
        {"a price that is no number", [](SecuritiesForm &f) { f.Price = "1x"; }, {false, "Ошибка ввода цены", "Pr"}},
        {"volume 0", [](SecuritiesForm &f) { f.Volume = "0"; }, {false, "Объем должен быть больше 0 !", "Vol"}},
        {"over the own volume limit",
         [&](SecuritiesForm &f) {
             // The lambda captures by reference, so it reaches limited, a local of the test. The
             // own volume limit 5 is under the volume 10, and LimitControl turns that check on.
             f.Issue = &limited;
             f.LimitControl = true;
         },
         {false, "Нарушен установленный Вами предел !", "Vol"}},
        {"no deponent", [](SecuritiesForm &f) { f.ClientText.clear(); }, {false, "Депонент не определен !", "CBCli"}},
        {"no money account", [](SecuritiesForm &f) { f.AccountShown = true; }, {false, "Счёт не определен !", "CBKodAcc"}},
        {"no right in the sector", [](SecuritiesForm &f) { f.TradeAllowed = false; }, {false, "Постановка заявки по данному инструменту невозможна.", ""}},
        {"an auction order by sum without a sum",
         [](SecuritiesForm &f) {
             f.Auction = f.AuctionBySum = true;
             // The instrument is static so the pointer stored in the form still points at a living
             // object after the lambda returns.
             static const TIssueRec auction = issue(8, "a");
             f.Issue = &auction;
         },
         {false, "Сумма не определена !", "Sum"}},
        {"whole", [](SecuritiesForm &) {}, {true, "", ""}},
    };
    for (const Case &c : cases) {
        SecuritiesForm f = good;
        c.change(f);
        TOrderParams p;
        Answer a;
        expectCheck(CheckSecurities(f, p, a.fn()), c.expect, c.what);
    }

    // what a whole order writes: the price at the instrument's decimals, the
    // deponent's code as the trade account, the texts at their lengths
    SecuritiesForm f = good;
    f.Sale = true;
    f.Comment = "комментарий длиннее двадцати знаков";
    f.SubCode = "SUBCODE-LONGER";
    TOrderParams p;
    Answer a;
    // ASSERT stops the test here if the check fails, since every field compared after it depends
    // on a passed check.
    ASSERT_TRUE(CheckSecurities(f, p, a.fn()).Ok);
    EXPECT_EQ(a.asked, QStringList{"Добавить заявку ?"});
    EXPECT_EQ(p.IssueId, 7);
    EXPECT_EQ(p.Volume, 10);
    EXPECT_DOUBLE_EQ(p.Price, 99.56);
    EXPECT_EQ(p.Side, 'S');
    EXPECT_EQ(p.Kind, 'p');
    EXPECT_EQ(p.ClientId, 3);
    EXPECT_EQ(p.TradeAccount, "D001");
    EXPECT_EQ(p.Comment.size(), 20);
    EXPECT_EQ(p.ClientCode, "SUBCODE-LONG");

    // not confirmed: the dialog stays, nothing is shown
    a.yes = false;
    // A refused confirmation gives Ok false with no warnings, so the caller keeps the dialog open
    // without a message box.
    const EntryCheck no = CheckSecurities(good, p, a.fn());
    EXPECT_FALSE(no.Ok);
    EXPECT_TRUE(no.Warnings.isEmpty());
}

TEST(OrderChecks, RepoReportsEveryFaultOfTheAmountAndTheRateTogether)
{
    // In contract 55, Float31[1] and Float31[2] are the rate bounds 5 and 20. Int43 equals the
    // pair's SectorKey 2, and ListText comes back as the trade account.
    workstation::TRepoContract c;
    c.Int30 = 55;
    c.ListText = "REPO-1W";
    c.Float31[1] = 5;  // min rate
    c.Float31[2] = 20; // max rate
    c.Int43 = 2;
    workstation::TRepoPair pair;
    pair.Int0 = 9;
    pair.Int1 = 4;
    pair.SectorKey = 2;
    workstation::TRepoSubRecord collateral;
    collateral.Int13 = 77;
    RepoForm good;
    good.Contract = &c;
    good.Amount = "1000000";
    good.Term = "7";
    good.Rate = "10";
    good.Borrow = true;
    good.Collateral = &collateral;
    good.Pair = &pair;
    good.PairText = "P1";
    good.Comment = "  repo  ";

    // An unreadable rate '30x' yields two warnings in order, the input error and then the
    // minimum-bound fault, with the focus on the rate field.
    RepoForm f = good;
    f.Rate = "30x";
    TOrderParams p;
    Answer a;
    EntryCheck r = CheckRepo(f, p, a.fn());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Warnings, (QStringList{"Ошибка ввода ставки", "Ошибка ввода ставки. Нарушен минимальный предел цены."}));
    EXPECT_EQ(r.Focus, "PrRep");
    f = good;
    // 3000000000 is beyond int32, so the amount is refused as too large and the amount field takes
    // the focus.
    f.Amount = "3000000000";
    r = CheckRepo(f, p, a.fn());
    EXPECT_EQ(r.Warnings, QStringList{"Объем заявки слишком велик."});
    EXPECT_EQ(r.Focus, "SumRep");
    workstation::TRepoPair otherSector = pair;
    // Only the pair's SectorKey differs from the whole form, and that alone refuses the order.
    otherSector.SectorKey = 3;
    f = good;
    f.Pair = &otherSector;
    r = CheckRepo(f, p, a.fn());
    EXPECT_EQ(r.Warnings, QStringList{"Выбранная клиринговая пара не совпадает по сектору с контрактом!"});

    // A fresh record with OpLetter 'M' turns the question into 'Изменить заявку ?' while the form
    // stays the same.
    p = TOrderParams();
    p.OpLetter = 'M';
    ASSERT_TRUE(CheckRepo(good, p, a.fn()).Ok);
    EXPECT_EQ(a.asked.last(), "Изменить заявку ?");
    // The record maps the form. Contract 55 becomes the issue, term 7 the volume, and rate 10 the
    // price. The collateral's Int13 77 becomes the linked issue, the pair's Int0 and Int1 become
    // client and money account, Borrow becomes side 'B', and the comment is trimmed.
    EXPECT_EQ(p.IssueId, 55);
    EXPECT_EQ(p.TradeAccount, "REPO-1W");
    EXPECT_EQ(p.Volume, 7);
    EXPECT_EQ(p.Price, 10);
    EXPECT_EQ(p.LinkedIssueId, 77);
    EXPECT_EQ(p.ClientId, 9);
    EXPECT_EQ(p.MoneyAccountId, 4);
    EXPECT_EQ(p.ClientCode, "-1");
    EXPECT_EQ(p.Side, 'B');
    EXPECT_EQ(p.Kind, 'R');
    EXPECT_EQ(p.Comment, "repo");
}

TEST(OrderChecks, CurrencyOffSystemFuturesAndMkrTabs)
{
    // currency: a type-1 instrument takes the market's first money account
    TIssueRec usd = issue(30, "t", 'C', 1);
    usd.Code.setBytes("USD000UTSTOM");
    CurrencyForm cur;
    cur.Issue = &usd;
    cur.Volume = "5";
    cur.Price = "92.5";
    cur.FirstMoneyAccount = "30601810000000000001";
    cur.Comment = "x";
    TOrderParams p;
    Answer a;
    // A type-1 instrument takes the first 12 characters of FirstMoneyAccount as trade account,
    // with '@' as client code and limit letter 'l'.
    ASSERT_TRUE(CheckCurrency(cur, p, a.fn()).Ok);
    EXPECT_EQ(p.Kind, 'C');
    EXPECT_EQ(p.TradeAccount, "306018100000");
    EXPECT_EQ(p.ClientCode, "@");
    EXPECT_EQ(p.LimitLetter, 'l');
    CurrencyForm keyword = cur;
    TIssueRec swap = usd;
    // Mode 'c' needs a key word in the comment; with the comment empty the check refuses and
    // focuses ComVal.
    swap.Mode = 'c';
    keyword.Issue = &swap;
    keyword.Comment.clear();
    expectCheck(CheckCurrency(keyword, p, a.fn()),
                {false, "Не указан ключевое слово в поле \"Контрагент\"!", "ComVal"}, "no keyword");
    CurrencyForm cheap = cur;
    // 0.001 is under the 0.009 floor named in the warning, so the price field takes the focus.
    cheap.Price = "0.001";
    expectCheck(CheckCurrency(cheap, p, a.fn()), {false, "Цена должна быть больше 0.009 !", "PrVal"}, "price");

    // off-system: the condition of the instrument's key wins over the list's id
    const TIssueRec off = issue(40, "t", 'z');
    OffSystemForm o;
    o.Issue = &off;
    o.Volume = "1";
    o.Price = "100";
    o.Conditions = "T0";
    // The record takes MatchedConditionId 12, not ConditionsData 99, and the term date is written
    // as dd.MM.yyyy.
    o.MatchedConditionId = 12;
    o.ConditionsIndex = 0;
    o.ConditionsData = 99;
    o.Term = QDate(2026, 12, 20);
    p = TOrderParams();
    ASSERT_TRUE(CheckOffSystem(o, p, a.fn()).Ok);
    EXPECT_EQ(p.ConditionId, 12);
    EXPECT_EQ(p.ValidDate, "20.12.2026");
    EXPECT_EQ(p.Kind, 'z');
    o.Conditions.clear();
    expectCheck(CheckOffSystem(o, p, a.fn()), {false, "Условия расчётов должны быть определены !", "CBCC_Vneb"},
                "no conditions");

    // futures: a hedge date within a week of the session or past the
    // contract's last day is refused
    TIssueRec fut = issue(50, "t", 'g');
    fut.LastTradeDate.setBytes("31.12.2026");
    FuturesForm ff;
    ff.Issue = &fut;
    ff.Volume = "2";
    ff.ClientText = "C1";
    ff.ClientId = 6;
    ff.Hedge = true;
    ff.SessionDate = QDate(2026, 12, 1);
    // The session is 1 December. The 5th is within a week and refused, 2 January is past
    // LastTradeDate 31.12.2026 and refused, and the 9th passes. The passing date comes last, so p
    // holds its record after the loop.
    for (const auto &[date, ok] : {std::pair{QDate(2026, 12, 5), false}, std::pair{QDate(2027, 1, 2), false},
                                   std::pair{QDate(2026, 12, 9), true}}) {
        ff.HedgeDate = date;
        p = TOrderParams();
        const EntryCheck r = CheckFutures(ff, p, a.fn());
        EXPECT_EQ(r.Ok, ok) << date.toString().toStdString();
        if (!ok) {
            EXPECT_EQ(r.Warnings, QStringList{"Дата хеджирования не соответствует параметрам контракта."});
        }
    }
    // A hedge writes OpLetter 'h' and the hedge date as client code. With no price in the form,
    // the price is 0 and the limit letter is 'm'.
    EXPECT_EQ(p.OpLetter, 'h');
    EXPECT_EQ(p.ClientCode, "09.12.2026");
    EXPECT_EQ(p.LimitLetter, 'm');
    EXPECT_EQ(p.Price, 0);

    // МКР: the on-demand rate is the price of a 'V' credit and the second
    // price of a 'K' credit
    TIssueRec mkr = issue(60, "t");
    MkrForm m;
    m.Issue = &mkr;
    m.Sum = "1000";
    m.TermRate = "7.5";
    m.DemandRate = "3.25";
    m.AccountText = "A1";
    m.MoneyAccountId = 8;
    // The form holds a pointer to mkr, so changing CreditType here changes what each later
    // CheckMkr sees without rebuilding the form.
    mkr.CreditType = 'K';
    p = TOrderParams();
    ASSERT_TRUE(CheckMkr(m, p).Ok);
    EXPECT_EQ(p.Price, 7.5);
    EXPECT_EQ(p.Price2, 3.25);
    // 'V' puts the on-demand rate 3.25 in Price. Clearing that rate then makes the check refuse
    // with the focus on KFStav.
    mkr.CreditType = 'V';
    p = TOrderParams();
    ASSERT_TRUE(CheckMkr(m, p).Ok);
    EXPECT_EQ(p.Price, 3.25);
    EXPECT_EQ(p.MoneyAccountId, 8);
    m.DemandRate.clear();
    expectCheck(CheckMkr(m, p), {false, "Процентная ставка до востребования не определена !", "KFStav"}, "no rate");
}
