/*
 * Turns an auction or dealer regime letter, together with the order's price and amount, into the
 * dialog's starting choices for order kind and typed fields. It also chooses which rows of the
 * account and deponent lists are offered and which row is selected first. Both list rules share
 * one template, which filters a list and keeps the last row that matches the default.
 */
#include "orders/order_fill.h"

namespace orders {

AuctionEntry AuctionEntryFor(char regime, double price, double amount)
{
    AuctionEntry e;
    switch (regime) {
    case 'a':
        // Regime 'a' with an amount starts by amount and shows it. Without one, the kind is left
        // unchanged and the sum is worked out again.
        if (amount != 0) {
            e.KindIndex = 1;
            e.ShowAmount = true;
        } else {
            e.RecalcSum = true;
        }
        break;
    case 'o':
        e.ClearSum = true;
        e.ClearPrice = price == 0;
        e.KindIndex = price != 0 ? 0 : 1;
        break;
    case 'b':
    case 'c': e.KindIndex = 0; break;
    // Example: price 0 and amount 500 give by-amount (1), a cleared price and a shown amount, so
    // the sum is kept. Price 0 and amount 0 clear the sum as well.
    case 'd':
        // a dealer's order by price drops its amount; by amount it keeps it
        e.SideEnabled = true;
        e.KindIndex = price != 0 ? 0 : 1;
        e.ClearPrice = price == 0;
        e.ShowAmount = price == 0 && amount != 0;
        e.ClearSum = !e.ShowAmount;
        break;
    // Unknown letters return the defaults: kind -1 and every flag false.
    default: break;
    }
    return e;
}

namespace {

// Rows holds source indexes of the admitted rows only. Current counts positions within Rows, and a
// later default match overrides an earlier one.
template <typename Row>
Offered offered(const std::vector<Row> &rows, const std::function<bool(const Row &)> &admit,
                const std::function<bool(const Row &)> &isDefault)
{
    Offered o;
    for (int i = 0; i < int(rows.size()); ++i) {
        const Row &r = rows[size_t(i)];
        if (!admit(r))
            continue;
        o.Rows.push_back(i);
        if (isDefault(r))
            o.Current = int(o.Rows.size()) - 1;
    }
    // With no default match the first offered row is chosen; with none offered, Current stays -1.
    if (o.Current < 0 && !o.Rows.empty())
        o.Current = 0;
    return o;
}

} // namespace

Offered OfferedAccounts(const std::vector<workstation::TMoneyAccountRec> &accounts,
                        const std::function<bool(const QString &number)> &admit, const QString &defaultTrade)
{
    using Row = workstation::TMoneyAccountRec;
    const QString trade = defaultTrade.trimmed();
    return offered<Row>(
        accounts,
        [&](const Row &a) {
            const QString t = a.Type.trimmed();
            // Both the type and the number are trimmed before they are compared, so "J " passes,
            // and admit sees the trimmed number.
            return (t == QLatin1String("J") || t == QLatin1String("j")) && admit(a.Number.trimmed());
        },
        [&](const Row &a) { return a.Number.trimmed() == trade; });
}

Offered OfferedDeponents(const std::vector<workstation::TDeponentRec> &deponents, bool ownOnly,
                         const QString &defaultDepo)
{
    using Row = workstation::TDeponentRec;
    const QString depo = defaultDepo.trimmed();
    return offered<Row>(
        deponents, [&](const Row &d) { return !ownOnly || d.TypeLetter.trimmed() == QLatin1String("j"); },
        [&](const Row &d) { return d.Code.trimmed() == depo; });
}

} // namespace orders
