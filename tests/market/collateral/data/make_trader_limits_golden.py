#!/usr/bin/env python3
# Builds trader_limits.dbf by hand from the table of the traders' limits file:
# dBase III (version byte 3), language driver 0, the header date zero (the
# test masks it), fields id N 4 0, nam C 30, val N 19 2, acc C 25,
# acc_id N 10 0, text in CP866, numbers right-aligned, texts left-aligned.
import struct, sys

FIELDS = [('ID', 'N', 4, 0), ('NAM', 'C', 30, 0), ('VAL', 'N', 19, 2), ('ACC', 'C', 25, 0), ('ACC_ID', 'N', 10, 0)]
ROWS = [
    (102, 'Петров', 180000.0, '30601810000000000003', 3),
    (9999, 'Очень длинное имя трейдера для обрезки', 1234.5, 'ACC-2', 12),
]

def field(value, kind, width, decimals):
    if kind == 'C':
        return value[:width].encode('cp866').ljust(width, b' ')
    text = ('%.*f' % (decimals, value)) if decimals else ('%d' % value)
    return text.encode('ascii').rjust(width, b' ')

header_len = 32 + 32 * len(FIELDS) + 1
record_len = 1 + sum(f[2] for f in FIELDS)
out = bytearray(struct.pack('<B3xIHH20x', 3, len(ROWS), header_len, record_len))
for name, kind, width, decimals in FIELDS:
    out += struct.pack('<11sc4xBB14x', name.encode('ascii'), kind.encode('ascii'), width, decimals)
out += b'\r'
for row in ROWS:
    out += b' ' + b''.join(field(v, *f[1:]) for v, f in zip(row, FIELDS))
out += b'\x1a'
open(sys.argv[1] if len(sys.argv) > 1 else 'trader_limits.dbf', 'wb').write(out)
