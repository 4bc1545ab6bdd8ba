#pragma once

// A dBase table as its bytes say, read without shapelib: the header's figures,
// the field descriptors, a record and its values; and the same bytes with
// another record count in the header, as a forged table claims it. The tests'
// one reader of the tables the programs write, independent of the writer.
#include "platform/codepage.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace testsupport {

struct DbfBytes {
    QByteArray b;
    int u16(int at) const { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }
    int version() const { return uint8_t(b[0]); }
    int languageDriver() const { return uint8_t(b[29]); }
    // The header's date (year since 1900, month, day).
    QDate date() const { return QDate(1900 + uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3])); }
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
    QStringList names() const
    {
        QStringList out;
        for (int at = 32; at + 32 <= headerLength() && b[at] != '\r'; at += 32)
            out << QString::fromLatin1(b.mid(at, 11).constData());
        return out;
    }
    // The values of record i in field order: CP866 text without the blanks around it.
    QStringList values(int i) const
    {
        const QByteArray rec = record(i);
        QStringList out;
        int pos = 1; // after the deletion mark
        for (int at = 32; at + 32 <= headerLength() && b[at] != '\r'; at += 32) {
            const int width = uint8_t(b[at + 16]);
            out << platform::fromCp866(rec.mid(pos, width)).trimmed();
            pos += width;
        }
        return out;
    }
    // The value of the named field in record i (empty when no field has the name).
    QString value(int i, const QString &field) const { return values(i).value(names().indexOf(field)); }
    QByteArray withRecordCount(uint32_t n) const
    {
        QByteArray out = b;
        for (int i = 0; i < 4; ++i)
            out[4 + i] = char(n >> (8 * i));
        return out;
    }
};

} // namespace testsupport
