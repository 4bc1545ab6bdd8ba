#pragma once

// A dBase table as its bytes say, read without shapelib: the header's figures,
// the field descriptors, a record; and the same bytes with another record count
// in the header, as a forged table claims it.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace testsupport {

struct DbfBytes {
    QByteArray b;
    int u16(int at) const { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }
    int records() const { return u16(4) | u16(6) << 16; }
    int headerLength() const { return u16(8); }
    int recordLength() const { return u16(10); }
    QStringList fields() const
    {
        QStringList out;
        for (int at = 32; at + 32 <= headerLength() && b[at] != '\r'; at += 32)
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(QString::fromLatin1(b.mid(at, 11).constData()))
                       .arg(QChar(b[at + 11]))
                       .arg(uint8_t(b[at + 16]))
                       .arg(uint8_t(b[at + 17]));
        return out;
    }
    QByteArray record(int i) const { return b.mid(headerLength() + i * recordLength(), recordLength()); }
    QByteArray withRecordCount(uint32_t n) const
    {
        QByteArray out = b;
        for (int i = 0; i < 4; ++i)
            out[4 + i] = char(n >> (8 * i));
        return out;
    }
};

} // namespace testsupport
