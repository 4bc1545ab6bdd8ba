#!/usr/bin/env python3
"""An independent dBase reader for the tests: prints the header's version and
language-driver bytes, the fields and every record (text decoded as CP866),
one tab-separated line each."""
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
version, yy, mm, dd, count, header_len, record_len = struct.unpack("<BBBBIHH", data[:12])
print(f"version={version:#04x} ldid={data[29]:#04x} records={count}")
fields = []
pos = 32
while data[pos] != 0x0D:
    name = data[pos:pos + 11].split(b"\0")[0].decode("ascii")
    ftype = chr(data[pos + 11])
    size, decimals = data[pos + 16], data[pos + 17]
    fields.append((name, ftype, size))
    print(f"field {name} {ftype} {size} {decimals}")
    pos += 32
for r in range(count):
    rec = data[header_len + r * record_len:header_len + (r + 1) * record_len]
    out, at = [], 1
    for name, ftype, size in fields:
        out.append(rec[at:at + size].decode("cp866").strip())
        at += size
    print("\t".join(out))
