/*
 * Converts between Unicode text and the CP866 and CP1251 single-byte pages. The table for each
 * page is built once, through iconv, one byte at a time. encode looks each code point up in the
 * reverse hash, then falls back to a best-fit ASCII substitute or "?". decode maps each byte
 * through a UTF-16 array and converts whole 16- or 32-byte blocks with SSE2 or AVX2 when the
 * page's lower half is ASCII and every byte of a block lies in the page's two longest runs. The
 * cross tables behind the in-place OEM/ANSI converters come from decoding a byte in one page and
 * encoding it into the other.
 */
#include "platform/codepage.h"

#include <QHash>

#include <array>
#include <cstdint>
#include <iconv.h>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// Characters the Cyrillic pages lack, mapped to what a reader would accept.
struct BestFit {
    // Used only for characters with no byte on the page. to may be several characters, so the
    // encoded bytes can outnumber the text's characters; for example, U+2026 becomes three bytes.
    char32_t from;
    const char *to;
};
constexpr BestFit kBestFit[] = {
    {U'\u2013', "-"},
    {U'\u2014', "-"},
    {U'\u2012', "-"},
    {U'\u2010', "-"},
    {U'\u2011', "-"},
    {U'\u2212', "-"},
    {U'\u00AB', "\""},
    {U'\u00BB', "\""},
    {U'\u201C', "\""},
    {U'\u201D', "\""},
    {U'\u201E', "\""},
    {U'\u2018', "'"},
    {U'\u2019', "'"},
    {U'\u201A', "'"},
    {U'\u2116', "N"},
    {U'\u2026', "..."},
    {U'\u00A0', " "},
    {U'\u2022', "*"},
    {U'\u00B7', "."},
    {U'\u2122', "TM"},
    {U'\u00A9', "(c)"},
    {U'\u00AE', "(R)"},
    {U'\u20AC', "EUR"},
    {U'\u00D7', "x"},
    {U'\u00A7', "S"},
    {U'\u00B0', "o"},
    {U'\u00B1', "+-"},
    {U'\u0401', "E"},
    {U'\u0451', "e"},
    {U'\u2030', "%"},
    {U'\u00B5', "u"},
    {U'\u00B6', "P"},
    {U'\u00A4', "*"},
    {U'\u00A6', "|"},
    {U'\u00AD', "-"},
    {U'\u201B', "'"},
    {U'\u201F', "\""},
    {U'\u2039', "<"},
    {U'\u203A', ">"},
};

// toUnicode, toUtf16 and fromUnicode are filled together in buildTable, and runs and asciiSame in
// findRuns, so the block decoders can rely on them agreeing.
struct Table {
    std::array<char32_t, 256> toUnicode{};
    // The same characters as UTF-16 units: both pages lie inside the BMP, so a
    // byte decodes to one unit and a text to a string of its own length.
    std::array<char16_t, 256> toUtf16{};
    // The two longest runs of upper bytes whose characters follow each other
    // as the bytes do (a page's alphabet): unit = byte + offset for lo..hi.
    // With ASCII below 0x80 they let a decoder convert 16 bytes at a time.
    struct Run {
        // lo above hi marks an empty run; the block decoders then set both bounds to 0x7F, which
        // no flipped byte exceeds, so the run never matches.
        uint8_t lo = 1, hi = 0; // empty
        uint16_t offset = 0;
    } runs[2];
    bool asciiSame = false; // bytes below 0x80 are their own characters
    // Holds the first byte found for each code point; a later byte decoding to the same point does
    // not replace it.
    QHash<char32_t, uint8_t> fromUnicode;
};

