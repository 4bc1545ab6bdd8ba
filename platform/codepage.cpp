#include "platform/codepage.h"

#include <QHash>

#include <array>
#include <iconv.h>
#include <mutex>

namespace platform {
namespace {

// Characters the Cyrillic pages lack, mapped to what a reader would accept.
struct BestFit {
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

struct Table {
    std::array<char32_t, 256> toUnicode{};
    // The same characters as UTF-16 units: both pages lie inside the BMP, so a
    // byte decodes to one unit and a text to a string of its own length.
    std::array<char16_t, 256> toUtf16{};
    QHash<char32_t, uint8_t> fromUnicode;
};

Table buildTable(const char *iconvName)
{
    Table t;
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        uint8_t out[8] = {};
        char *pin = &in;
        char *pout = reinterpret_cast<char *>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        char32_t cp = b < 128 ? char32_t(b) : U'\uFFFD';
        if (cd != iconv_t(-1) && iconv(cd, &pin, &inLeft, &pout, &outLeft) != size_t(-1) && outLeft == 4)
            cp = char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        if (cp > 0xFFFF)
            cp = U'\uFFFD';
        t.toUnicode[size_t(b)] = cp;
        t.toUtf16[size_t(b)] = char16_t(cp);
        if (cp != U'\uFFFD' && !t.fromUnicode.contains(cp))
            t.fromUnicode.insert(cp, uint8_t(b));
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    return t;
}

const Table &table(CodePage page)
{
    static Table cp866, cp1251;
    static std::once_flag once;
    std::call_once(once, [] {
        cp866 = buildTable("CP866");
        cp1251 = buildTable("CP1251");
    });
    return page == CodePage::Cp866 ? cp866 : cp1251;
}

std::array<uint8_t, 256> buildCross(CodePage from, CodePage to)
{
    std::array<uint8_t, 256> x{};
    const Table &src = table(from);
    for (int b = 0; b < 256; ++b) {
        QByteArray e = encode(QString::fromUcs4(&src.toUnicode[size_t(b)], 1), to);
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

} // namespace

QByteArray encode(const QString &text, CodePage page, bool *exact)
{
    const Table &t = table(page);
    QByteArray out;
    out.reserve(text.size());
    bool allExact = true;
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
        out.append(fit ? fit : "?");
    }
    if (exact)
        *exact = allExact;
    return out;
}

QString decode(const char *bytes, std::size_t len, CodePage page)
{
    if (len == 0)
        return QString();
    const std::array<char16_t, 256> &units = table(page).toUtf16;
    QString out(qsizetype(len), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    const auto *b = reinterpret_cast<const uint8_t *>(bytes);
    for (std::size_t i = 0; i < len; ++i)
        d[i] = units[b[i]];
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
    return exact;
}

void oemToAnsiInPlace(char *buf, std::size_t len)
{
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
