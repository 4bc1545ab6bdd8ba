// The rules of the offer and swap dialogs and of the negotiated windows,
// from tables.
#include "orders/negotiated/negotiated_rules.h"

#include "workstation/TradeTables.h"

#include <gtest/gtest.h>

using namespace orders::negotiated;
using workstation::TOffertRec;
using workstation::TOrderParams;
using workstation::TOrderRec;
using workstation::zeroRow;

// Table-driven check of OfferRecalc across settlement keys 1, 5 and 18. Each row fixes the inputs
// and the exact texts expected back, so a change to rounding, digit grouping or the commission's
// direction shows up as a string mismatch.
TEST(OfferDialogRules, RecalcBySettlementKey)
{
    struct Case {
        // key is the settlement key, and sale decides the commission's direction. sum, quan and
        // usd are the expected SumText, QuanText and UsdText; an empty string means the field is
        // expected blank.
        const char *name;
        int key;
        bool sale;
        const char *price, *volume;
        double lot, face, accrued, multiplier, rate;
        bool rights;
        const char *sum, *quan, *usd;
    };
    // Worked rows: for key 5 sale, 3 lots of 10 give quantity 30, and 100 × 30 × 2 less 0.1% is 5
    // 994.00. Its dollar text 2.5000 equals 100 × 2 / 80, and it is empty when the rate is 0. For
    // key 18 purchase, 2 × 30 plus 0.1% is 60.0600, with four decimals. Key 1 expects 10 040.00
    // and 10 060.00, which lie 10 either side of 10 050.
    const Case cases[] = {
        {"key 1 sale", 1, true, "100", "10", 1, 1000, 5, 0, 0, true, "10 040.00", "", ""},
        {"key 1 purchase", 1, false, "100", "10", 1, 1000, 5, 0, 0, true, "10 060.00", "", ""},
        {"key 5 sale with a rate", 5, true, "100", "3", 10, 0, 0, 2, 80, true, "5 994.00", "30", "2.5000"},
        {"key 5 without a rate", 5, true, "100", "3", 10, 0, 0, 2, 0, true, "5 994.00", "30", ""},
        {"key 18 with rights", 18, false, "2", "3", 10, 0, 0, 0, 0, true, "60.0600", "30", ""},
        {"key 18 without rights keeps the amount", 18, false, "2", "3", 10, 0, 0, 0, 0, false, "old", "30", ""},
        {"key 5 without price", 5, true, "", "3", 10, 0, 0, 2, 80, true, "", "30", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OfferCalcIn in;
        in.SettleKey = c.key;
        in.Sale = c.sale;
        in.Price = c.price;
        in.Volume = c.volume;
        in.Lot = c.lot;
        in.Face = c.face;
        in.Accrued = c.accrued;
        in.Multiplier = c.multiplier;
        in.DollarRate = c.rate;
        // Both commission rates are fixed at 0.1, so between the two key 1 rows only the sale flag
        // decides whether the commission lowers or raises the amount.
        in.BuyCom = 0.1;
        in.SellCom = 0.1;
        in.RightsRow = c.rights;
        // SumText is seeded with "old" so the row without rights can prove the amount is left
        // untouched rather than cleared or recomputed.
        in.SumText = "old";
        const OfferCalcOut out = OfferRecalc(in);
        EXPECT_FALSE(out.ConversionError);
        EXPECT_EQ(out.SumText, QString::fromUtf8(c.sum));
        EXPECT_EQ(out.QuanText, QString::fromUtf8(c.quan));
        EXPECT_EQ(out.UsdText, QString::fromUtf8(c.usd));
        // The dollar field is expected to be visible for key 5 alone, even when its text is empty.
        EXPECT_EQ(out.UsdVisible, c.key == 5);
    }
    // a second point makes the price unreadable: the calculation stops
    OfferCalcIn bad;
    // A price with two points cannot be parsed. ConversionError must be set, and the incoming
    // SumText must come back unchanged.
    bad.SettleKey = 1;
    bad.Price = "1.2.3";
    bad.Volume = "5";
    bad.SumText = "kept";
    const OfferCalcOut out = OfferRecalc(bad);
    EXPECT_TRUE(out.ConversionError);
    EXPECT_EQ(out.SumText, "kept");
    // the text that could not be read is the one named, the volume's or the
    // price's, whichever the calculation met first
    const struct {
        int key;
        const char *volume, *price, *unreadable;
    } unread[] = {
        {1, "1 000", "162.5", "1 000"},
        {5, "1 000", "162.5", "1 000"},
        {18, "1 000", "162.5", "1 000"},
        {1, "5", "1..5", "1..5"},
        {5, "5", "1..5", "1..5"},
        {18, "5", "1..5", "1..5"},
        {5, "1 000", "", "1 000"},
        {5, "", "1..5", "1..5"},
        {18, "1 000", "", "1 000"},
    };
    // Each row pairs a volume and a price with the text expected in Unreadable. "1 000" is
    // unreadable because of its space, and it is named ahead of a good price. When one field is
    // empty, the other, unreadable field is named, for keys 5 and 18 alike.
    for (const auto &u : unread) {
        SCOPED_TRACE(std::to_string(u.key) + ": " + u.volume + " / " + u.price);
        OfferCalcIn in;
        in.SettleKey = u.key;
        in.Volume = QString::fromUtf8(u.volume);
        in.Price = QString::fromUtf8(u.price);
        // Besides the two texts and the key, only the lot is set; every other input keeps its
        // OfferCalcIn default.
        in.Lot = 10;
        const OfferCalcOut o = OfferRecalc(in);
        EXPECT_TRUE(o.ConversionError);
        EXPECT_EQ(o.Unreadable.toStdString(), u.unreadable);
    }
}

// CheckOffer validates the offer form in a fixed order. It reports the first failure as a message
// plus the name of the control to focus. Each case spoils one field of an otherwise passing form;
// the last case spoils two to show which check runs first.
TEST(OfferDialogRules, ChecksInTheirOrder)
{
    // The baseline form passes every check. Each case works on a copy, so faults never pile up
    // between rows.
    OfferForm good;
    good.Mode = 1;
    good.IssueText = "OTC_GAZP";
    good.IssueIdx = 20;
    good.IssueId = 1021;
    good.Volume = "5";
    good.Price = "150";
    good.Sale = true;
    good.Party = "ДРУГОЙ УЧАСТНИК";
    good.PartyId = 2;
    good.Condition = "T0";
    good.ConditionId = 1;
    // The comment is longer than twenty characters so the cut applied to the written record can be
    // checked further down.
    good.Comment = "a comment longer than twenty";
    good.Date = "15.12.2026";
    good.Irrevocable = true;
    good.Time = "12:34:00";
    struct Case {
        const char *name;
        std::function<void(OfferForm &)> spoil;
        const char *text, *focus;
    };
    // Price 0.009 fails while 0.01 later passes, so the lower bound lies between them. "1 000" is
    // rejected as a number because of its space. The last row clears both volume and party and
    // expects the volume message, which comes earlier in the check order.
    const Case cases[] = {
        {"no instrument", [](OfferForm &f) { f.IssueText.clear(); }, "Инструмент не определен !", "CBis"},
        {"unknown instrument", [](OfferForm &f) { f.IssueIdx = -1; },
         "Произошла внутренняя ошибка(2) ! Перезапустите программу !", "CBis"},
        {"no volume", [](OfferForm &f) { f.Volume.clear(); }, "Объем не определен !", "Vol"},
        {"no price", [](OfferForm &f) { f.Price.clear(); }, "Цена не определена !", "pr"},
        {"two points", [](OfferForm &f) { f.Price = "1.2.3"; }, "Ошибка ввода цены", "pr"},
        {"a volume that is no number", [](OfferForm &f) { f.Volume = "1 000"; }, "\"1 000\" не является числом", "Vol"},
        {"volume 0", [](OfferForm &f) { f.Volume = "0"; }, "Объем должен быть больше 0 !", "Vol"},
        {"price 0.009", [](OfferForm &f) { f.Price = "0.009"; }, "Цена должна быть больше 0.009 !", "pr"},
        {"no party", [](OfferForm &f) { f.Party.clear(); }, "Контрагент не определен !", "CBag"},
        {"no condition", [](OfferForm &f) { f.Condition.clear(); }, "Условия расчётов должны быть определены !",
         "CBCC"},
        // an earlier step wins over a later one
        {"no volume and no party", [](OfferForm &f) { f.Volume.clear(); f.Party.clear(); }, "Объем не определен !",
         "Vol"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OfferForm f = good;
        c.spoil(f);
        TOrderParams p;
        const OfferCheck r = CheckOffer(f, p, {});
        ASSERT_TRUE(r.fault.has_value());
        EXPECT_EQ(r.fault->Text, QString::fromUtf8(c.text));
        EXPECT_EQ(r.fault->Focus, QString::fromUtf8(c.focus));
    }
    // 0.01 passes; the record is written as the exchange takes it
    OfferForm f = good;
    f.Price = "0.01";
    TOrderParams p;
    int asked = 0;
    // The callback counts its calls and always agrees. asked must end at 1, so a passing form asks
    // for confirmation exactly once.
    const OfferCheck ok = CheckOffer(f, p, [&] { return ++asked > 0; });
    EXPECT_FALSE(ok.fault.has_value());
    EXPECT_EQ(asked, 1);
    // In Mode 1 a sale becomes side 'S'. The offer's kind and order type are both 'z', and the
    // amount is 0.
    EXPECT_EQ(p.Side, 'S');
    EXPECT_EQ(p.Kind, 'z');
    EXPECT_EQ(p.OrderType, 'z');
    EXPECT_EQ(p.Amount, 0);
    EXPECT_EQ(p.PartnerId, 2);
    // Twenty characters are kept, giving "a comment longer tha". Because the form is irrevocable,
    // ValidTime is written without its seconds: 12:34:00 becomes 12:34.
    EXPECT_EQ(p.Comment, "a comment longer tha");
    EXPECT_EQ(p.ValidTime, "12:34");
    EXPECT_EQ(p.ValidDate, "15.12.2026");
    // the confirmation refused: no message, the dialog stays
    const OfferCheck no = CheckOffer(good, p, [] { return false; });
    // A confirmation that answers false yields cancelled with no fault. The caller can then keep
    // the dialog open without showing a message.
    EXPECT_TRUE(no.cancelled);
    EXPECT_FALSE(no.fault.has_value());
    // viewing an offer: the user takes the other side; a revocable one has no time
    f = good;
    // Mode 2 answers someone else's offer, so a sale offer is taken as 'B' and a purchase as 'S'.
    // p still holds 12:34 from the earlier call, so the empty ValidTime of this revocable offer
    // shows that the field is rewritten, not left as it was.
    f.Mode = 2;
    f.Irrevocable = false;
    ASSERT_FALSE(CheckOffer(f, p, {}).fault.has_value());
    EXPECT_EQ(p.Side, 'B');
    EXPECT_TRUE(p.ValidTime.isEmpty());
    f.Sale = false;
    ASSERT_FALSE(CheckOffer(f, p, {}).fault.has_value());
    EXPECT_EQ(p.Side, 'S');
}

// OfferStatusOf labels a row from the viewer's side and names the counterparty. OfferMenuOf then
// decides which menu items are enabled from that label, the acceptance text and the addressee.
TEST(OffersWindowRules, StatusPartyAndMenu)
{
    const int32_t me = 1;
    struct Case {
        int32_t addressee, owner;
        char state;
        const char *status;
        int32_t party;
    };
    // The viewer is participant 1. Addressee 0 marks a plain order with no party, and a refusal
    // names the owner as party. An expired row owned by the viewer names the owner, 1, rather than
    // the addressee. An open row the viewer owns is outgoing, naming the addressee; one addressed
    // to the viewer is incoming, naming the owner.
    const Case cases[] = {
        {0, 1, 'N', "Заявка", 0},
        {1, 2, 'J', "Отказ", 2},
        {2, 1, 'R', "Срок истек", 1},
        {2, 1, 'N', "Исх.Оферта", 2},
        {1, 2, 'N', "Вх.Оферта", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        TOffertRec r = zeroRow<TOffertRec>();
        r.AddresseeId = c.addressee;
        r.OwnerId = c.owner;
        r.State = c.state;
        const OfferStatus s = OfferStatusOf(r, me);
        EXPECT_EQ(s.Status, QString::fromUtf8(c.status));
        EXPECT_EQ(s.PartyId, c.party);
    }
    struct MenuCase {
        const char *name;
        bool selected;
        const char *status, *accept;
        int32_t addressee;
        bool change, del, view;
    };
    // Add and AddOffer are expected to be on in every row, and Change only for a plain order. An
    // outgoing offer with a time as its acceptance text cannot be deleted, while "Отзывная" marks
    // a revocable one that can. View is on for incoming and outgoing offers, except a timed
    // outgoing offer addressed to someone else.
    const MenuCase menus[] = {
        {"none", false, "", "", 0, false, false, false},
        {"plain order", true, "Заявка", "", 0, true, true, false},
        {"refused", true, "Отказ", "", 2, false, true, false},
        {"incoming", true, "Вх.Оферта", "12:00", 1, false, true, true},
        {"outgoing revocable", true, "Исх.Оферта", "Отзывная", 2, false, true, true},
        {"outgoing timed, addressed to me", true, "Исх.Оферта", "12:00", 1, false, false, true},
        {"outgoing timed, other addressee", true, "Исх.Оферта", "12:00", 2, false, false, false},
    };
    for (const MenuCase &c : menus) {
        SCOPED_TRACE(c.name);
        const OfferMenu m = OfferMenuOf(c.selected, QString::fromUtf8(c.status), QString::fromUtf8(c.accept),
                                        c.addressee, me);
        EXPECT_TRUE(m.Add);
        EXPECT_TRUE(m.AddOffer);
        EXPECT_EQ(m.Change, c.change);
        EXPECT_EQ(m.Delete, c.del);
        EXPECT_EQ(m.View, c.view);
    }
}

// SwapCalcAllParams derives the sale sum, buy volume and buy sum from a sale of 10 at 100. Here 1
// 000 / 98 is about 10.2: a new order truncates it to 10 (980.00), and an acceptance ('A') rounds
// it up to 11 (1 078.00). With a buy price of 99.8 the volume is 10 and the sum 998.00. An empty
// or zero buy price leaves both buy fields empty.
TEST(SwapDialogRules, AmountsAndBuyVolume)
{
    struct Case {
        const char *name;
        char type;
        double commission;
        const char *priceBuy;
        const char *sumSale, *volBuy, *sumBuy;
    };
    const Case cases[] = {
        {"new order truncates", 'S', 0, "98", "1 000.00", "10", "980.00"},
        {"acceptance rounds up", 'A', 0, "98", "1 000.00", "11", "1 078.00"},
        {"commission of both legs", 'S', 0.1, "99.8", "1 000.00", "10", "998.00"},
        {"no buy price", 'S', 0, "", "1 000.00", "", ""},
        {"buy price 0", 'S', 0, "0", "1 000.00", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SwapCalcIn in;
        in.VolSale = "10";
        in.PriceSale = "100";
        in.PriceBuy = c.priceBuy;
        in.Commission = c.commission;
        in.OrderType = c.type;
        const SwapCalcOut out = SwapCalcAllParams(in);
        EXPECT_EQ(out.SumSale, QString::fromUtf8(c.sumSale));
        EXPECT_EQ(out.VolBuy, QString::fromUtf8(c.volBuy));
        EXPECT_EQ(out.SumBuy, QString::fromUtf8(c.sumBuy));
    }
    // the divisor takes the buy price per piece, whatever the buy lot
    SwapCalcIn lots;
    lots.VolSale = "10";
    lots.PriceSale = "100";
    lots.PriceBuy = "98";
    // With a buy lot of 10 the volume stays 10, since 1 000 / 98 is still truncated. The buy sum
    // becomes 10 × 10 × 98 = 9 800.00.
    lots.Lb = 10;
    EXPECT_EQ(SwapCalcAllParams(lots).VolBuy, "10");
    EXPECT_EQ(SwapCalcAllParams(lots).SumBuy, "9 800.00");
}

// CheckSwap validates the swap form in a fixed order and, when it passes, fills the order
// parameters. The mayTrade predicate answers whether the user may place orders in a given sector.
TEST(SwapDialogRules, ChecksInTheirOrder)
{
    SwapForm good;
    good.SaleText = "SU26207RMFS";
    good.SaleIdx = 8;
    good.SaleId = 1009;
    good.SaleSector = 1;
    good.BuyText = "SU26212RMFS";
    good.BuyIdx = 9;
    good.BuyId = 1010;
    good.BuySector = 1;
    good.VolSale = "10";
    good.PriceSale = "99.456";
    good.PriceBuy = "97.2";
    good.Deponent = "D101";
    good.DeponentId = 8;
    good.Account = "S01";
    good.AccountId = 7;
    good.SubKod = "D101";
    struct Case {
        const char *name;
        std::function<void(SwapForm &)> spoil;
        const char *text, *focus;
    };
    const Case cases[] = {
        {"no sale", [](SwapForm &f) { f.SaleText.clear(); }, "ЦБ продажи не определена !", "CBIsSale"},
        {"no buy", [](SwapForm &f) { f.BuyIdx = -1; }, "ЦБ покупки не определена !", "CBIsBuy"},
        {"no volume", [](SwapForm &f) { f.VolSale.clear(); }, "Объем продажи не определен !", "VolSale"},
        {"no sale price", [](SwapForm &f) { f.PriceSale.clear(); }, "Цена продажи не определена !", "PriceSale"},
        {"bad sale price", [](SwapForm &f) { f.PriceSale = "."; }, "Ошибка ввода цены продажи", "PriceSale"},
        {"no buy price", [](SwapForm &f) { f.PriceBuy.clear(); }, "Цена покупки не определена !", "PriceBuy"},
        {"bad buy price", [](SwapForm &f) { f.PriceBuy = "1..2"; }, "Ошибка ввода цены покупки", "PriceBuy"},
        {"volume 0", [](SwapForm &f) { f.VolSale = "0"; }, "Объем должен быть больше 0 !", "VolSale"},
        {"no deponent", [](SwapForm &f) { f.Deponent.clear(); }, "Депонент не определен !", "CBCli"},
        {"no account", [](SwapForm &f) { f.Account.clear(); }, "Счёт не определен !", "CBKodAcc"},
        {"no right in the buy sector", [](SwapForm &f) { f.BuySector = 2; },
         "Постановка заявки по данному инструменту невозможна.", ""},
    };
    // Only sector 1 is tradable here, so moving the buy leg to sector 2 fails. That is the one row
    // whose fault names no control to focus.
    const auto mayTrade = [](int32_t sector) { return sector == 1; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SwapForm f = good;
        c.spoil(f);
        TOrderParams p;
        const SwapCheck r = CheckSwap(f, p, {}, mayTrade);
        ASSERT_TRUE(r.fault.has_value());
        EXPECT_EQ(r.fault->Text, QString::fromUtf8(c.text));
        EXPECT_EQ(r.fault->Focus, QString::fromUtf8(c.focus));
    }
    TOrderParams p;
    // Volume2 is preset to 77 so the test can show that CheckSwap leaves it alone.
    p.Volume2 = 77;
    ASSERT_FALSE(CheckSwap(good, p, {}, mayTrade).fault.has_value());
    EXPECT_EQ(p.Side, 'W');
    EXPECT_EQ(p.Kind, 'p');
    // The issue fields take the legs' ids, 1009 and 1010, not their indexes 8 and 9.
    EXPECT_EQ(p.IssueId, 1009);
    EXPECT_EQ(p.LinkedIssueId, 1010);
    EXPECT_DOUBLE_EQ(p.Price, 99.46); // rounded to the instrument's decimals
    EXPECT_DOUBLE_EQ(p.Price2, 97.2);
    EXPECT_EQ(p.Volume, 10);
    EXPECT_EQ(p.Volume2, 77); // the buy volume is not written
    EXPECT_EQ(p.TradeAccount, "D101") << "the deponent's code";
    EXPECT_EQ(p.ClientCode, "D101");
    EXPECT_EQ(p.MoneyAccountId, 7);
}

// SwapRowVisible filters swap rows by three switches (own orders, colleagues' orders, other firms'
// orders), by the viewer's role in the sale sector and by a price band. Each row carries its
// trader in _tr, its participant in _dl and its price in _pr.
TEST(SwapWindowRules, WhoSeesWhichOrder)
{
    const int32_t me = 101, colleague = 102, other = 201;
    auto row = [](int32_t trader, int32_t part, double price) {
        TOrderRec r = zeroRow<TOrderRec>();
        r._tr = trader;
        r._dl = part;
        r._pr = price;
        return r;
    };
    struct Case {
        const char *name;
        bool own, firm, others;
        int32_t role;
        double min, max;
        TOrderRec r;
        bool shown;
    };
    // A colleague's order shows under ShowFirm with role 5 but not with role 1. ShowOthers alone
    // hides rows of the viewer's own firm. MaxPrice 100 is inclusive, showing 100 and hiding
    // 100.01, and MinPrice 60 hides 50. A bound of 0 sets no limit in these rows.
    const Case cases[] = {
        {"own only: mine", true, false, false, 1, 0, 0, row(me, 1, 50), true},
        {"own only: a colleague's", true, false, false, 1, 0, 0, row(colleague, 1, 50), false},
        {"dealer, role 5: a colleague's", false, true, false, 5, 0, 0, row(colleague, 1, 50), true},
        {"dealer, role 1: a colleague's", false, true, false, 1, 0, 0, row(colleague, 1, 50), false},
        {"others: another firm's", false, false, true, 1, 0, 0, row(other, 2, 50), true},
        {"others: not my firm's own", false, false, true, 1, 0, 0, row(me, 1, 50), false},
        {"max 100 shows 100", true, true, true, 1, 0, 100, row(me, 1, 100), true},
        {"max 100 hides 100.01", true, true, true, 1, 0, 100, row(me, 1, 100.01), false},
        {"min 60 hides 50", true, true, true, 1, 60, 0, row(me, 1, 50), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SwapViewer v;
        v.TraderId = me;
        v.PartId = 1;
        v.RoleInSaleSector = c.role;
        v.ShowOwn = c.own;
        v.ShowFirm = c.firm;
        v.ShowOthers = c.others;
        v.MinPrice = c.min;
        v.MaxPrice = c.max;
        EXPECT_EQ(SwapRowVisible(c.r, v), c.shown);
    }
    SwapViewer v;
    v.TraderId = me;
    v.PartId = 1;
    // On a default viewer, BuyLegPasses false alone is expected to hide even the viewer's own row.
    v.BuyLegPasses = false;
    EXPECT_FALSE(SwapRowVisible(row(me, 1, 50), v));
}

// SwapQuoteSide tells how an order fits the pair (first index, second index): 1 when it sells the
// first and buys the second, 2 for the reverse, 0 otherwise. idOf maps an index to 1000 + index,
// so buy id 1009 means index 9. Id 1012 means index 12, which is in neither pair, hence 0.
TEST(SwapQuoteRules, DirectAndCounterOrders)
{
    const auto idOf = [](int index) { return 1000 + index; };
    TOrderRec r = zeroRow<TOrderRec>();
    r.idx = 8;
    r._isid_repo = 1009;
    EXPECT_EQ(SwapQuoteSide(r, 8, 9, idOf), 1); // sells A, buys B
    EXPECT_EQ(SwapQuoteSide(r, 9, 8, idOf), 2); // the same order seen from the other pair
    r.idx = 9;
    r._isid_repo = 1008;
    EXPECT_EQ(SwapQuoteSide(r, 8, 9, idOf), 2); // sells B, buys A
    r._isid_repo = 1012;
    EXPECT_EQ(SwapQuoteSide(r, 8, 9, idOf), 0);
}

// BunchActionsOf enables the bunch window's actions. It looks at party membership, the selection,
// whether the row is a top-level bunch or a contract, the state letter, the kind and the number of
// contracts.
TEST(BunchWindowRules, ActionStates)
{
    struct Case {
        const char *name;
        bool party, selected, top;
        char state, kind;
        int children;
        bool n, add, in, del, view;
    };
    // A non-party gets nothing; any party gets New. A new bunch ('X') takes contracts and can be
    // deleted, and sending it (InTurn) needs two contracts. Posted and refused bunches can only be
    // deleted. An incoming bunch can only be viewed, and only with two contracts. A contract row
    // can be deleted while its bunch is new, but not once the bunch is posted.
    const Case cases[] = {
        {"not a party", false, true, true, 'X', 'b', 2, false, false, false, false, false},
        {"nothing selected", true, false, false, 0, 0, 0, true, false, false, false, false},
        {"new bunch, one contract", true, true, true, 'X', 'b', 1, true, true, false, true, false},
        {"new bunch, two contracts", true, true, true, 'X', 'b', 2, true, true, true, true, false},
        {"posted bunch", true, true, true, 'Y', 'b', 2, true, false, false, true, false},
        {"refused bunch", true, true, true, 'R', 'b', 2, true, false, false, true, false},
        {"incoming, two contracts", true, true, true, 'I', 'b', 2, true, false, false, false, true},
        {"incoming, one contract", true, true, true, 'I', 'b', 1, true, false, false, false, false},
        {"contract of a new bunch", true, true, false, 'X', 'g', 0, true, false, false, true, false},
        {"contract of a posted bunch", true, true, false, 'Y', 'g', 0, true, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BunchActions a = BunchActionsOf(c.party, c.selected, c.top, c.state, c.kind, c.children);
        EXPECT_EQ(a.New, c.n);
        EXPECT_EQ(a.Add, c.add);
        EXPECT_EQ(a.InTurn, c.in);
        EXPECT_EQ(a.Del, c.del);
        EXPECT_EQ(a.View, c.view);
    }
    EXPECT_EQ(BunchStatusText('I'), "Входящая оферта");
}