// Walks the upper half in maximal stretches where unit minus byte stays constant and keeps the two
// widest stretches that are longer than one byte and do not decode to U+FFFD; a tie keeps the
// earlier run. For example, if bytes 0xC0 to 0xFF decoded to units starting at U+0410, that
// stretch would get offset 0x410-0xC0 = 0x350.
void findRuns(Table &t)
{
    t.asciiSame = true;
    for (int b = 0; b < 0x80; ++b)
        t.asciiSame = t.asciiSame && t.toUtf16[size_t(b)] == char16_t(b);
    for (int b = 0x80; b < 0x100;) {
        int e = b;
        // When a unit is below its byte the difference is negative. Stored as uint16_t it wraps,
        // and the 16-bit additions in the decoders wrap back to the right unit.
        const int off = int(t.toUtf16[size_t(b)]) - b;
        while (e + 1 < 0x100 && int(t.toUtf16[size_t(e + 1)]) - (e + 1) == off)
            ++e;
        const Table::Run run{uint8_t(b), uint8_t(e), uint16_t(off)};
        auto width = [](const Table::Run &r) { return r.hi >= r.lo ? r.hi - r.lo + 1 : 0; };
        if (t.toUtf16[size_t(b)] != u'\uFFFD' && width(run) > 1) {
            if (width(run) > width(t.runs[0])) {
                t.runs[1] = t.runs[0];
                t.runs[0] = run;
            } else if (width(run) > width(t.runs[1])) {
                t.runs[1] = run;
            }
        }
        b = e + 1;
    }
}

Table buildTable(const char *iconvName)
{
    Table t;
    // If iconv cannot open the page, every upper byte falls back to U+FFFD.
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        uint8_t out[8] = {};
        char *pin = &in;
        char *pout = reinterpret_cast<char *>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        char32_t cp = b < 128 ? char32_t(b) : U'\uFFFD';
        // Four bytes left out of eight means exactly one UTF-32 character was produced.
        if (cd != iconv_t(-1) && iconv(cd, &pin, &inLeft, &pout, &outLeft) != size_t(-1) && outLeft == 4)
            cp = char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        // Points beyond the BMP are dropped so that each byte stays one UTF-16 unit.
        if (cp > 0xFFFF)
            cp = U'\uFFFD';
        t.toUnicode[size_t(b)] = cp;
        t.toUtf16[size_t(b)] = char16_t(cp);
        if (cp != U'\uFFFD' && !t.fromUnicode.contains(cp))
            t.fromUnicode.insert(cp, uint8_t(b));
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    findRuns(t);
    return t;
}

const Table &table(CodePage page)
{
    // call_once builds both tables on the first call from any thread.
    static Table cp866, cp1251;
    static std::once_flag once;
    std::call_once(once, [] {
        cp866 = buildTable("CP866");
        cp1251 = buildTable("CP1251");
    });
    // Any page other than Cp866 gets the CP1251 table.
    return page == CodePage::Cp866 ? cp866 : cp1251;
}

std::array<uint8_t, 256> buildCross(CodePage from, CodePage to)
{
    std::array<uint8_t, 256> x{};
    const Table &src = table(from);
    for (int b = 0; b < 256; ++b) {
        QByteArray e = encode(QString::fromUcs4(&src.toUnicode[size_t(b)], 1), to);
        // A single-byte result, including a one-byte best fit such as "-", is kept. Otherwise an
        // ASCII byte keeps its value and an upper byte becomes '?'.
        x[size_t(b)] = e.size() == 1 ? uint8_t(e[0]) : uint8_t(b < 128 ? b : '?');
    }
    return x;
}

const std::array<uint8_t, 256> &oemToAnsiTable()
{
    static const auto t = buildCross(CodePage::Cp866, CodePage::Cp1251);
    return t;
}

const std::array<uint8_t, 256> &ansiToOemTable()
{
    static const auto t = buildCross(CodePage::Cp1251, CodePage::Cp866);
    return t;
}

