#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into tests/fuzz/corpus/<target>/: the
modules' worked replies, whole, in pieces, after a silence or a signal, for
every method and wait that reads them. Run it again after changing an input
layout (the layouts are described at the top of each target) or the order
of method_fuzz's method table, and check in what it writes:
    tests/fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# method_fuzz's table, in its order.
METHODS = """
R.Read R.LockTagISO18000 R.QueryTagISO18000 R.Inventory R.GetInventoryBufferTagCount R.SetAccessEpcMatch
R.GetAccessEpcMatch R.InventoryISO18000 R.ReadTagISO18000 R.WriteTagISO18000 R.InventoryReal
R.GetInventoryBuffer R.GetAndResetInventoryBuffer R.ReadTag R.WriteTag R.LockTag R.KillTag
M.Read M.SetIOParameter M.TestRssi M.ScanJammer M.GetParameter M.SetChannel M.SetFrequency M.SetQuery
M.Query M.Select M.StopMultiInventory M.SetParameter M.SetContinuousCarrier M.SetTransmissionPower
M.SetAutoFrequencyHopping M.GetChannel M.SetSelect M.GetTransmissionPower M.Inventory M.MultiInventory
M.Kill M.Lock M.ReadLable M.WriteLable
R.GetImpinjFastTid R.SetImpinjFastTid R.SetReaderIdentifier R.GetReaderIdentifier R.GetRfProfile
R.SetRfProfile R.SetAntDetector R.WriteGpioValue R.ReadGpioValue R.GetDrmMode R.SetDrmMode
R.GetReaderTemperature R.SetBeepMode R.GetFrequencyRegion R.SetFrequencyRegion R.SetUserDefineFrequency
R.GetRFReturnLoss R.GetOutputPower R.SetOutputPower R.GetWorkAntenna R.SetWorkAntenna R.SetReaderAddress
R.GetFirmwareVersion R.ResetDevice
""".split()
INDEX = {name: i for i, name in enumerate(METHODS)}

SILENCE, EINTR, EAGAIN, EIO = 0xC0, 0xF0, 0xF8, 0xFC


def reader(address, command, data):
    frame = bytes([0xA0, len(data) + 3, address, command]) + bytes(data)
    return frame + bytes([(-sum(frame)) & 0xFF])


def magic(command, data, frame_type=0x01):
    body = bytes([frame_type, command]) + struct.pack(">H", len(data)) + bytes(data)
    return bytes([0xBB]) + body + bytes([sum(body) & 0xFF, 0x7E])


def pieces(reply, size=64):
    """The reply as read events of at most size bytes."""
    out = b""
    for at in range(0, len(reply), size):
        piece = reply[at:at + size]
        out += bytes([len(piece) - 1]) + piece
    return out


def line(*events, writes=b""):
    return bytes([len(writes)]) + writes + b"".join(events)


