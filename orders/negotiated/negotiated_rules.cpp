/*
 * Turns the negotiated dialogs' and windows' inputs into texts, checks and flags without touching
 * a widget. OfferRecalc and SwapCalcAllParams fill amount fields from typed texts. CheckOffer and
 * CheckSwap run a close's checks in a fixed order and write the order record as they go. The
 * status, menu, visibility and action functions decide what a row shows or allows. Numbers pass
 * through the order_calc helpers, so every text uses the dialog's "." and blank thousands.
 */
#include "orders/negotiated/negotiated_rules.h"

#include "orders/order_calc.h"
#include "workstation/GlobalData.h"

#include <cmath>

namespace orders::negotiated {

using workstation::TOffertRec;
using workstation::TOrderParams;
using workstation::TOrderRec;

// Any ',' the general formatting yields becomes '.', so the text matches the dialog's other
// numbers.
QString GeneralText(double v, int precision, int expDigits)
{
    QString t = workstation::FloatToStrGeneral(v, precision, expDigits);
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

namespace {

QString number4(double v) { return platform::formatFloat(QStringLiteral("#,##0.0000"), v, DialogFormat()); }

// Goes through ReadVolume, so only a whole number within 32 bits passes ("10.5" fails); the double
// feeds the products below.
bool readInt(const QString &text, double &out)
{
    int32_t v = 0;
    if (!ReadVolume(text, v))
        return false;
    out = v;
    return true;
}

} // namespace

// ---- the offer dialog -----------------------------------------------------------

QString ConversionText(const QString &text) { return QStringLiteral("\"%1\" не является числом").arg(text); }

OfferCalcOut OfferRecalc(const OfferCalcIn &in)
{
    // Every text starts as the caller's own, so an early return on an unreadable number leaves the
    // fields not yet reached as they stood.
    OfferCalcOut o{in.LotText, in.QuanText, in.UsdText, in.SumText, false, false, {}};
    const bool hasP = !in.Price.trimmed().isEmpty();
    const bool hasV = !in.Volume.trimmed().isEmpty();
    double P = 0, V = 0;
    // the price is read where the amounts need it; a text that is no number
    // stops the calculation there
    auto readP = [&] {
        if (ReadNumber(in.Price, P))
            return true;
        o.ConversionError = true;
        o.Unreadable = in.Price;
        return false;
    };
    auto readV = [&] {
        if (readInt(in.Volume, V))
            return true;
        o.ConversionError = true;
        o.Unreadable = in.Volume;
        return false;
    };
    const double L = in.Lot;
    // Settlement keys other than 1, 5 and 18 change nothing and keep the dollar field hidden.
    switch (in.SettleKey) {
    case 1:
        o.UsdVisible = false;
        if (hasP && hasV) {
            if (!readV() || !readP())
                return o;
            const double b = V * P * in.Face;
            // Accrued per piece plus the price percent of face with commission, e.g. V=10, P=98,
            // Face=1000, Accrued=5, BuyCom=0.1 gives 50 + 100.1*980000/10000 = 9859.8.
            const double amount = V * in.Accrued + (in.Sale ? (100 - in.SellCom) : (100 + in.BuyCom)) * b / 10000;
            o.SumText = NumberText(amount);
        }
        break;
    case 5: {
        o.UsdVisible = true;
        o.LotText = GeneralText(L, 15, 3);
        const bool hasLot = !o.LotText.isEmpty();
        auto usd = [&] {
            // P*Multiplier/DollarRate with four decimals; a zero rate clears the field instead of
            // dividing. It reads the captured P, so it runs only after readP.
            o.UsdText = in.DollarRate != 0 ? FixedText(P * in.Multiplier / in.DollarRate, 4) : QString();
        };
        if (hasP && hasV && hasLot) {
            if (!readV() || !readP())
                return o;
            const double amount =
                L * P * V * in.Multiplier * (in.Sale ? (1 - in.SellCom / 100) : (1 + in.BuyCom / 100));
            o.SumText = NumberText(amount);
            o.QuanText = CountText(V * L);
            usd();
        } else {
            o.SumText.clear();
            if (hasV && hasLot) {
                if (!readV())
                    return o;
                o.QuanText = CountText(V * L);
            } else {
                o.QuanText.clear();
            }
            if (hasP) {
                if (!readP())
                    return o;
                usd();
            }
        }
        break;
    }
    case 18:
        o.UsdVisible = false;
        o.LotText = GeneralText(L, 15, 4);
        if (hasP && hasV) {
            if (!readV() || !readP())
                return o;
            // Both factors are cast to 64 bits first, so a fractional lot is truncated and the
            // product cannot overflow 32 bits.
            o.QuanText = QString::number(qint64(V) * qint64(L));
            double amount = P * V * L;
            // Without the rights row the sum text stays as it came in; e.g. P=10, V=5, L=10,
            // BuyCom=2 gives 102*500/100 = 510, shown "510.0000".
            if (in.RightsRow) {
                amount = in.Sale ? amount * (100 - in.SellCom) / 100 : (in.BuyCom + 100) * amount / 100;
                o.SumText = number4(amount);
            }
        } else if (hasV && !o.LotText.isEmpty()) {
            if (!readV())
                return o;
            o.QuanText = QString::number(qint64(V) * qint64(L));
        }
        break;
    default: break;
    }
    return o;
}

// The first failing check wins and its Focus names the field to focus; since p is written as
// checks pass, a fault leaves the earlier fields already set.
OfferCheck CheckOffer(const OfferForm &f, TOrderParams &p, const std::function<bool()> &confirm)
{
    auto fail = [](const char *text, const char *focus) {
        return OfferCheck{Fault{QString::fromUtf8(text), QString::fromLatin1(focus)}, false};
    };
    if (f.IssueText.trimmed().isEmpty())
        return fail("Инструмент не определен !", "CBis");
    if (f.IssueIdx < 0)
        return fail("Произошла внутренняя ошибка(2) ! Перезапустите программу !", "CBis");
    p.IssueId = f.IssueId;
    if (f.Volume.trimmed().isEmpty())
        return fail("Объем не определен !", "Vol");
    int32_t volume = 0;
    if (!ReadVolume(f.Volume, volume))
        return OfferCheck{Fault{ConversionText(f.Volume), QStringLiteral("Vol"), true}, false};
    p.Volume = volume;
    if (f.Price.trimmed().isEmpty())
        return fail("Цена не определена !", "pr");
    double price = 0;
    if (!ReadNumber(f.Price, price) || !std::isfinite(price))
        return fail("Ошибка ввода цены", "pr");
    p.Price = price;
    // Zero volume is caught only after the price checks, so an empty price is reported first.
    if (p.Volume == 0)
        return fail("Объем должен быть больше 0 !", "Vol");
    // Asked only once the fields read; declining gives cancelled with no fault, and a null confirm
    // skips the question.
    if (confirm && !confirm())
        return OfferCheck{std::nullopt, true};
    if (f.Mode == 2)
        p.Side = f.Sale ? 'B' : 'S';
    else
        p.Side = f.Sale ? 'S' : 'B';
    p.OrderType = 'z';
    // The price floor comes after the confirmation, so a confirmed offer can still fail here.
    if (p.Price < 0.01)
        return fail("Цена должна быть больше 0.009 !", "pr");
    if (f.Party.trimmed().isEmpty())
        return fail("Контрагент не определен !", "CBag");
    if (f.PartyId >= 0)
        p.PartnerId = f.PartyId;
    if (f.Condition.trimmed().isEmpty())
        return fail("Условия расчётов должны быть определены !", "CBCC");
    if (f.ConditionId >= 0)
        p.ConditionId = f.ConditionId;
    if (f.SpecialShown) {
        p.Condition2Id = f.SpecialId;
        p.OfferText = f.Details.left(200);
    }
    p.Comment = f.Comment.left(20);
    p.Kind = 'z';
    p.Amount = 0;
    // A time is kept only for an irrevocable offer; otherwise the field is cleared.
    p.ValidDate = f.Date.left(10);
    p.ValidTime = f.Irrevocable ? f.Time.left(5) : QString();
    return {};
}

// ---- the offers window ---------------------------------------------------------------

OfferStatus OfferStatusOf(const TOffertRec &r, int32_t partId)
{
    // Order matters: no addressee means a plain order with no party shown, refusal and expiry win
    // over ownership, and only then does the owner choose outgoing (addressee shown) or incoming
    // (owner shown).
    if (r.AddresseeId == 0)
        return {QStringLiteral("Заявка"), 0};
    if (r.State == 'J')
        return {QStringLiteral("Отказ"), r.OwnerId};
    if (r.State == 'R')
        return {QStringLiteral("Срок истек"), r.OwnerId};
    if (r.OwnerId == partId)
        return {QStringLiteral("Исх.Оферта"), r.AddresseeId};
    return {QStringLiteral("Вх.Оферта"), r.OwnerId};
}

OfferMenu OfferMenuOf(bool selected, const QString &status, const QString &acceptTime, int32_t addressee,
                      int32_t partId)
{
    OfferMenu m;
    if (!selected)
        return m;
    m.Delete = true;
    if (status == QStringLiteral("Заявка")) {
        m.Change = true;
    } else if (status == QStringLiteral("Вх.Оферта")) {
        m.View = true;
    } else if (status == QStringLiteral("Исх.Оферта")) {
        // An irrevocable outgoing offer cannot be deleted and is viewable only when its addressee
        // is partId; statuses matched by no branch keep only Delete.
        if (acceptTime == QStringLiteral("Отзывная")) {
            m.View = true;
        } else {
            m.Delete = false;
            m.View = addressee == partId;
        }
    }
    return m;
}

// ---- the swap dialog ----------------------------------------------------------------

SwapCalcOut SwapCalcAllParams(const SwapCalcIn &in)
{
    SwapCalcOut o;
    if (in.VolSale.trimmed().isEmpty() || in.PriceSale.trimmed().isEmpty())
        return o;
    double Ps = 0, Vs = 0, S = 0;
    const bool saleRead = readInt(in.VolSale, Vs) && ReadNumber(in.PriceSale, Ps);
    if (saleRead) {
        // Sale amount is Vs*Ls*(As+Ps), e.g. Vs=10, Ls=1, As=2, Ps=100 gives 1020.
        S = Vs * in.As * in.Ls + Ps * Vs * in.Ls;
        o.SumSale = NumberText(S);
    }
    if (in.PriceBuy.trimmed().isEmpty())
        return o;
    double Pb = 0;
    // An unreadable buy price is flagged; a zero, negative or NaN one returns quietly with only
    // the sale sum.
    if (!ReadNumber(in.PriceBuy, Pb)) {
        o.ConversionError = true;
        return o;
    }
    if (!(Pb > 0))
        return o;
    if (!saleRead) {
        o.ConversionError = true;
        return o;
    }
    // Commission falls on both legs: with Commission 0.1 the example loses 100*20*0.1/100 = 2,
    // leaving 1018.
    S -= Ps * (Vs * 2 * in.Commission) * in.Ls / 100;
    // the divisor takes the buy price as it is, not per lot
    const double q = S / (Pb + in.Lb * in.Ab);
    if (!std::isfinite(q))
        return o;
    // With Pb=50, Lb=1, Ab=1, 1018/51 = 19.96 becomes 20 for type 'A' and 19 otherwise; the buy
    // sum for 19 is 950 + 19 = 969.
    const double vb = in.OrderType == 'A' ? std::ceil(q) : std::trunc(q);
    o.VolBuy = QString::number(qint64(vb));
    o.SumBuy = NumberText(Pb * vb * in.Lb + vb * in.Ab * in.Lb);
    return o;
}

bool ReadRoundedPrice(const QString &text, int precision, int decimals, double &out)
{
    double v = 0;
    if (!ReadNumber(text, v) || !std::isfinite(v))
        return false;
    (void)precision;
    // Written with the instrument's decimals (never below zero) and read again, so p gets the
    // value as shown at those decimals, not the typed one.
    return ReadNumber(FixedText(v, std::max(0, decimals)), out);
}

SwapCheck CheckSwap(const SwapForm &f, TOrderParams &p, const std::function<bool()> &confirm,
                    const std::function<bool(int32_t sector)> &mayTrade)
{
    auto fail = [](const char *text, const char *focus) {
        return SwapCheck{Fault{QString::fromUtf8(text), QString::fromLatin1(focus)}, false};
    };
    if (f.SaleText.isEmpty() || f.SaleIdx < 0)
        return fail("ЦБ продажи не определена !", "CBIsSale");
    p.IssueId = f.SaleId;
    if (f.BuyText.isEmpty() || f.BuyIdx < 0)
        return fail("ЦБ покупки не определена !", "CBIsBuy");
    p.LinkedIssueId = f.BuyId;
    int32_t volume = 0;
    if (f.VolSale.trimmed().isEmpty())
        return fail("Объем продажи не определен !", "VolSale");
    // An unreadable sale volume gets the same text as an empty one and no conversion flag.
    if (!ReadVolume(f.VolSale, volume))
        return fail("Объем продажи не определен !", "VolSale");
    p.Volume = volume;
    if (f.PriceSale.trimmed().isEmpty())
        return fail("Цена продажи не определена !", "PriceSale");
    if (!ReadRoundedPrice(f.PriceSale, f.SalePrecision, f.SaleDecimals, p.Price))
        return fail("Ошибка ввода цены продажи", "PriceSale");
    if (f.PriceBuy.trimmed().isEmpty())
        return fail("Цена покупки не определена !", "PriceBuy");
    if (!ReadRoundedPrice(f.PriceBuy, f.BuyPrecision, f.BuyDecimals, p.Price2))
        return fail("Ошибка ввода цены покупки", "PriceBuy");
    if (p.Volume == 0)
        return fail("Объем должен быть больше 0 !", "VolSale");
    if (f.Deponent.isEmpty())
        return fail("Депонент не определен !", "CBCli");
    p.ClientId = f.DeponentId;
    if (f.Account.isEmpty())
        return fail("Счёт не определен !", "CBKodAcc");
    p.MoneyAccountId = f.AccountId;
    if (confirm && !confirm())
        return SwapCheck{std::nullopt, true};
    p.Side = 'W';
    p.Comment = f.Comment.left(20);
    p.Kind = 'p';
    // Both legs' sectors must pass and a null mayTrade refuses; the empty Focus leaves focus where
    // it is.
    if (!mayTrade || !mayTrade(f.SaleSector) || !mayTrade(f.BuySector))
        return SwapCheck{Fault{QStringLiteral("Постановка заявки по данному инструменту невозможна."), QString()},
                         false};
    // the order's trade account field carries the deponent's code
    p.TradeAccount = f.Deponent.left(12);
    p.ClientCode = f.SubKod.left(12);
    return {};
}

// ---- the swap orders window -----------------------------------------------------------

bool CanManageSwapOrder(const TOrderRec &r, int32_t traderId, int32_t partId, int32_t role)
{
    return r._tr == traderId || (r._dl == partId && role == 5);
}

bool SwapRowVisible(const TOrderRec &r, const SwapViewer &v)
{
    if (!v.SaleLegPasses || !v.BuyLegPasses)
        return false;
    // Own rows under ShowOwn, manageable rows that are not own under ShowFirm, and rows whose _dl
    // differs from PartId under ShowOthers.
    const bool whose = (v.ShowOwn && r._tr == v.TraderId) ||
                       (v.ShowFirm && CanManageSwapOrder(r, v.TraderId, v.PartId, v.RoleInSaleSector) &&
                        r._tr != v.TraderId) ||
                       (v.ShowOthers && r._dl != v.PartId);
    if (!whose)
        return false;
    // A bound of 0 means none and a negative bound hides every row; e.g. MinPrice 10 hides a row
    // whose _pr is 9.5.
    if (v.MinPrice != 0 && !(v.MinPrice > 0 && r._pr >= v.MinPrice))
        return false;
    if (v.MaxPrice != 0 && !(v.MaxPrice > 0 && r._pr <= v.MaxPrice))
        return false;
    return true;
}

int SwapQuoteSide(const TOrderRec &r, int saleIdx, int buyIdx, const std::function<int32_t(int)> &idOfIndex)
{
    // idOfIndex(buyIdx) runs only when r.idx is the sale index; an order matching the pair in
    // neither direction gives 0.
    if (r.idx == saleIdx && r._isid_repo == idOfIndex(buyIdx))
        return 1;
    if (r.idx == buyIdx && r._isid_repo == idOfIndex(saleIdx))
        return 2;
    return 0;
}

// ---- the bunches window -------------------------------------------------------------

BunchActions BunchActionsOf(bool bunchParty, bool selected, bool topLevel, char state, char kind, int children)
{
    BunchActions a;
    // Non-parties get nothing; a party may always create, and the rest need a selected row.
    if (!bunchParty)
        return a;
    a.New = true;
    if (!selected)
        return a;
    // Adding needs a top-level 'X' bunch; turning and viewing need at least two children; deletion
    // also covers 'R' or 'Y' rows of kind 'b'.
    a.Add = state == 'X' && topLevel;
    a.InTurn = children >= 2 && state == 'X';
    a.Del = state == 'X' || ((state == 'R' || state == 'Y') && kind == 'b');
    a.View = children >= 2 && state == 'I';
    return a;
}

QString BunchStatusText(char state)
{
    switch (state) {
    case 'X': return QStringLiteral("Новая");
    case 'Y': return QStringLiteral("Исходящая оферта");
    case 'I': return QStringLiteral("Входящая оферта");
    case 'R': return QStringLiteral("Отказ");
    default: return QString();
    }
}

} // namespace orders::negotiated