#if defined(__x86_64__)
// The same over 32 bytes at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const Table &t, const uint8_t *b, std::size_t len,
                                                             char16_t *d)
{
    // Same thresholds as the SSE2 path: flipping the top bit lets signed compares order the bytes.
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    __m256i above[2], below[2], offset[2];
    for (int r = 0; r < 2; ++r) {
        const Table::Run &run = t.runs[r];
        const bool empty = run.hi < run.lo;
        above[r] = _mm256_set1_epi8(char(empty ? 0x7F : run.lo - 1 - 0x80));
        below[r] = _mm256_set1_epi8(char(empty ? 0x7F : run.hi - 0x80));
        offset[r] = _mm256_set1_epi16(short(run.offset));
    }
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        const __m256i s = _mm256_xor_si256(v, flip);
        const __m256i in0 = _mm256_andnot_si256(_mm256_cmpgt_epi8(s, below[0]), _mm256_cmpgt_epi8(s, above[0]));
        const __m256i in1 = _mm256_andnot_si256(_mm256_cmpgt_epi8(s, below[1]), _mm256_cmpgt_epi8(s, above[1]));
        // A byte above -1 as signed is below 0x80, i.e. ASCII.
        const __m256i ascii = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(-1));
        // A mask short of all 32 bits means some byte lies outside ASCII and both runs, so the
        // whole block goes through the table.
        if (_mm256_movemask_epi8(_mm256_or_si256(ascii, _mm256_or_si256(in0, in1))) != -1) {
            for (std::size_t k = i; k < i + 32; ++k)
                d[k] = t.toUtf16[b[k]];
            continue;
        }
        // Each half of the bytes widened to units, plus its run's offset.
        const __m128i vl = _mm256_castsi256_si128(v), vh = _mm256_extracti128_si256(v, 1);
        const __m128i al = _mm256_castsi256_si128(in0), ah = _mm256_extracti128_si256(in0, 1);
        const __m128i bl = _mm256_castsi256_si128(in1), bh = _mm256_extracti128_si256(in1, 1);
        // cvtepi8_epi16 sign-extends each 0xFF mask byte to 0xFFFF, so the AND picks the run's
        // offset and leaves 0 for ASCII bytes. Widening each 128-bit half separately keeps the
        // bytes in order across the AVX2 lanes.
        const __m256i addl = _mm256_or_si256(_mm256_and_si256(_mm256_cvtepi8_epi16(al), offset[0]),
                                             _mm256_and_si256(_mm256_cvtepi8_epi16(bl), offset[1]));
        const __m256i addh = _mm256_or_si256(_mm256_and_si256(_mm256_cvtepi8_epi16(ah), offset[0]),
                                             _mm256_and_si256(_mm256_cvtepi8_epi16(bh), offset[1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_add_epi16(_mm256_cvtepu8_epi16(vl), addl));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i + 16), _mm256_add_epi16(_mm256_cvtepu8_epi16(vh), addh));
    }
    return i;
}

bool hasAvx2()
{
    // The CPU check runs once and is cached.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

#if defined(__SSE2__)
// Decodes whole blocks of 16 bytes that hold only ASCII and bytes of the
// page's two runs; a block with any other byte goes through the table.
// Returns the bytes done (a multiple of 16).
std::size_t decodeBlocks(const Table &t, const uint8_t *b, std::size_t len, char16_t *d)
{
    // ASCII bytes are stored as bytes widened without an offset, which is right only when the
    // lower half decodes to itself.
    if (!t.asciiSame)
        return 0;
    std::size_t done = 0;
#if defined(__x86_64__)
    // AVX2 takes the 32-byte blocks first, SSE2 takes up to one more 16-byte block, and the caller
    // converts the last bytes.
    if (hasAvx2()) {
        done = decodeBlocksAvx2(t, b, len, d);
        b += done;
        d += done;
        len -= done;
    }
#endif
    const __m128i zero = _mm_setzero_si128();
    const __m128i flip = _mm_set1_epi8(char(0x80));
    __m128i above[2], below[2], offset[2];
    for (int r = 0; r < 2; ++r) {
        // Bytes compared as signed after flipping the top bit keep their order.
        const Table::Run &run = t.runs[r];
        const bool empty = run.hi < run.lo;
        // The byte is in the run when its flipped value is above lo-1 and not above hi. For
        // example, with lo 0xC0 and hi 0xFF, byte 0xC5 flips to 0x45, which is above 0x3F and not
        // above 0x7F, so it is inside.
        above[r] = _mm_set1_epi8(char(empty ? 0x7F : run.lo - 1 - 0x80));
        below[r] = _mm_set1_epi8(char(empty ? 0x7F : run.hi - 0x80));
        offset[r] = _mm_set1_epi16(short(run.offset));
    }
    std::size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i s = _mm_xor_si128(v, flip);
        const __m128i in0 = _mm_andnot_si128(_mm_cmpgt_epi8(s, below[0]), _mm_cmpgt_epi8(s, above[0]));
        const __m128i in1 = _mm_andnot_si128(_mm_cmpgt_epi8(s, below[1]), _mm_cmpgt_epi8(s, above[1]));
        const __m128i ascii = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));
        if (_mm_movemask_epi8(_mm_or_si128(ascii, _mm_or_si128(in0, in1))) != 0xFFFF) {
            for (std::size_t k = i; k < i + 16; ++k)
                d[k] = t.toUtf16[b[k]];
            continue;
        }
        auto half = [&](__m128i bytes, __m128i m0, __m128i m1) {
            const __m128i add = _mm_or_si128(_mm_and_si128(m0, offset[0]), _mm_and_si128(m1, offset[1]));
            return _mm_add_epi16(bytes, add);
        };
        // Unpacking with zero widens the bytes to units. Unpacking a mask with itself turns each
        // 0xFF into 0xFFFF, so the AND selects the whole offset.
        const __m128i lo = half(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(in0, in0), _mm_unpacklo_epi8(in1, in1));
        const __m128i hi = half(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(in0, in0), _mm_unpackhi_epi8(in1, in1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 8), hi);
    }
    return done + i;
}
#else
// Without SSE2 every byte goes through the table in decode.
std::size_t decodeBlocks(const Table &, const uint8_t *, std::size_t, char16_t *)
{
    return 0;
}
#endif

} // namespace

