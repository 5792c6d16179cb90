#!/usr/bin/env python3
"""Checks the table of dirty lines on its own terms: every "F" item is a whole
frame of its family that verifies, the items laid end to end are the stream,
and the split is what the table's rule gives at the line's end, worked out
here once more, apart from every splitter under test.

    check_dirty_lines.py tests/data/dirty_lines.txt
"""
import sys

HEADER = {"reader": 0xA0, "magic": 0xBB}
LONGEST = {"reader": 257, "magic": 512}


def length_at(family, data, at):
    """The length the candidate at `at` announces: 0 while its head is not all
    there, -1 when no frame of the family starts there."""
    if data[at] != HEADER[family]:
        return -1
    left = len(data) - at
    if family == "reader":
        if left < 2:
            return 0
        length = data[at + 1] + 2
        return length if 5 <= length <= LONGEST[family] else -1
    if left < 2:
        return 0
    if data[at + 1] > 0x02:
        return -1
    if left < 5:
        return 0
    length = (data[at + 3] << 8 | data[at + 4]) + 7
    return length if length <= LONGEST[family] else -1


def verifies(family, frame):
    if family == "reader":
        return sum(frame) & 0xFF == 0
    return sum(frame[1:-2]) & 0xFF == frame[-2] and frame[-1] == 0x7E


def split(family, data):
    """The rule at the line's end: a candidate that is whole and verifies is a
    frame; any other header byte is a stray, and the scan goes on after it."""
    items = []
    at = 0
    while at < len(data):
        length = length_at(family, data, at)
        if length > 0 and len(data) - at >= length and verifies(family, data[at:at + length]):
            items.append(("F", data[at:at + length]))
            at += length
            continue
        if items and items[-1][0] == "S":
            items[-1][1].append(data[at])
        else:
            items.append(("S", [data[at]]))
        at += 1
    return items


def main(path):
    problems = 0
    rows = 0
    for number, line in enumerate(open(path), 1):
        if not line.strip() or line.startswith("#"):
            continue
        rows += 1
        family, name, stream, expected_split = [field.strip() for field in line.split("|")]
        where = "%s:%d (%s)" % (path, number, name)
        data = [int(byte, 16) for byte in stream.replace("/", " ").split()]
        expected = []
        for item in expected_split.split(";"):
            kind, *hex_bytes = item.split()
            value = [int(byte, 16) for byte in hex_bytes]
            if kind == "F" and not (length_at(family, value, 0) == len(value) and verifies(family, value)):
                print(where, "an F item that is no whole frame:", item.strip())
                problems += 1
            if kind == "S" and expected and expected[-1][0] == "S":
                expected[-1][1].extend(value)
            else:
                expected.append((kind, value))
        if sum((value for _, value in expected), []) != data:
            print(where, "the items laid end to end are not the stream")
            problems += 1
        elif split(family, data) != expected:
            print(where, "the rule splits it otherwise:", split(family, data))
            problems += 1
    print(rows, "rows,", problems, "problems")
    return 1 if problems or rows == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