def variants(reply):
    """Whole, byte by byte, after a silence and a signal, one byte short."""
    yield "whole", line(pieces(reply))
    yield "bytewise", line(pieces(reply, 1))
    yield "interrupted", line(bytes([SILENCE, EINTR, EAGAIN]), pieces(reply, 3))
    yield "short", line(pieces(reply[:-1]))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def method_seeds():
    def head(method, lengths=(0xFF, 0xFF, 0xFF), b=(0, 0, 0, 0), x=1, y=0, closed=False):
        return bytes([INDEX[method], 1 if closed else 0]) + bytes(lengths) + bytes(b) + struct.pack(">ii", x, y)

    worked = [
        ("R.Read", head("R.Read", (16, 0xFF, 0xFF), x=2, y=8), reader(1, 0x89, [0x01, 0x30, 0x00, 0x11])),
        ("R.LockTagISO18000", head("R.LockTagISO18000", (8, 2, 0xFF)), reader(1, 0xB3, [0x01, 0x00])),
        ("R.QueryTagISO18000", head("R.QueryTagISO18000", (8, 2, 0xFF)), reader(1, 0xB4, [0x01, 0x01])),
        ("R.QueryTagISO18000-error", head("R.QueryTagISO18000", (8, 2, 0xFF)), reader(1, 0xB4, [0x36])),
        ("R.Inventory", head("R.Inventory", (9, 0xFF, 0xFF), y=1),
         reader(1, 0x80, [0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x10, 0x00, 0x20])),
        ("R.Inventory-error", head("R.Inventory", (9, 0xFF, 0xFF), y=1), reader(1, 0x80, [0x22])),
        ("R.GetInventoryBufferTagCount", head("R.GetInventoryBufferTagCount"), reader(1, 0x92, [0x00, 0x03])),
        ("R.SetAccessEpcMatch", head("R.SetAccessEpcMatch", (12, 0xFF, 0xFF), b=(12, 0, 0, 0)),
         reader(1, 0x85, [0x10])),
        ("R.GetAccessEpcMatch", head("R.GetAccessEpcMatch", (20, 0xFF, 0xFF)),
         reader(1, 0x86, [0x00, 0x04, 0x30, 0x00, 0x12, 0x34, 0x56])),
        ("M.Read", head("M.Read", (16, 0xFF, 0xFF), y=16), magic(0x22, [0xC5, 0x30, 0x00, 0x12, 0x34], 0x02)),
        ("M.SetIOParameter", head("M.SetIOParameter", (3, 0xFF, 0xFF)), magic(0x1A, [0x01, 0x02, 0x03])),
        ("M.TestRssi", head("M.TestRssi", (22, 0xFF, 0xFF)), magic(0xF3, list(range(22)))),
        ("M.ScanJammer", head("M.ScanJammer", (22, 0xFF, 0xFF)), magic(0xF2, list(range(0x80, 0x96)))),
        ("M.GetParameter", head("M.GetParameter", (4, 0xFF, 0xFF)), magic(0xF1, [0x01, 0x02, 0x03, 0x04])),
        ("M.SetChannel", head("M.SetChannel"), magic(0xAB, [0x00])),
        ("M.SetFrequency", head("M.SetFrequency"), magic(0x07, [0x00])),
        ("M.SetQuery", head("M.SetQuery"), magic(0x0E, [0x00])),
        ("M.Query", head("M.Query"), magic(0x0D, [0x10, 0x20])),
        ("M.Select", head("M.Select", (2, 0xFF, 0xFF), b=(16, 0, 0, 0)), magic(0x0C, [0x00])),
        ("M.StopMultiInventory", head("M.StopMultiInventory"), magic(0x28, [0x00])),
        ("M.SetParameter", head("M.SetParameter"), magic(0xF0, [0x00])),
        ("M.SetContinuousCarrier", head("M.SetContinuousCarrier"), magic(0xB0, [0x00])),
        ("M.SetTransmissionPower", head("M.SetTransmissionPower", x=2000), magic(0xB6, [0x00])),
        ("M.SetAutoFrequencyHopping", head("M.SetAutoFrequencyHopping"), magic(0xAD, [0x00])),
        ("M.GetChannel", head("M.GetChannel"), magic(0xAA, [0x05])),
        ("M.SetSelect", head("M.SetSelect"), magic(0x12, [0x00])),
        ("M.GetTransmissionPower", head("M.GetTransmissionPower"), magic(0xB7, [0x07, 0xD0])),
        ("R.GetImpinjFastTid", head("R.GetImpinjFastTid"), reader(1, 0x8E, [0x8D])),
        ("R.SetReaderIdentifier", head("R.SetReaderIdentifier", (12, 0xFF, 0xFF)), reader(1, 0x67, [0x10])),
        ("R.GetReaderIdentifier", head("R.GetReaderIdentifier", (12, 0xFF, 0xFF)),
         reader(1, 0x68, list(range(1, 13)))),
        ("R.ReadGpioValue", head("R.ReadGpioValue", (2, 0xFF, 0xFF)), reader(1, 0x60, [0x01, 0x00])),
        ("R.GetReaderTemperature", head("R.GetReaderTemperature", (2, 0xFF, 0xFF)), reader(1, 0x7B, [0x01, 0x1E])),
        ("R.GetFrequencyRegion-8", head("R.GetFrequencyRegion", (6, 0xFF, 0xFF)),
         reader(1, 0x79, [0x01, 0x00, 0x06])),
        ("R.GetFrequencyRegion-11", head("R.GetFrequencyRegion", (6, 0xFF, 0xFF)),
         reader(1, 0x79, [0x04, 0x0A, 0x05, 0x0D, 0x32, 0xE8])),
        ("R.GetOutputPower", head("R.GetOutputPower"), reader(1, 0x77, [0x1E])),
        ("R.SetOutputPower", head("R.SetOutputPower", y=0x1E), reader(1, 0x76, [0x10])),
        ("R.GetFirmwareVersion", head("R.GetFirmwareVersion", (2, 0xFF, 0xFF)), reader(1, 0x72, [0x01, 0x02])),
    ]
    for name, h, reply in worked:
        for variant, script in variants(reply):
            write("method_fuzz", f"{name}-{variant}", h + script)
    # Arguments that must be refused, and a closed port.
    refused = [
        ("R.Read-offset-past-end", head("R.Read", (4, 0xFF, 0xFF), x=4, y=4)),
        ("R.Read-null", head("R.Read", x=0, y=8)),
        ("M.Read-negative-offset", head("M.Read", (8, 0xFF, 0xFF), x=-1, y=8)),
        ("R.WriteTagISO18000-negative-count", head("R.WriteTagISO18000", (8, 4, 0xFF), b=(0, 0x80, 0, 0))),
        ("R.SetAccessEpcMatch-longer-than-array", head("R.SetAccessEpcMatch", (8, 0xFF, 0xFF), b=(12, 0, 0, 0))),
        ("M.Kill-negative-epc", head("M.Kill", (4, 12, 0xFF), x=-1)),
        ("M.WriteLable-too-long", head("M.WriteLable", (4, 12, 40), x=12, y=40)),
        ("M.Select-256-bits", head("M.Select", (32, 0xFF, 0xFF), b=(0xFF, 0, 0, 0))),
        ("M.TestRssi-21", head("M.TestRssi", (21, 0xFF, 0xFF))),
        ("M.GetParameter-closed", head("M.GetParameter", (4, 0xFF, 0xFF), closed=True)),
    ]
    for name, h in refused:
        write("method_fuzz", name, h + line(pieces(magic(0xF1, [1, 2, 3, 4]))))
    # Partial and failing writes of the frame.
    write("method_fuzz", "M.GetChannel-partial-writes",
          head("M.GetChannel") + line(pieces(magic(0xAA, [0x05])), writes=bytes([0x00, 0xF0, 0xFD, 0xFE, 0x02])))
    write("method_fuzz", "M.SetChannel-write-fails",
          head("M.SetChannel") + line(pieces(magic(0xAB, [0x00])), writes=bytes([0xFF])))
    # Stale bytes in front of the reply.
    write("method_fuzz", "R.GetOutputPower-stale",
          head("R.GetOutputPower") + line(pieces(b"\x00\x42" + reader(1, 0x77, [0x1E]))))


