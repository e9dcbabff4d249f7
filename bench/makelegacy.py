#!/usr/bin/env python3
"""Writes an Access (Jet 4) book of the older program with n rows in Appunti.

    bench/makelegacy.py <template .mdb> <new .mdb> <rows>

No Debian package writes Access files, and libmdb cannot add pages, so the
book is made from a small template whose table Appunti has its one data page
and a usage-map page: the data page is blanked, the rows are written into new
data pages at the end of the file, the table's bitmap lists them, and the
table's row count says how many there are.
"""
import struct
import sys

PAGE = 4096


def u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def row_bytes(note, days, key):
    """A row of (note Text, data DateTime, ricorre Text) as Jet 4 stores it."""
    n = note.encode('utf-16-le') if note is not None else b''
    k = key.encode('utf-16-le') if key is not None else b''
    fixed = struct.pack('<d', days) if days is not None else bytes(8)
    start_note = 2 + 8
    start_key = start_note + len(n)
    end = start_key + len(k)
    mask = (note is not None) | (days is not None) << 1 | (key is not None) << 2
    return struct.pack('<H', 3) + fixed + n + k + struct.pack('<HHHH', end, start_key, start_note, 2) + bytes([mask])


def rows(count):
    """Rows like a real book's: once-only, monthly and yearly keys, a few NULLs."""
    base = 45658  # 01/01/2025
    for i in range(count):
        days = base + i % 3650
        day, month = 1 + i % 28, 1 + i % 12
        kind = i % 10
        if kind < 6:
            key = '%02d/%02d/%04d' % (day, month, 2025 + i % 10)
        elif kind < 8:
            key = '%02d' % day
        else:
            key = '%02d/%02d' % (day, month)
        note = 'Voce %07d scadenza da ricordare' % (i + 1)
        if i % 997 == 0:
            note = None
        if i % 991 == 0:
            days = None
        if i % 983 == 0:
            key = None
        yield row_bytes(note, days + 0.25 if days is not None else None, key)


def data_page(tdef, items):
    page = bytearray(PAGE)
    page[0:2] = b'\x01\x01'
    struct.pack_into('<I', page, 4, tdef)
    struct.pack_into('<H', page, 12, len(items))
    end = PAGE
    for i, item in enumerate(items):
        start = end - len(item)
        page[start:end] = item
        struct.pack_into('<H', page, 14 + 2 * i, start)
        end = start
    struct.pack_into('<H', page, 2, end - (14 + 2 * len(items)))
    return bytes(page)


def main():
    template, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = bytearray(open(template, 'rb').read())
    pages = len(data) // PAGE

    # The table definition of Appunti (the one naming the field ricorre) and
    # its data page.
    name = 'ricorre'.encode('utf-16-le')
    tdef = next((n for n in range(pages) if data[n * PAGE] == 0x02 and name in data[n * PAGE:(n + 1) * PAGE]), None)
    old = next((n for n in range(pages) if data[n * PAGE] == 0x01 and u32(data, n * PAGE + 4) == tdef), None)
    if tdef is None or old is None:
        sys.exit('makelegacy: the template has no rows of Appunti')
    table = tdef * PAGE
    pointer = u32(data, table + 55)
    map_page, map_row = pointer >> 8, pointer & 0xff
    holder = map_page * PAGE
    start = u16(data, holder + 14 + 2 * map_row) & 0x1fff
    if data[holder + start] != 1:
        sys.exit('makelegacy: the template\'s usage map is not a list of bitmap pages')
    bitmap = u32(data, holder + start + 1)

    data[old * PAGE:(old + 1) * PAGE] = bytes(PAGE)
    first = pages
    written = 0
    batch, used = [], 14
    out = []
    for item in rows(count):
        if used + len(item) + 2 > PAGE - 16:
            out.append(data_page(tdef, batch))
            batch, used = [], 14
        batch.append(item)
        used += len(item) + 2
        written += 1
    if batch:
        out.append(data_page(tdef, batch))
    if first + len(out) > (PAGE - 4) * 8:
        sys.exit('makelegacy: too many rows for one bitmap page')

    bits = bitmap * PAGE + 4
    data[bits:(bitmap + 1) * PAGE] = bytes(PAGE - 4)
    for number in range(first, first + len(out)):
        data[bits + number // 8] |= 1 << (number % 8)
    struct.pack_into('<I', data, table + 16, written)
    with open(target, 'wb') as file:
        file.write(data)
        for page in out:
            file.write(page)


if __name__ == '__main__':
    main()
