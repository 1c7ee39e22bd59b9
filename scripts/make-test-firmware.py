#!/usr/bin/env python3
"""Writes the project's firmware test image: 7,064 Intel HEX lines (7,061
16-byte data records in two 64 KB segments, two extended linear address
records and the end-of-file record). It is NOT firmware for a real logger."""
import sys

def record(rtype, address, data):
    b = [len(data), (address >> 8) & 0xFF, address & 0xFF, rtype] + list(data)
    b.append((-sum(b)) & 0xFF)
    return ":" + "".join(f"{x:02X}" for x in b)

lines = []
data_records = 7061
seed = 0x2545F491
for i in range(data_records):
    offset = i * 16
    if offset % 0x10000 == 0:
        lines.append(record(4, 0, [(offset >> 24) & 0xFF, (offset >> 16) & 0xFF]))
    payload = []
    for _ in range(16):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        payload.append((seed >> 16) & 0xFF)
    lines.append(record(0, offset & 0xFFFF, payload))
lines.append(":00000001FF")
assert len(lines) == 7064, len(lines)
out = open(sys.argv[1], "w", newline="\r\n") if len(sys.argv) > 1 else sys.stdout
out.write("\n".join(lines) + "\n")
