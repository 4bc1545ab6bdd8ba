/*
 * Converts cell styles to and from Qt types and to and from their stored 84-byte record. A stored
 * colour is an int32 holding either 0x00BBGGRR or, when negative, a system colour index in its low
 * byte, which is read from the application palette. Fonts are stored as a name, a point size and
 * style bits; SetFont converts pixel-sized fonts to points. EncodeCellStyle and DecodeCellStyle
 * copy the fields to and from the record, with the font name in Windows-1251 cut to 50 bytes.
 */
#include "workstation/shell/cell_style.h"

#include "platform/codepage.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>

namespace workstation {

namespace {

// System colour indexes as the Windows colour constants number them.
QColor systemColor(int index)
{
    // The palette is read on every call, so system colours follow the current application palette.
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 5: // clWindow
        return pal.color(QPalette::Base);
    case 8: // clWindowText
        return pal.color(QPalette::Text);
    case 13: // clHighlight
        return pal.color(QPalette::Highlight);
    case 14: // clHighlightText
        return pal.color(QPalette::HighlightedText);
    case 15: // clBtnFace
        return pal.color(QPalette::Button);
    case 17: // clGrayText
        return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: // clBtnText
        return pal.color(QPalette::ButtonText);
    case 23: // clInfoText
        return pal.color(QPalette::ToolTipText);
    case 24: // clInfoBk
        return pal.color(QPalette::ToolTipBase);
    case 1:  // clBackground
    case 12: // clAppWorkSpace
        return pal.color(QPalette::Window);
    // Any index not listed falls back to the window colour, the same as cases 1 and 12.
    default:
        return pal.color(QPalette::Window);
    }
}

} // namespace

QColor ColorFromStored(std::int32_t value)
{
    // Only the low byte picks the colour: clWindowText, 0xFF000008, gives index 8, which is the
    // palette's Text colour.
    if (value < 0)
        return systemColor(int(std::uint32_t(value) & 0xFF));
    const auto v = std::uint32_t(value);
    // For example, 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

std::int32_t ColorToStored(const QColor &color)
{
    // Alpha is dropped and the top byte stays zero, so the result is never negative and never read
    // back as a system colour.
    return std::int32_t(std::uint32_t(color.red()) | (std::uint32_t(color.green()) << 8) |
                        (std::uint32_t(color.blue()) << 16));
}

std::uint8_t FontStyleBits(const QFont &font)
{
    std::uint8_t bits = 0;
    if (font.bold())
        bits |= fsBold;
    if (font.italic())
        bits |= fsItalic;
    if (font.underline())
        bits |= fsUnderline;
    if (font.strikeOut())
        bits |= fsStrikeOut;
    return bits;
}

void ApplyFontStyleBits(QFont &font, std::uint8_t bits)
{
    font.setBold(bits & fsBold);
    font.setItalic(bits & fsItalic);
    font.setUnderline(bits & fsUnderline);
    font.setStrikeOut(bits & fsStrikeOut);
}

int FontPixelHeight(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // A 9-point font gives 9 * 96 / 72 = 12 pixels.
    return int(std::lround(font.pointSizeF() * 96.0 / 72.0));
}

QFont CellStyle::Font() const
{
    QFont f(FontName);
    // A stored size of zero or less is raised to 1 point.
    f.setPointSize(std::max(1, FontSize));
    ApplyFontStyleBits(f, FontStyles);
    return f;
}

void CellStyle::SetFont(const QFont &font)
{
    FontName = font.family();
    // QFont reports a point size of -1 for a pixel-sized font, so a 16-pixel font is stored as 12
    // points.
    FontSize = font.pointSize() > 0 ? font.pointSize() : int(std::lround(font.pixelSize() * 72.0 / 96.0));
    FontStyles = FontStyleBits(font);
}

CellStyle DefaultCellStyle(const QFont &gridFont, int lineHeight)
{
    CellStyle s;
    s.SetFont(gridFont);
    // A line height of zero or less falls back to 16 pixels.
    s.RowHeight = lineHeight > 0 ? lineHeight : 16;
    return s;
}

QByteArray EncodeCellStyle(const CellStyle &style)
{
    CellStyleRecord r;
    // Zeroing the whole record makes the reserved bytes and the unused name bytes zero; TextFlags
    // and OwnColors are not stored.
    std::memset(&r, 0, sizeof r);
    r.CellBkColor = style.CellBkColor;
    r.TextBkColor = style.TextBkColor;
    r.TextColor = style.TextColor;
    r.CellKind = style.CellKind;
    r.SectionStyle = style.SectionStyle;
    r.FontSize = style.FontSize;
    r.FontStyles = style.FontStyles;
    r.RowHeight = style.RowHeight;
    // Windows-1251 uses one byte per character, so cutting to 50 bytes keeps 50 characters.
    const QByteArray name = platform::toCp1251(style.FontName).left(50);
    r.FontNameLength = std::uint8_t(name.size());
    std::memcpy(r.FontName, name.constData(), size_t(name.size()));
    // the record is little-endian, as is every host this builds for
    static_assert(std::endian::native == std::endian::little);
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

bool DecodeCellStyle(const QByteArray &bytes, CellStyle &style)
{
    if (bytes.size() != qsizetype(sizeof(CellStyleRecord)))
        return false;
    CellStyleRecord r;
    std::memcpy(&r, bytes.constData(), sizeof r);
    style.CellBkColor = r.CellBkColor;
    style.TextBkColor = r.TextBkColor;
    style.TextColor = r.TextColor;
    style.CellKind = r.CellKind;
    style.SectionStyle = 0;
    style.FontSize = r.FontSize;
    style.FontStyles = r.FontStyles;
    style.RowHeight = r.RowHeight;
    // The length byte is clamped so a corrupt record cannot read past the 50 name characters.
    const int len = std::min<int>(r.FontNameLength, 50);
    style.FontName = platform::fromCp1251(QByteArray(r.FontName, len));
    style.OwnColors = true;
    return true;
}

} // namespace workstation