def collection_seeds():
    def head(what, length, at=4, closed=False, command=0x77):
        return bytes([what, length + 8, (at + 4) | (0x80 if closed else 0), command])

    status = reader(1, 0x77, [0x1E])
    power = magic(0xB7, [0x07, 0xD0])
    scan = magic(0xF3, list(range(22)))
    late = reader(1, 0x76, [0x10])
    notification = magic(0x22, [0xC8, 0x30, 0x00, 0x11, 0x22], frame_type=0x02)
    cases = [
        ("readbuf", head(0, 6), status),
        ("readbufauto", head(1, 6), status),
        ("readportserial", head(2, 9), power),
        ("readport", head(3, 9), power),
        ("reader-wait", head(4, 6), status),
        ("reader-wait-late-answer-in-front", head(4, 6), late + b"\x5A" + status),
        ("magic-wait", head(5, 29, command=0xF3), scan),
        ("magic-wait-notifications-in-front", head(5, 9, command=0xB7), notification + notification + power),
        ("magic-wait-error-answer", head(5, 8, command=0xAA), magic(0xFF, [0x17])),
        ("value_reply", head(6, 6, at=4), status),
        ("status_reply", head(7, 6), status),
        ("magic_value_reply", head(8, 8, command=0xAA), magic(0xAA, [0x05])),
        ("magic_status_reply", head(9, 8, at=7, command=0xAB), magic(0xAB, [0x00])),
        ("transmission_power", head(10, 9), power),
        ("held-taken-in-pieces", head(11, 6, at=3), late + late + status),
    ]
    for name, h, reply in cases:
        for variant, script in variants(reply):
            write("collection_fuzz", f"{name}-{variant}", h + script)
    write("collection_fuzz", "readbuf-closed", head(0, 6, closed=True) + line(pieces(status)))
    write("collection_fuzz", "magic-wait-read-errors", head(5, 9, command=0xB7) + line(bytes([EIO] * 5), pieces(power, 2)))
    write("collection_fuzz", "readbuf-extra-after", head(0, 6) + line(pieces(status + reader(1, 0x77, [0x10]))))


