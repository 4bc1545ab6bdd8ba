/*
 * Converts the trading stream's reply sub-records between wire bytes and the packed row structs,
 * and fills the derived client fields of an instrument row. Each record type has a Layout table
 * listing its runs of big-endian numbers and its length-prefixed texts. decodeWith copies the wire
 * bytes over the front of a row, byte-swaps the numbers, clamps the length bytes and converts the
 * OEM texts; encodeWith applies the same steps to a copy of the row's first size bytes. Order and
 * offer records also move the wire's instrument index into an in-memory field, and offers carry an
 * optional trailing text. fillIssueDerived uses parseShortDate and captionInto to fill Maturity,
 * CouponDateValue and Caption.
 */
#include "link/trading/trade_records.h"

#include <QDate>

#include <algorithm>

#include "platform/codepage.h"

namespace tradeproto {

namespace {

// What a record holds besides raw bytes: runs of big-endian numbers and the
// length-prefixed texts.
struct NumberRun {
    // The first number of the run sits at this offset, and count numbers of width bytes follow
    // each other with no gap.
    int offset;
    int count;
    int width; // 4 or 8
};
struct TextField {
    int offset;
    // The length byte sits at offset and the characters start at offset + 1; a length byte above
    // room is cut to room.
    int room; // n of string[n]
    bool oem;
};
struct Layout {
    // The exact wire size of the record; decodeWith rejects any other size.
    int size;
    std::initializer_list<NumberRun> numbers;
    std::initializer_list<TextField> texts;
};

// Example: {0, 9, 8} covers the nine doubles at 0..71 and {72, 13, 4} the thirteen int32 at
// 72..123 (IssueIndex to LotSize); each text entry names a ShortStr offset and its N.
const Layout IssueLayout{IssueWireSize,
                         {{0, 9, 8}, {72, 13, 4}},
                         {{125, 13, true}, {139, 13, true}, {153, 61, true}, {217, 2, false}, {221, 5, false}, {227, 5, true}, {233, 21, true}, {255, 51, true}, {307, 21, true}, {329, 31, true}, {362, 11, false}, {374, 11, false}, {398, 23, false}}};
const Layout ToolsLayout{ToolsWireSize,
                         {{0, 27, 8}, {216, 9, 4}},
                         {{252, 2, false}, {256, 8, false}, {266, 4, false}, {271, 11, false}}};
const Layout OrderLayout{OrderWireSize,
                         {{0, 8, 8}, {64, 10, 4}},
                         {{105, 21, true}, {127, 13, false}, {141, 9, false}, {152, 13, true}, {168, 13, false}}};
const Layout OrderRestLayout{OrderRestWireSize, {{0, 4, 8}, {32, 4, 4}}, {}};
const Layout OrderAmountLayout{OrderAmountWireSize, {{0, 1, 8}, {8, 2, 4}}, {}};
const Layout OffertLayout{OffertWireSize,
                          {{0, 1, 8}, {8, 10, 4}},
                          {{50, 21, true}, {72, 5, true}, {78, 11, false}, {90, 6, false}, {97, 9, false}}};
const Layout OffertStateLayout{OffertStateWireSize, {{0, 2, 4}}, {}};
const Layout QuoteEntryLayout{QuoteEntryWireSize, {{0, 3, 8}, {24, 1, 4}}, {}};
const Layout OffQuoteLayout{OffQuoteWireSize, {{0, 1, 8}, {8, 3, 4}}, {{21, 10, false}}};
const Layout AllTransLayout{AllTransWireSize, {{0, 4, 8}, {32, 4, 4}}, {{48, 9, false}}};
const Layout OwnTransLayout{OwnTransWireSize,
                            {{0, 6, 8}, {48, 14, 4}},
                            {{104, 9, false}, {114, 21, true}, {136, 21, true}, {158, 13, false}, {172, 13, false}, {186, 13, true}, {200, 13, true}, {242, 26, false}, {269, 26, false}}};

// Each number is loaded whole, byte-swapped and stored back.
void swapNumbers(uint8_t *b, const Layout &l)
{
    for (const NumberRun &r : l.numbers) {
        // The numbers go through memcpy because the packed rows put them at unaligned offsets.
        uint8_t *p = b + r.offset;
        if (r.width == 8) {
            for (int i = 0; i < r.count; ++i, p += 8) {
                uint64_t v;
                std::memcpy(&v, p, 8);
                v = __builtin_bswap64(v);
                std::memcpy(p, &v, 8);
            }
        } else {
            for (int i = 0; i < r.count; ++i, p += 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v = __builtin_bswap32(v);
                std::memcpy(p, &v, 4);
            }
        }
    }
}

enum class Direction { FromWire,
                       ToWire };

void convertTexts(uint8_t *b, const Layout &l, Direction d)
{
    for (const TextField &t : l.texts) {
        uint8_t &len = b[t.offset];
        // Every listed text is clamped, OEM or not, so the conversion below never runs past the
        // field. Example: a length byte of 200 in a string[13] becomes 13.
        if (len > t.room)
            len = uint8_t(t.room);
        if (!t.oem)
            continue;
        char *text = reinterpret_cast<char *>(b + t.offset + 1);
        if (d == Direction::FromWire)
            platform::oemToAnsiInPlace(text, len);
        else
            platform::ansiToOemInPlace(text, len);
    }
}

template <class T>
bool decodeWith(const Layout &l, const uint8_t *p, size_t size, T &out)
{
    static_assert(IsRow<T>);
    // The size > sizeof(T) test keeps the memcpy inside the row. Every check comes before the
    // copy, so on false the row is untouched.
    if (p == nullptr || size != size_t(l.size) || size > sizeof(T))
        return false;
    // In place: the row's bytes past the record keep what they held.
    auto *buf = reinterpret_cast<uint8_t *>(&out);
    std::memcpy(buf, p, size);
    swapNumbers(buf, l);
    convertTexts(buf, l, Direction::FromWire);
    return true;
}

template <class T>
QByteArray encodeWith(const Layout &l, const T &row)
{
    static_assert(IsRow<T>);
    // Only the first l.size bytes are copied, so in-memory fields never reach the wire, and the
    // conversions work on this copy rather than on the caller's row.
    QByteArray out(reinterpret_cast<const char *>(&row), l.size);
    uint8_t *b = reinterpret_cast<uint8_t *>(out.data());
    convertTexts(b, l, Direction::ToWire);
    swapNumbers(b, l);
    return out;
}

} // namespace

bool decodeIssue(const uint8_t *p, size_t size, TIssueRec &row)
{
    return decodeWith(IssueLayout, p, size, row);
}

bool decodeTools(const uint8_t *p, size_t size, TToolsRec &row)
{
    return decodeWith(ToolsLayout, p, size, row);
}

bool decodeOrder(const uint8_t *p, size_t size, TOrderRec &row)
{
    if (!decodeWith(OrderLayout, p, size, row))
        return false;
    // The wire's +72 holds the instrument index; idx keeps it, and _is_id holds the same value
    // until the caller stores the id there.
    row.idx = row._is_id;
    return true;
}

bool decodeOrderRest(const uint8_t *p, size_t size, TOrderRestRec &rec)
{
    return decodeWith(OrderRestLayout, p, size, rec);
}

bool decodeOrderAmount(const uint8_t *p, size_t size, TOrderAmountRec &rec)
{
    return decodeWith(OrderAmountLayout, p, size, rec);
}

bool decodeOffert(const uint8_t *p, size_t size, TOffertRec &row)
{
    // The item must be exactly 1 + 108 + n bytes, with n = p[0]. Example: n = 6 needs 115 bytes.
    if (p == nullptr || size == 0 || size != offertItemSize(p, size))
        return false;
    const int n = p[0];
    // Decoding into a copy leaves row unchanged when the fixed part fails.
    TOffertRec r = row;
    if (!decodeWith(OffertLayout, p + 1, OffertWireSize, r))
        return false;
    r.IssueIndex = r.IssueId;
    std::memset(&r.Text, 0, sizeof r.Text);
    // With n = 0 no text follows and Text stays zeroed.
    if (n > 0) {
        // string[n - 1] at +108: its own length byte, cut to what the item
        // carries and to the row's 199 characters
        const uint8_t *t = p + 1 + OffertWireSize;
        int len = t[0];
        // Example: n = 6 with a length byte of 9 gives len 5, the room the item carries after that
        // length byte.
        if (len > n - 1)
            len = n - 1;
        if (len > MaxOffertText)
            len = MaxOffertText;
        r.Text.len = uint8_t(len);
        std::memcpy(r.Text.text, t + 1, size_t(len));
        platform::oemToAnsiInPlace(r.Text.text, size_t(len));
    }
    row = r;
    return true;
}

bool decodeOffertState(const uint8_t *p, size_t size, TOffertStateRec &rec)
{
    return decodeWith(OffertStateLayout, p, size, rec);
}

bool decodeQuoteEntry(const uint8_t *p, size_t size, TQuoteEntry &e)
{
    return decodeWith(QuoteEntryLayout, p, size, e);
}

bool decodeOffQuote(const uint8_t *p, size_t size, TOffQuote &e)
{
    return decodeWith(OffQuoteLayout, p, size, e);
}

bool decodeAllTrans(const uint8_t *p, size_t size, TAllTransRec &row)
{
    return decodeWith(AllTransLayout, p, size, row);
}

bool decodeOwnTrans(const uint8_t *p, size_t size, TOwnTransRec &row)
{
    return decodeWith(OwnTransLayout, p, size, row);
}

QByteArray encodeIssue(const TIssueRec &row)
{
    return encodeWith(IssueLayout, row);
}

QByteArray encodeTools(const TToolsRec &row)
{
    return encodeWith(ToolsLayout, row);
}

QByteArray encodeOrder(const TOrderRec &row)
{
    // The copy lets wire +72 carry idx, which reverses decodeOrder.
    TOrderRec r = row;
    r._is_id = row.idx;
    return encodeWith(OrderLayout, r);
}

QByteArray encodeOrderRest(const TOrderRestRec &rec)
{
    return encodeWith(OrderRestLayout, rec);
}

QByteArray encodeOrderAmount(const TOrderAmountRec &rec)
{
    return encodeWith(OrderAmountLayout, rec);
}

QByteArray encodeOffert(const TOffertRec &row)
{
    TOffertRec r = row;
    r.IssueId = row.IssueIndex;
    const QByteArray fixed = encodeWith(OffertLayout, r);
    const int len = row.Text.length() > MaxOffertText ? MaxOffertText : row.Text.length();
    // n counts the length byte plus the text. Example: a 5-character text gives n = 6 and a
    // 115-byte item. An empty text gives n = 0 with no string after the fixed part, as
    // decodeOffert expects.
    const int n = len > 0 ? len + 1 : 0;
    QByteArray out;
    out.reserve(1 + OffertWireSize + n);
    out.append(char(n));
    out.append(fixed);
    if (n > 0) {
        out.append(char(len));
        out.append(platform::ansiToOem(QByteArray(row.Text.text, len)));
    }
    return out;
}

QByteArray encodeOffertState(const TOffertStateRec &rec)
{
    return encodeWith(OffertStateLayout, rec);
}

QByteArray encodeQuoteEntry(const TQuoteEntry &e)
{
    return encodeWith(QuoteEntryLayout, e);
}

QByteArray encodeOffQuote(const TOffQuote &e)
{
    return encodeWith(OffQuoteLayout, e);
}

QByteArray encodeAllTrans(const TAllTransRec &row)
{
    return encodeWith(AllTransLayout, row);
}

QByteArray encodeOwnTrans(const TOwnTransRec &row)
{
    return encodeWith(OwnTransLayout, row);
}

namespace {

// What QByteArray::trimmed takes away: ASCII blanks at both ends.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Moves the pointer and shortens the length in place; nothing is copied.
void trimmed(const char *&p, int &len)
{
    while (len > 0 && blank(p[0]))
        ++p, --len;
    while (len > 0 && blank(p[len - 1]))
        --len;
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

int twoDigits(const char *p)
{
    // Assumes both characters are digits; parseShortDate checks them before calling.
    return (p[0] - '0') * 10 + (p[1] - '0');
}

double daysOf(int y, int m, int d)
{
    // An impossible date such as 31.02.2024 gives 0, the same value as "no date". Example:
    // 31.12.1899 gives 1.
    const QDate date(y, m, d);
    if (!date.isValid())
        return 0;
    return double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

// The general reading of a short date, for texts that are not plain digits.
double parseShortDateSlow(const QByteArray &t)
{
    bool okD = false, okM = false, okY = false;
    // Each field goes to QByteArray::toInt, which decides which non-digit forms count as numbers;
    // any rejected field gives 0.
    const int d = t.mid(0, 2).toInt(&okD);
    const int m = t.mid(3, 2).toInt(&okM);
    const int y = t.mid(6, 4).toInt(&okY);
    if (!okD || !okM || !okY)
        return 0;
    return daysOf(y, m, d);
}

double parseShortDate(const char *p, int len)
{
    trimmed(p, len);
    // After trimming, the text must be exactly 10 characters with dots at 2 and 5, so "5.3.2024"
    // gives 0.
    if (len != 10 || p[2] != '.' || p[5] != '.')
        return 0;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!digit(p[i]))
            return parseShortDateSlow(QByteArray(p, len));
    // Example: "05.03.2024" gives year 20 * 100 + 24 = 2024, month 3, day 5.
    return daysOf(twoDigits(p + 6) * 100 + twoDigits(p + 8), twoDigits(p + 3), twoDigits(p));
}

// The caption into out (room for 40); returns its length.
int captionInto(const TIssueRec &row, char *out)
{
    constexpr int kRoom = 40, kCode = 12;
    const char *code = row.Code.text;
    int codeLen = row.Code.length();
    trimmed(code, codeLen);
    codeLen = std::min(codeLen, kCode);
    // For types 3 and 5 the bracketed part is TypeText; for every other type it is Name.
    const bool futuresLike = row.IssueType == 3 || row.IssueType == 5;
    const char *name = futuresLike ? row.TypeText.text : row.Name.text;
    int nameLen = futuresLike ? row.TypeText.length() : row.Name.length();
    trimmed(name, nameLen);
    std::memcpy(out, code, size_t(codeLen));
    // The code is cut or space-padded to exactly 12 characters, so the name always starts at 14
    // after " (".
    std::memset(out + codeLen, ' ', size_t(kCode - codeLen));
    int n = kCode;
    out[n++] = ' ';
    out[n++] = '(';
    // At most 40 - 14 = 26 name characters fit. Example: a 30-character name fills all 26, n
    // reaches 40, and no ")" is added.
    const int take = std::min(nameLen, kRoom - n);
    std::memcpy(out + n, name, size_t(take));
    n += take;
    if (n < kRoom)
        out[n++] = ')';
    return n;
}

} // namespace

double parseShortDate(const QByteArray &text)
{
    return parseShortDate(text.constData(), int(text.size()));
}

QByteArray issueCaption(const TIssueRec &row)
{
    // captionInto writes every byte below the length it returns, so the unwritten tail of buf is
    // never read.
    char buf[40];
    return QByteArray(buf, captionInto(row, buf));
}

void fillIssueDerived(TIssueRec &row)
{
    // Each date is 0 when its text is empty or not a valid dd.mm.yyyy.
    row.Maturity = parseShortDate(row.MaturityText.text, row.MaturityText.length());
    row.CouponDateValue = parseShortDate(row.CouponDate.text, row.CouponDate.length());
    char buf[40];
    const int n = captionInto(row, buf);
    static_assert(decltype(row.Caption)::Capacity == 40);
    // The whole field is zeroed first, so bytes past the caption are zero and not left from an
    // earlier row.
    std::memset(row.Caption.text, 0, sizeof row.Caption.text);
    std::memcpy(row.Caption.text, buf, size_t(n));
    row.Caption.len = uint8_t(n);
}

} // namespace tradeproto
