#pragma once

// The look of one grid row or cell, the 84-byte record in which a table window
// keeps it in the user settings file, and the mapping of the stored Windows
// colour values (0x00BBGGRR, system colours as negative constants) to Qt.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace workstation {

// Windows colour values as stored in the settings file.
namespace syscolor {
inline constexpr std::int32_t clWindow = std::int32_t(0xFF000005);     // -16777211
inline constexpr std::int32_t clWindowText = std::int32_t(0xFF000008); // -16777208
inline constexpr std::int32_t clBtnFace = std::int32_t(0xFF00000F);
inline constexpr std::int32_t clHighlight = std::int32_t(0xFF00000D);
inline constexpr std::int32_t clHighlightText = std::int32_t(0xFF00000E);
inline constexpr std::int32_t clBtnText = std::int32_t(0xFF000012);
inline constexpr std::int32_t clGrayText = std::int32_t(0xFF000011);
} // namespace syscolor

// A stored colour value as a Qt colour: plain values are 0x00BBGGRR, negative
// ones name a system colour and take the application palette's colour.
QColor ColorFromStored(std::int32_t value);
// A colour as a plain stored value (0x00BBGGRR).
std::int32_t ColorToStored(const QColor &color);

// Font style bits of the record and of the settings file.
enum FontStyleBit : std::uint8_t { fsBold = 1,
                                   fsItalic = 2,
                                   fsUnderline = 4,
                                   fsStrikeOut = 8 };
std::uint8_t FontStyleBits(const QFont &font);
void ApplyFontStyleBits(QFont &font, std::uint8_t bits);

// Pixel height of a font at the screen's 96 dots per inch: its pixel size when
// it has one, else its point size converted.
int FontPixelHeight(const QFont &font);

// Text drawing flags of a cell: vertical centring and an ellipsis at the end.
inline constexpr std::uint32_t CellTextFlagsDefault = 0x8004;

struct CellStyle {
    std::int32_t CellBkColor = syscolor::clWindow;
    std::int32_t TextBkColor = syscolor::clWindow;
    std::int32_t TextColor = syscolor::clWindowText;
    std::uint32_t TextFlags = CellTextFlagsDefault;
    std::uint8_t CellKind = 0;
    std::uint8_t SectionStyle = 0;
    std::int32_t FontSize = 8; // points
    std::uint8_t FontStyles = 0;
    std::int32_t RowHeight = 16; // pixels; never 0 for a created style
    QString FontName = QStringLiteral("Sans Serif");
    bool OwnColors = true;

    QFont Font() const;
    void SetFont(const QFont &font);
    bool operator==(const CellStyle &) const = default;
};

// The default style of a grid: window colours, the grid's font and line height.
CellStyle DefaultCellStyle(const QFont &gridFont, int lineHeight);

#pragma pack(push, 1)
// The stored form of a cell style, little-endian.
struct CellStyleRecord {
    std::int32_t CellBkColor;
    std::int32_t TextBkColor;
    std::int32_t TextColor;
    std::uint8_t Reserved12[4];
    std::uint8_t CellKind;
    std::uint8_t SectionStyle;
    std::uint8_t Reserved18[2];
    std::int32_t FontSize;
    std::uint8_t FontStyles;
    std::uint8_t Reserved25[3];
    std::int32_t RowHeight;
    std::uint8_t FontNameLength;
    char FontName[51]; // up to 50 characters, Windows-1251
};
#pragma pack(pop)
static_assert(sizeof(CellStyleRecord) == 84);
static_assert(offsetof(CellStyleRecord, CellBkColor) == 0);
static_assert(offsetof(CellStyleRecord, TextBkColor) == 4);
static_assert(offsetof(CellStyleRecord, TextColor) == 8);
static_assert(offsetof(CellStyleRecord, CellKind) == 16);
static_assert(offsetof(CellStyleRecord, SectionStyle) == 17);
static_assert(offsetof(CellStyleRecord, FontSize) == 20);
static_assert(offsetof(CellStyleRecord, FontStyles) == 24);
static_assert(offsetof(CellStyleRecord, RowHeight) == 28);
static_assert(offsetof(CellStyleRecord, FontNameLength) == 32);
static_assert(std::is_trivially_copyable_v<CellStyleRecord>);

// The 84 bytes of a style (reserved bytes zero, font name cut to 50 characters).
QByteArray EncodeCellStyle(const CellStyle &style);
// Applies a stored record to style: colours, cell kind, size, style bits, row
// height and name; the section style becomes 0 and own colours on. False (and
// style untouched) when the value is not exactly 84 bytes long.
bool DecodeCellStyle(const QByteArray &bytes, CellStyle &style);

} // namespace workstation
