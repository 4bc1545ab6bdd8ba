/*
 * Checks each order-entry tab's typed values in a fixed order and stops at the first fault. It
 * returns an EntryCheck that carries the message and the object name of the field to focus. Each
 * value is written into the TOrderParams record as soon as it passes, so a failed check can leave
 * the record partly filled. The confirm callback is asked once the main fields pass. Most tabs
 * return a default EntryCheck (not Ok, no warnings, no focus) as soon as the user declines, and
 * some tabs still check a few things after confirmation. CheckRepo gathers every fault of its
 * amount, or every fault of its rate, into one Warnings list; CheckMkr asks for no confirmation.
 */
#include "orders/order_checks.h"

#include "orders/order_calc.h"

namespace orders {

using workstation::TIssueRec;
using workstation::TOrderParams;

namespace {

// Builds a failed outcome with a single warning; an empty focus leaves the focus where it is.
EntryCheck fault(const QString &text, const QString &focus = QString())
{
    return EntryCheck{false, {text}, focus};
}

// Gives 0 for an instrument with an empty regime, so every comparison with a regime letter fails
// for it.
char firstRegime(const TIssueRec &is) { return is.Regime.length() > 0 ? is.Regime.text[0] : 0; }

// A typed volume: not empty and within 32 bits.
std::optional<EntryCheck> readVolume(const QString &text, const QString &field, int32_t &out)
{
    // A value of spaces only counts as empty, so the user gets the "not defined" message rather
    // than a parse error.
    if (text.trimmed().isEmpty())
        return fault(QStringLiteral("Объем не определен !"), field);
    // ReadVolume writes the parsed value straight into out; every failed read gets the same
    // message here.
    if (!ReadVolume(text, out))
        return fault(QStringLiteral("Объем заявки слишком велик."), field);
    // nullopt means the volume passed and out now holds it.
    return std::nullopt;
}

// The user's own limits on the order's volume and price, when the user keeps them.
std::optional<EntryCheck> withinOwnLimits(bool control, const TIssueRec &is, const TOrderParams &p, bool currency,
                                          const QString &volume, const QString &price, bool checkPrice = true)
{
    // Limits are skipped entirely when the user keeps none, whatever the volume and price are.
    if (!control)
        return std::nullopt;
    // Compares the volume and price already written into p, so callers must fill p before this
    // call. checkPrice false leaves the price unchecked, which futures use for a market order with
    // price 0.
    const LimitFault f = CheckOwnLimits(is.OwnMaxVolume, is.OwnMinPrice, is.OwnMaxPrice, p.Volume, p.Price, checkPrice);
    if (f == LimitFault::None)
        return std::nullopt;
    // The currency flag only picks the message wording; the focus goes to the volume or price
    // field name the caller passed.
    if (f == LimitFault::Volume)
        return fault(currency ? QStringLiteral("Нарушен установленный Вами предел объема!")
                              : QStringLiteral("Нарушен установленный Вами предел !"),
                     volume);
    return fault(currency ? QStringLiteral("Нарушен установленный Вами ценовой предел!")
                          : QStringLiteral("Нарушен установленный Вами ценовой предел !"),
                 price);
}

// The one question shared by the tabs that add an order; CheckRepo swaps it for a change question
// when OpLetter is 'M'.
const QString kAddOrder = QStringLiteral("Добавить заявку ?");

} // namespace

EntryCheck CheckSecurities(const SecuritiesForm &f, TOrderParams &p, const Confirm &confirm)
{
    // The focus goes to whichever instrument list is shown, the auction one or the plain one.
    if (!f.Issue)
        return fault(QStringLiteral("ЦБ не определена !"), f.AuctionList ? QStringLiteral("CBIsAuk") : QStringLiteral("CBIs"));
    const TIssueRec &is = *f.Issue;
    p.IssueId = is.IssueId;
    const char r = firstRegime(is);
    // By-sum entry needs both the auction kind and its second choice; otherwise the price branch
    // below runs, even for auctions.
    if (f.Auction && f.AuctionBySum) {
        // Only regime 'a', or regime 'd' when buying, takes a sum. A 'd' sale or any other regime
        // falls to volume entry even in by-sum mode.
        if (r == 'a' || (r == 'd' && !f.Sale)) {
            if (f.Sum.trimmed().isEmpty())
                return fault(QStringLiteral("Сумма не определена !"), QStringLiteral("Sum"));
            double amount = 0;
            if (!ReadNumber(f.Sum, amount))
                return fault(QStringLiteral("Ошибка ввода суммы"), QStringLiteral("Sum"));
            // Amount, volume and price are written before the zero test, so a rejected zero sum
            // still leaves p with zeros in all three.
            p.Amount = amount;
            p.Volume = 0;
            p.Price = 0;
            if (amount == 0)
                return fault(QStringLiteral("Сумма должна быть больше 0 !"), QStringLiteral("Sum"));
        } else {
            if (f.Volume.trimmed().isEmpty())
                return fault(QStringLiteral("Объём не определён !"), QStringLiteral("Vol"));
            // The volume is read straight into p; price and amount are then zeroed because a
            // by-volume auction order carries neither.
            if (!ReadVolume(f.Volume, p.Volume))
                return fault(QStringLiteral("Объем заявки слишком велик."), QStringLiteral("Vol"));
            p.Amount = 0;
            p.Price = 0;
            if (p.Volume == 0)
                return fault(QStringLiteral("Объём должен быть больше 0 !"), QStringLiteral("Vol"));
        }
    } else {
        // The by-price path: volume first, then price, so an empty volume is reported before an
        // empty price.
        if (auto bad = readVolume(f.Volume, QStringLiteral("Vol"), p.Volume))
            return *bad;
        if (f.Price.trimmed().isEmpty())
            return fault(QStringLiteral("Цена не определена !"), QStringLiteral("Pr"));
        double price = 0;
        if (!ReadNumber(f.Price, price))
            return fault(QStringLiteral("Ошибка ввода цены"), QStringLiteral("Pr"));
        // the price goes out with the instrument's decimals (2 in an auction)
        ReadNumber(FixedText(price, f.Auction ? 2 : is.Decimals), price);
        // The price is stored after rounding through text. The zero-volume test below applies only
        // outside an auction, so an auction order by price may carry volume 0.
        p.Price = price;
        p.Amount = 0;
        if (!f.Auction && p.Volume == 0)
            return fault(QStringLiteral("Объем должен быть больше 0 !"), QStringLiteral("Vol"));
    }
    // In the by-sum branch volume and price are both 0 here, and they reach the user's limits that
    // way.
    if (auto bad = withinOwnLimits(f.LimitControl, is, p, false, QStringLiteral("Vol"), QStringLiteral("Pr")))
        return *bad;
    // A hidden client field is neither checked nor copied, so p.ClientId keeps whatever the caller
    // left in it; the account field below works the same way.
    if (f.ClientShown) {
        if (f.ClientText.isEmpty())
            return fault(QStringLiteral("Депонент не определен !"), QStringLiteral("CBCli"));
        p.ClientId = f.ClientId;
    }
    if (f.AccountShown) {
        if (f.AccountText.isEmpty())
            return fault(QStringLiteral("Счёт не определен !"), QStringLiteral("CBKodAcc"));
        p.MoneyAccountId = f.MoneyAccountId;
    }
    // Confirmation comes before the order-type rule and the trade-allowed test. A declined answer
    // does not stop the function: the rest of the record is still filled, and the result is
    // returned not Ok.
    const bool ok = confirm(kAddOrder);
    if (ok) {
        p.Side = f.Sale ? 'S' : 'B';
        static const char types[] = {'S', 'W', 'N'};
        // The clamp keeps a stray index inside the table: -1 gives 'S' and 5 gives 'N'.
        p.OrderType = types[qBound(0, f.TypeIndex, 2)];
        // Only after a confirmed answer does a shown "Вид" clear the amount and require a positive
        // price, so a confirmed order can still come back with a price fault.
        if (f.TypeShown) {
            p.Amount = 0;
            if (p.Price <= 0)
                return fault(QStringLiteral("Цена должна быть больше 0 !"), QStringLiteral("Pr"));
        }
    }
    p.Comment = f.Comment.left(20);
    // an order marked off-system keeps its kind letter
    p.Kind = f.OffSystem ? 'n' : 'p';
    // Runs after the confirmation, so the user may have agreed before being told the instrument
    // cannot be traded.
    if (!f.TradeAllowed)
        return fault(QStringLiteral("Постановка заявки по данному инструменту невозможна."));
    // Issue types 3 and 5 overwrite the order type set above, with a blank letter for the first
    // choice, and they also set the kind. This happens whether or not the user confirmed.
    if (is.IssueType == 3 || is.IssueType == 5) {
        static const char types[] = {' ', 'W', 'N'};
        p.OrderType = types[qBound(0, f.TypeIndex, 2)];
        if (f.AuctionList) {
            p.Kind = 'A';
        } else {
            p.Kind = 'O';
            // The regime is compared after trimming, so "t4 " also gives 'M'; every other regime
            // gives 'L'.
            p.LimitLetter = is.Regime.bytes().trimmed() == "t4" ? 'M' : 'L';
        }
    }
    // the trade account field of the order carries the deponent's code, as
    // the exchange's own rows and a change of the order read it
    p.TradeAccount = f.ClientText.left(12);
    // Both codes are cut to 12 characters, the width the record holds.
    p.ClientCode = f.SubCode.left(12);
    // Carries the confirmation's answer: a declined question yields not Ok with no warnings and no
    // focus, and the dialog stays open.
    return EntryCheck{ok, {}, {}};
}

EntryCheck CheckRepo(const RepoForm &f, TOrderParams &p, const Confirm &confirm)
{
    // The contract gives the instrument and the trade account, so nothing else is read without
    // one.
    const workstation::TRepoContract *c = f.Contract;
    if (!c)
        return fault(QStringLiteral("Контракт не определён !"), QStringLiteral("CBrep"));
    p.IssueId = c->InstrumentId();
    p.TradeAccount = c->Code().left(12);
    // the amount and the rate report every fault they find before the
    // dialog stays open
    if (f.Amount.trimmed().isEmpty())
        return fault(QStringLiteral("Сумма РЕПО не определена !"), QStringLiteral("SumRep"));
    // Collects the amount's faults under one focus. Only an empty amount returns at once with a
    // single message.
    EntryCheck bad{false, {}, QStringLiteral("SumRep")};
    double amount = 0;
    // An unreadable amount counts as 0, so the size test still runs. "abc" gives one parse
    // warning; "3000000000" gives one too-large warning.
    if (!ReadNumber(f.Amount, amount)) {
        bad.Warnings << QStringLiteral("Ошибка ввода суммы");
        amount = 0;
    }
    // The ceiling is the largest 32-bit signed value, so an amount that passes fits an int32.
    if (amount > 2147483647.0)
        bad.Warnings << QStringLiteral("Объем заявки слишком велик.");
    if (!bad.Warnings.isEmpty())
        return bad;
    p.Amount = amount;
    // The term goes into p.Volume as an integer. An empty term and an unreadable term get the same
    // message.
    if (f.Term.trimmed().isEmpty() || !ReadVolume(f.Term, p.Volume))
        return fault(QStringLiteral("Срок РЕПО не определен !"), QStringLiteral("LengthRep"));
    if (f.Rate.trimmed().isEmpty())
        return fault(QStringLiteral("Ставка не определена !"), QStringLiteral("PrRep"));
    // Warnings is empty again at this point, because any earlier warning returned, so the same
    // object is reused with the rate field as its focus.
    bad.Focus = QStringLiteral("PrRep");
    double rate = 0;
    // An unreadable rate counts as 0 and is still compared with the contract's bounds. When
    // MinRate is above 0, the user sees both the parse warning and the minimum warning.
    if (!ReadNumber(f.Rate, rate)) {
        bad.Warnings << QStringLiteral("Ошибка ввода ставки");
        rate = 0;
    }
    if (rate < c->MinRate())
        bad.Warnings << QStringLiteral("Ошибка ввода ставки. Нарушен минимальный предел цены.");
    if (rate > c->MaxRate())
        bad.Warnings << QStringLiteral("Ошибка ввода ставки. Нарушен максимальный предел цены.");
    if (!bad.Warnings.isEmpty())
        return bad;
    p.Price = rate;
    // Only the borrowing side names collateral; the lending side leaves p.LinkedIssueId untouched.
    if (f.Borrow) {
        if (!f.Collateral)
            return fault(QStringLiteral("Обеспечение не определено!"), QStringLiteral("CBissRep"));
        p.LinkedIssueId = f.Collateral->CollateralId();
    }
    if (!f.Pair || f.PairText.isEmpty())
        return fault(QStringLiteral("Код Клиента не определен !"), QStringLiteral("CBCliRep_portfolio"));
    // The clearing pair must belong to the contract's sector. A pair chosen and then left on a
    // contract from another sector is refused here.
    if (f.Pair->SectorKey != c->SectorKey())
        return fault(QStringLiteral("Выбранная клиринговая пара не совпадает по сектору с контрактом!"),
                     QStringLiteral("CBCliRep_portfolio"));
    p.ClientId = f.Pair->DeponentId();
    p.MoneyAccountId = f.Pair->MoneyAccountId();
    // The client code carries the settlement choice as "-2" for Direct and "-1" otherwise, not a
    // client.
    p.ClientCode = f.Direct ? QStringLiteral("-2") : QStringLiteral("-1");
    // OpLetter is set by the caller, so a record prepared for a change is asked about as a change.
    if (!confirm(p.OpLetter == 'M' ? QStringLiteral("Изменить заявку ?") : kAddOrder))
        return EntryCheck{};
    p.Side = f.Borrow ? 'B' : 'S';
    // Clears the fields a previous order may have left: reference offer, validity and the second
    // leg's price and volume.
    p.RefOfferNo = 0;
    p.ValidDate.clear();
    p.ValidTime.clear();
    p.Price2 = 0;
    p.Volume2 = 0;
    // Unlike the other tabs, the comment is trimmed before it is cut to 20 characters.
    p.Comment = f.Comment.trimmed().left(20);
    p.Kind = 'R';
    return EntryCheck{true, {}, {}};
}

EntryCheck CheckCurrency(const CurrencyForm &f, TOrderParams &p, const Confirm &confirm)
{
    if (!f.Issue)
        return fault(QStringLiteral("Валюта не определена !"), QStringLiteral("CBVal"));
    const TIssueRec &is = *f.Issue;
    p.IssueId = is.IssueId;
    // The volume must be readable and then non-zero, and both faults focus the same field.
    if (auto bad = readVolume(f.Volume, QStringLiteral("VolVal"), p.Volume))
        return *bad;
    if (p.Volume == 0)
        return fault(QStringLiteral("Объем должен быть больше 0 !"), QStringLiteral("VolVal"));
    if (f.Price.trimmed().isEmpty())
        return fault(QStringLiteral("Курс не определён !"), QStringLiteral("PrVal"));
    // The rate goes straight into p.Price, so the own-limit check below compares the typed rate.
    if (!ReadNumber(f.Price, p.Price))
        return fault(QStringLiteral("Ошибка ввода цены !"), QStringLiteral("PrVal"));
    if (auto bad = withinOwnLimits(f.LimitControl, is, p, true, QStringLiteral("VolVal"), QStringLiteral("PrVal")))
        return *bad;
    // "@" stands in the client code whenever the client group is unticked.
    p.ClientCode = QStringLiteral("@");
    if (f.ForClient) {
        if (f.ClientText.trimmed().isEmpty())
            return fault(QStringLiteral("Не выбран клиент!"), QStringLiteral("CBvalCli"));
        p.ClientCode = f.ClientText.trimmed().left(12);
    }
    if (f.GuaranteeShown) {
        // A negative index means no guarantee is chosen, even though the field is shown.
        if (f.GuaranteeIndex < 0)
            return fault(QStringLiteral("Гарантийное обеспечение не определено !"), QStringLiteral("GOCB"));
        p.MoneyAccountId = f.GuaranteeId;
    }
    // Instruments in mode 'c' or 'v' need a keyword in the comment field; for other modes the
    // comment may stay empty.
    if ((is.Mode == 'c' || is.Mode == 'v') && f.Comment.isEmpty())
        return fault(QStringLiteral("Не указан ключевое слово в поле \"Контрагент\"!"), QStringLiteral("ComVal"));
    p.Side = f.Sale ? 'S' : 'B';
    static const char plain[] = {'S', 'W', 'N'}, type1[] = {' ', 'W', 'N'};
    // One clamped index serves both tables, which differ only in the first choice: 'S' for plain
    // instruments and a blank for type 1.
    const int vid = qBound(0, f.TypeIndex, 2);
    // Type 1 instruments carry the first money account of their market, limit letter 'l' and kind
    // 'C'. An off-system order takes kind 'N', and the partner's code replaces the client code set
    // above.
    if (is.IssueType == 1) {
        // the first money account of the instrument's own market
        p.TradeAccount = f.FirstMoneyAccount.left(12);
        p.OrderType = type1[vid];
        p.LimitLetter = 'l';
        if (f.OffSystem) {
            p.Kind = 'N';
            p.ClientCode = f.PartnerCode.left(12);
        } else {
            p.Kind = 'C';
        }
    } else {
        p.TradeAccount.clear();
        p.OrderType = plain[vid];
        p.LimitLetter = 0;
        // For other types the kind letter is the instrument's own mode, and the trade account and
        // limit letter are cleared.
        p.Kind = is.Mode;
    }
    // Swap codes are exempt from the minimum. For any other code a rate of 0.005 is refused, and
    // 0.01 passes.
    if (!IsSwapCode(is.Code.str()) && p.Price < 0.01)
        return fault(QStringLiteral("Цена должна быть больше 0.009 !"), QStringLiteral("PrVal"));
    // A declined question returns before the comment and amount are written; the fields set above
    // stay in p.
    if (!confirm(kAddOrder))
        return EntryCheck{};
    p.Comment = f.Comment.left(20);
    p.Amount = 0;
    return EntryCheck{true, {}, {}};
}

EntryCheck CheckOffSystem(const OffSystemForm &f, TOrderParams &p, const Confirm &confirm)
{
    if (!f.Issue)
        return fault(QStringLiteral("ЦБ не определена !"), QStringLiteral("CBVneb"));
    const TIssueRec &is = *f.Issue;
    p.IssueId = is.IssueId;
    // The volume is read first but its zero test comes after the price, so an empty price is
    // reported before a zero volume.
    if (auto bad = readVolume(f.Volume, QStringLiteral("Edit_Vol"), p.Volume))
        return *bad;
    if (f.Price.trimmed().isEmpty())
        return fault(QStringLiteral("Цена не определена !"), QStringLiteral("Edit_price"));
    if (!ReadNumber(f.Price, p.Price))
        return fault(QStringLiteral("Ошибка ввода цены"), QStringLiteral("Edit_price"));
    if (p.Volume == 0)
        return fault(QStringLiteral("Объем должен быть больше 0 !"), QStringLiteral("Edit_Vol"));
    if (auto bad = withinOwnLimits(f.LimitControl, is, p, false, QStringLiteral("Edit_Vol"), QStringLiteral("Edit_price")))
        return *bad;
    if (!confirm(kAddOrder))
        return EntryCheck{};
    p.Side = f.Sale ? 'S' : 'B';
    // The minimum price is tested only after the user has confirmed, so a confirmed order can
    // still come back with this fault.
    if (p.Price < 0.01)
        return fault(QStringLiteral("Цена должна быть больше 0.009 !"), QStringLiteral("Edit_price"));
    if (f.Conditions.isEmpty())
        return fault(QStringLiteral("Условия расчётов должны быть определены !"), QStringLiteral("CBCC_Vneb"));
    // A condition matched by its code wins. The list's choice is taken only when p.ConditionId is
    // still negative, and when neither applies p.ConditionId keeps the caller's value.
    if (f.MatchedConditionId >= 0)
        p.ConditionId = f.MatchedConditionId;
    if (f.ConditionsIndex >= 0 && p.ConditionId < 0)
        p.ConditionId = f.ConditionsData;
    p.Comment = f.Comment.left(20);
    p.ClientCode.clear();
    p.TradeAccount.clear();
    p.Kind = 'z';
    p.Amount = 0;
    // An invalid date gives an empty string here.
    p.ValidDate = f.Term.toString(QStringLiteral("dd.MM.yyyy"));
    // These ids and letters are reset so values from an order entered earlier do not go out with
    // an off-system order.
    p.ClientId = 0;
    p.LimitLetter = 0;
    p.PartnerId = 0;
    p.RefOfferNo = 0;
    return EntryCheck{true, {}, {}};
}

EntryCheck CheckFutures(const FuturesForm &f, TOrderParams &p, const Confirm &confirm)
{
    if (!f.Issue)
        return fault(QStringLiteral("Контракт не определён !"), QStringLiteral("CBFut"));
    const TIssueRec &is = *f.Issue;
    p.IssueId = is.IssueId;
    if (auto bad = readVolume(f.Volume, QStringLiteral("VolFut"), p.Volume))
        return *bad;
    // A market order (not Limited) needs no price and goes out with price 0.
    if (f.Limited) {
        if (f.Price.trimmed().isEmpty())
            return fault(QStringLiteral("Цена не определена !"), QStringLiteral("PrFut"));
        if (!ReadNumber(f.Price, p.Price))
            return fault(QStringLiteral("Ошибка ввода цены"), QStringLiteral("PrFut"));
    } else {
        p.Price = 0;
    }
    if (p.Volume == 0)
        return fault(QStringLiteral("Объем должен быть больше 0 !"), QStringLiteral("VolFut"));
    // The price limit is checked only when there is a price, so a market order is held to the
    // volume limit alone.
    if (auto bad = withinOwnLimits(f.LimitControl, is, p, false, QStringLiteral("VolFut"), QStringLiteral("PrFut"),
                                   p.Price > 0))
        return *bad;
    if (f.ClientText.isEmpty())
        return fault(QStringLiteral("Клиент не определен !"), QStringLiteral("CBCliFut"));
    p.ClientId = f.ClientId;
    // Hedging requires a date at least 8 days after the session date and, when the contract's last
    // trade date parses, no later than that date. With session date 01.03, a hedge date of 08.03
    // is refused and 09.03 passes.
    if (f.Hedge) {
        p.OpLetter = 'h';
        const QDate contract = QDate::fromString(is.LastTradeDate.str().trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (f.HedgeDate < f.SessionDate.addDays(8) || (contract.isValid() && f.HedgeDate > contract))
            return fault(QStringLiteral("Дата хеджирования не соответствует параметрам контракта."));
        // The hedge date travels in the client code as dd.MM.yyyy, 10 characters, within the 12
        // allowed.
        p.ClientCode = f.HedgeDate.toString(QStringLiteral("dd.MM.yyyy")).left(12);
    } else {
        p.OpLetter = 's';
        p.ClientCode.clear();
    }
    if (!confirm(kAddOrder))
        return EntryCheck{};
    p.Side = f.Sale ? 'S' : 'B';
    static const char types[] = {'S', 'W', 'N'};
    // When the type list is disabled, p.OrderType keeps the caller's value.
    if (f.TypeEnabled)
        p.OrderType = types[qBound(0, f.TypeIndex, 2)];
    p.Comment = f.Comment.left(20);
    p.TradeAccount.clear();
    p.Kind = 'g';
    // The limit letter follows the order kind: 'l' for a limited order, 'm' for a market one.
    p.LimitLetter = f.Limited ? 'l' : 'm';
    return EntryCheck{true, {}, {}};
}

EntryCheck CheckMkr(const MkrForm &f, TOrderParams &p)
{
    if (!f.Issue)
        return fault(QStringLiteral("Инструмент не определен !"), QStringLiteral("CBKFIs"));
    const TIssueRec &is = *f.Issue;
    p.IssueId = is.IssueId;
    if (f.Sum.trimmed().isEmpty())
        return fault(QStringLiteral("Сумма не определена !"), QStringLiteral("_KFSumma"));
    // The sum goes into p.Amount; no confirmation is asked on this tab.
    if (!ReadNumber(f.Sum, p.Amount))
        return fault(QStringLiteral("Ошибка ввода цены"), QStringLiteral("_KFSumma"));
    // The credit type picks the rates. 'C' takes only the term rate into Price; 'V' takes only the
    // on-demand rate into Price; 'K' takes the term rate into Price and the on-demand rate into
    // Price2. Any other letter takes neither.
    const char credit = is.CreditType;
    if (credit == 'C' || credit == 'K') {
        if (f.TermRate.trimmed().isEmpty())
            return fault(QStringLiteral("Процентная ставка на срок не определена !"), QStringLiteral("KFPrice"));
        if (!ReadNumber(f.TermRate, p.Price))
            return fault(QStringLiteral("Ошибка ввода процентной ставки на срок"), QStringLiteral("KFPrice"));
    }
    if (credit == 'K' || credit == 'V') {
        // the on-demand rate's counterpart of the term rate's message
        if (f.DemandRate.trimmed().isEmpty())
            return fault(QStringLiteral("Процентная ставка до востребования не определена !"), QStringLiteral("KFStav"));
        double v = 0;
        if (!ReadNumber(f.DemandRate, v))
            return fault(QStringLiteral("Ошибка ввода процентной ставки до востребования"), QStringLiteral("KFStav"));
        (credit == 'V' ? p.Price : p.Price2) = v;
    }
    p.Side = f.Sale ? 'S' : 'B';
    p.Kind = 'p';
    p.Volume = 0;
    p.TradeAccount.clear();
    // The account is checked last, after the side, kind and volume are already written into p.
    if (f.AccountText.isEmpty())
        return fault(QStringLiteral("Счёт не определен !"), QStringLiteral("CBKFKodAcc"));
    p.MoneyAccountId = f.MoneyAccountId;
    return EntryCheck{true, {}, {}};
}

} // namespace orders