QByteArray encode(const QString &text, CodePage page, bool *exact)
{
    const Table &t = table(page);
    QByteArray out;
    out.reserve(text.size());
    bool allExact = true;
    // toUcs4 joins surrogate pairs into one code point. Such a point has no table entry and takes
    // the fallback.
    for (char32_t cp : text.toUcs4()) {
        auto it = t.fromUnicode.constFind(cp);
        if (it != t.fromUnicode.constEnd()) {
            out.append(char(it.value()));
            continue;
        }
        allExact = false;
        const char *fit = nullptr;
        for (const BestFit &bf : kBestFit)
            if (bf.from == cp) {
                fit = bf.to;
                break;
            }
        // A character with neither a byte nor a best fit becomes "?".
        out.append(fit ? fit : "?");
    }
    if (exact)
        *exact = allExact;
    return out;
}

QString decode(const char *bytes, std::size_t len, CodePage page)
{
    // Empty input gives a null QString.
    if (len == 0)
        return QString();
    const Table &t = table(page);
    // The output has exactly len units because each byte decodes to one unit.
    QString out(qsizetype(len), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    const auto *b = reinterpret_cast<const uint8_t *>(bytes);
    std::size_t i = decodeBlocks(t, b, len, d);
    for (; i < len; ++i)
        d[i] = t.toUtf16[b[i]];
    return out;
}

QString decode(const QByteArray &bytes, CodePage page)
{
    return decode(bytes.constData(), std::size_t(bytes.size()), page);
}

bool canEncode(const QString &text, CodePage page)
{
    bool exact = true;
    (void)encode(text, page, &exact);
    // False as soon as any character needed a best fit or "?".
    return exact;
}

void oemToAnsiInPlace(char *buf, std::size_t len)
{
    // The cross table is built on first use and shared by later calls.
    const auto &x = oemToAnsiTable();
    for (std::size_t i = 0; i < len; ++i)
        buf[i] = char(x[uint8_t(buf[i])]);
}

void ansiToOemInPlace(char *buf, std::size_t len)
{
    const auto &x = ansiToOemTable();
    for (std::size_t i = 0; i < len; ++i)
        buf[i] = char(x[uint8_t(buf[i])]);
}

QByteArray oemToAnsi(const QByteArray &oem)
{
    // The bytes are converted in a copy, so the argument is left unchanged.
    QByteArray r = oem;
    oemToAnsiInPlace(r.data(), std::size_t(r.size()));
    return r;
}

QByteArray ansiToOem(const QByteArray &ansi)
{
    QByteArray r = ansi;
    ansiToOemInPlace(r.data(), std::size_t(r.size()));
    return r;
}

} // namespace platform
