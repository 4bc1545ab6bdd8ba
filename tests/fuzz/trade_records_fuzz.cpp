// Feeds arbitrary bytes to the decoders of the trading replies' sub-records.
// The first byte picks the decoder; the rest is the record. Every decoded text
// must lie within its field, and a decoded row must encode and decode again.
#include "link/trading/trade_records.h"

#include <cstdlib>

using namespace tradeproto;

namespace {

// Aborts when a decoded text claims more characters than its field of N holds, so no later reader
// of s goes past the field.
template <int N>
void check(const ShortStr<N> &s)
{
    if (s.len > N)
        std::abort();
}

// Decodes into a zeroed row and returns quietly when the decoder refuses the bytes. An accepted
// row passes checkRow, is encoded, and must decode again from the encoded bytes. Only that second
// decode is required; the second row is not compared with the first.
template <class Row, class Decode, class Encode, class Check>
void run(const uint8_t *p, size_t n, Decode decode, Encode encode, Check checkRow)
{
    Row r = zeroRow<Row>();
    if (!decode(p, n, r))
        return;
    checkRow(r);
    const QByteArray again = encode(r);
    Row r2 = zeroRow<Row>();
    if (!decode(reinterpret_cast<const uint8_t *>(again.constData()), size_t(again.size()), r2))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Empty input has no selector byte, so there is nothing to run.
    if (size < 1)
        return 0;
    const uint8_t *p = data + 1;
    const size_t n = size - 1;
    // The first byte picks one of nine decoders. For example, a first byte of 0x0B gives 11 % 9 =
    // 2, which runs the order decoder over the remaining n bytes.
    switch (data[0] % 9) {
    case 0:
        run<TIssueRec>(p, n, decodeIssue, encodeIssue, [](const TIssueRec &r) {
            check(r.Code);
            check(r.Isin);
            check(r.Text153);
            check(r.Regime);
            check(r.ModeText);
            check(r.MarketText);
            check(r.Text233);
            check(r.Name);
            check(r.Text307);
            check(r.TypeText);
            check(r.MaturityText);
            check(r.CouponDate);
            check(r.LastTradeDate);
            // fillIssueDerived runs on a copy so that r stays as decoded. The Caption it derives
            // must fit its field and also be at most 40 characters long.
            TIssueRec c = r;
            fillIssueDerived(c);
            check(c.Caption);
            if (c.Caption.len > 40)
                std::abort();
        });
        break;
    case 1:
        run<TToolsRec>(p, n, decodeTools, encodeTools, [](const TToolsRec &r) {
            check(r.Regime);
            check(r.LastTime);
            check(r.SettleCode);
            check(r.OfferDate);
        });
        break;
    case 2:
        run<TOrderRec>(p, n, decodeOrder, encodeOrder, [](const TOrderRec &r) {
            check(r._com);
            check(r.trd_acc);
            check(r._tim);
            check(r._subkod);
            check(r.extref);
        });
        break;
    case 3:
        run<TOffertRec>(p, n, decodeOffert, encodeOffert, [](const TOffertRec &r) {
            check(r.Comment);
            check(r.ClientCode);
            check(r.SettleDate);
            check(r.AcceptTime);
            check(r.Time);
            check(r.Text);
        });
        break;
    case 4:
        run<TAllTransRec>(p, n, decodeAllTrans, encodeAllTrans, [](const TAllTransRec &r) { check(r.Time); });
        break;
    case 5:
        run<TOwnTransRec>(p, n, decodeOwnTrans, encodeOwnTrans, [](const TOwnTransRec &r) {
            check(r.Time);
            check(r.BuyComment);
            check(r.SellComment);
            check(r.BuyDepo);
            check(r.SellDepo);
            check(r.BuyClientCode);
            check(r.SellClientCode);
            check(r.BuyDepoText);
            check(r.SellDepoText);
        });
        break;
    case 6:
        run<TOffQuote>(p, n, decodeOffQuote, encodeOffQuote, [](const TOffQuote &r) { check(r.SettleDate); });
        break;
    case 7:
        // All four small records decode the same bytes in turn. They hold no texts to check, so
        // each is only tested for decoding again after encoding.
        run<TOrderRestRec>(p, n, decodeOrderRest, encodeOrderRest, [](const TOrderRestRec &) {});
        run<TOrderAmountRec>(p, n, decodeOrderAmount, encodeOrderAmount, [](const TOrderAmountRec &) {});
        run<TOffertStateRec>(p, n, decodeOffertState, encodeOffertState, [](const TOffertStateRec &) {});
        run<TQuoteEntry>(p, n, decodeQuoteEntry, encodeQuoteEntry, [](const TQuoteEntry &) {});
        break;
    default:
        // a reply-137 payload: items taken one after another by their n byte
        for (size_t at = 0; at < n;) {
            // offertItemSize reads the next item's length from the item's own bytes. A size of
            // zero, or one larger than what remains, ends the walk. This keeps at moving forward
            // and inside n, so the loop always ends.
            const size_t item = offertItemSize(p + at, n - at);
            if (item == 0 || item > n - at)
                break;
            TOffertRec r = zeroRow<TOffertRec>();
            // Any item whose size was accepted must decode as an offert, or the run aborts.
            if (!decodeOffert(p + at, item, r))
                std::abort();
            check(r.Text);
            at += item;
        }
        break;
    }
    return 0;
}
