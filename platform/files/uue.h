#pragma once

// uuencoded text lines without "begin" and "end": a length character (the
// line's byte count + 32, a count of 0 written as "`"), then groups of four
// characters for three bytes each, 45 bytes to a full line of 61 characters,
// and a closing line holding only "`". Report templates and client reports
// travel through the exchange's database in this form.

#include "platform/result.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringList>

namespace reportfiles {

// Bytes per full line.
inline constexpr int kUueLineBytes = 45;

// The lines of the bytes (the closing line included; no line ends).
QStringList UUEncodeBytes(const QByteArray &data);
// The lines of what remains in the stream from its current position.
QStringList UUEncodeStream(QIODevice &stream);

// Decodes the lines and appends the bytes to dest in one piece. On an invalid
// line nothing is appended and the error (code = the line's number, counted
// from 1) carries one of the three texts of the decoder.
platform::Status UUDecodeLines(const QStringList &lines, QByteArray &dest);

} // namespace reportfiles
