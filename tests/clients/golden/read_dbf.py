"""Reads a dBase III table with the standard library only and prints the
header's facts and every record as JSON (character data from CP866)."""
import json
import struct
import sys

with open(sys.argv[1], 'rb') as f:
    data = f.read()
version, yy, mm, dd, count, header_len, record_len = struct.unpack('<BBBBIHH', data[:12])
fields = []
pos = 32
while data[pos] != 0x0D:
    name = data[pos:pos + 11].split(b'\0')[0].decode('ascii')
    ftype = chr(data[pos + 11])
    width = data[pos + 16]
    fields.append((name, ftype, width))
    pos += 32
records = []
for i in range(count):
    start = header_len + i * record_len
    rec = data[start:start + record_len]
    off = 1
    values = {}
    for name, ftype, width in fields:
        values[name] = rec[off:off + width].decode('cp866').strip()
        off += width
    records.append(values)
print(json.dumps({'version': version, 'ldid': data[29], 'date': [yy + 1900, mm, dd], 'header': header_len,
                  'record': record_len, 'fields': fields, 'records': records}, ensure_ascii=False))