def firmware_seeds():
    silent_probe = bytes([SILENCE] * 8)
    sync, start = pieces(b"\xFF"), pieces(b"\xBF")
    cases = [
        ("probe-answered", 0, line(pieces(magic(0xF1, [1, 2, 3, 4])))),
        ("probe-read-errors", 0, line(bytes([EIO] * 8))),
        ("download", 0, line(silent_probe, sync, start)),
        ("download-left-open", 8, line(silent_probe, sync, start)),
        ("download-start-late", 0, line(silent_probe, sync, bytes([SILENCE] * 20), start)),
        ("fallback", 0, line(silent_probe, bytes([SILENCE] * 11), sync, sync, start)),
        ("fallback-then-miss", 0, line(silent_probe, bytes([SILENCE] * 11), sync, pieces(b"\x00"), sync, sync, start)),
        ("sync-wrong-byte", 0, line(silent_probe, pieces(b"\x7E"), sync, start)),
        ("no-sync", 0, line(silent_probe)),
        ("no-start", 0, line(silent_probe, sync)),
        ("image-writes-partial", 0, line(silent_probe, sync, start, writes=bytes([0x00] * 12 + [0xF0, 0xFD, 0xFE]))),
        ("ttys-missing", 1, line(silent_probe, sync, start)),
        ("settings-fail", 2, line(silent_probe, sync, start)),
        ("configure-fails", 4, line(silent_probe, sync, start)),
    ]
    for name, setup, script in cases:
        write("firmware_fuzz", name, bytes([setup]) + script)


def verdict_seeds():
    # verdict_fuzz: data[0] family (bit 7: Magic) and length + 8; data[1],
    # data[2] the range handed over + 8; data[3] the bytes received (0xFF:
    # all); the rest the reply.
    cases = [
        ("reader-status", bytes([6 + 8, 4 + 8, 1 + 8, 0xFF]) + reader(1, 0x77, [0x1E])),
        ("reader-identifier", bytes([17 + 8, 4 + 8, 12 + 8, 0xFF]) + reader(1, 0x68, list(range(1, 13)))),
        ("reader-inventory", bytes([14 + 8, 4 + 8, 9 + 8, 0xFF]) +
         reader(1, 0x80, [0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x10, 0x00, 0x20])),
        ("reader-access-match", bytes([12 + 8, 4 + 8, 8 + 8, 0xFF]) +
         reader(1, 0x86, [0x00, 0x04, 0x30, 0x00, 0x12, 0x34, 0x56])),
        ("magic-power", bytes([0x80 | (9 + 8), 5 + 8, 2 + 8, 0xFF]) + magic(0xB7, [0x07, 0xD0])),
        ("magic-scan", bytes([0x80 | (29 + 8), 5 + 8, 22 + 8, 0xFF]) + magic(0xF3, list(range(22)))),
        ("magic-short", bytes([0x80 | (11 + 8), 5 + 8, 4 + 8, 10]) + magic(0xF1, [1, 2, 3, 4])),
    ]
    for name, data in cases:
        write("verdict_fuzz", name, data)


def wait_seeds():
    # wait_fuzz: data[0] the family (bit 0: Magic), the answer in two pieces
    # (bit 1) and the pieces' size - 1 (bits 2-7); data[1] the answer's
    # value; the rest the bytes in front of the answer.
    cases = [
        ("reader-lone-header", 0, bytes([0xA0])),
        ("reader-header-of-160", 0, bytes([0xA0, 0xA0])),
        ("reader-short-length", 1 << 2, bytes([0xA0, 0x01])),
        ("reader-bad-checksum", 0x3 << 2, reader(1, 0x77, [0x1E])[:-1] + bytes([0xC7])),
        ("reader-notification-and-stray", 2 | (5 << 2),
         reader(1, 0x89, [0x01, 0x30, 0x00, 0x12, 0x34, 0x50]) + bytes([0x55, 0xA0, 0x30])),
        ("magic-header-and-zero-type", 1, bytes([0xBB, 0x00])),
        ("magic-header-of-type-01", 1 | 2, bytes([0xBB, 0x01, 0xFF, 0x00])),
        ("magic-wrong-end-mark", 1 | (8 << 2), magic(0xB7, [0x0B, 0xB8])[:-1] + bytes([0x7D])),
        ("magic-notification-and-stray", 1 | (3 << 2),
         magic(0x22, [0xC8, 0x30, 0x00, 0x11, 0x22], frame_type=0x02) + bytes([0xBB, 0x01, 0x22, 0x01, 0x2C])),
    ]
    for name, setup, front in cases:
        write("wait_fuzz", name, bytes([setup, 0xB8]) + front)


if __name__ == "__main__":
    method_seeds()
    collection_seeds()
    firmware_seeds()
    verdict_seeds()
    wait_seeds()
