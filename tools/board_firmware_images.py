#!/usr/bin/python3
"""Writes the simulated board's FPGA bitstream files.

A file is a header of 61 + h bytes (h: the signed byte at offset 15), then
the image the board's FPGA takes as its configuration:

    "VRKB", generation, program bit, firmware id, 0,
    body length (uint32 LE), body, FNV-1a hash of the body (uint32 LE)

Every file name the driver loads goes to examples/settings/ and to the
driver's test data, with a few broken files for the driver's tests.
"""

import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGETS = [ROOT / "examples" / "settings", ROOT / "driver" / "tests" / "data" / "firmware"]

PCI, TX_MASTER, TX_SLAVE, RECEIVE, PREPRO = 1, 4, 8, 16, 32

# (file name, generation, program bit, firmware id)
IMAGES = [
    ("pci-2-1.bit", 2, PCI, 0),
    ("pci-2-2.bit", 2, PCI, 0),
    ("pci-2-3.bit", 2, PCI, 0),
    ("txmaster-2-2.bit", 2, TX_MASTER, 2),
    ("txmaster-2-3.bit", 2, TX_MASTER, 3),
    ("txslave-2-2.bit", 2, TX_SLAVE, 0),
    ("txslave-2-3.bit", 2, TX_SLAVE, 0),
    ("dl-2-1.bit", 2, RECEIVE, 0),
    ("dl-2-3.bit", 2, RECEIVE, 0),
    ("prepro-2-1.bit", 2, PREPRO, 0),
    ("prepro-2-2.bit", 2, PREPRO, 0),
    ("prepro-2-3.bit", 2, PREPRO, 0),
    ("pci-3-1.bit", 3, PCI, 0),
    ("pci-3-2.bit", 3, PCI, 0),
    ("txmaster-3-1.bit", 3, TX_MASTER, 3),
    ("txmaster-3-2.bit", 3, TX_MASTER, 4),
    ("txmaster-3-3.bit", 3, TX_MASTER, 4),
    ("txslave-3-1.bit", 3, TX_SLAVE, 0),
    ("txslave-3-2.bit", 3, TX_SLAVE, 0),
    ("dl-3-1.bit", 3, RECEIVE, 0),
    ("dl-3-2.bit", 3, RECEIVE, 0),
    ("dl-3-4.bit", 3, RECEIVE, 0),
    ("dl-3-5.bit", 3, RECEIVE, 0),
    ("dl-3-6.bit", 3, RECEIVE, 0),
    ("prepro-3-1.bit", 3, PREPRO, 0),
    ("prepro-3-2.bit", 3, PREPRO, 0),
    ("prepro-3-3.bit", 3, PREPRO, 0),
]

BODY_BYTES = 96


def fnv1a(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def image(generation, program_bit, firmware_id, name):
    seed = fnv1a(name.encode())
    body = bytes((seed >> (8 * (i % 4)) ^ i * 37) & 0xFF for i in range(BODY_BYTES))
    return (b"VRKB" + bytes([generation, program_bit, firmware_id, 0])
            + struct.pack("<I", len(body)) + body + struct.pack("<I", fnv1a(body)))


def header(extra, name):
    """A header of 61 + extra bytes naming the design, extra at offset 15."""
    size = 61 + extra
    text = ("simulated board " + name).encode()
    head = bytearray(b"\x00\x09\x0f\xf0\x0f\xf0\x0f\xf0\x0f\xf0\x00\x00\x01a\x00")
    head.append(extra & 0xFF)
    head += text
    head += bytes(max(0, size - len(head)))
    return bytes(head[:size])


def bitstream(name, generation, program_bit, firmware_id, extra):
    return header(extra, name) + image(generation, program_bit, firmware_id, name)


def main():
    files = {}
    for index, (name, generation, program_bit, firmware_id) in enumerate(IMAGES):
        # Header lengths vary from file to file, some below 61.
        extra = (-10, 0, 10, 17)[index % 4]
        files[name] = bitstream(name, generation, program_bit, firmware_id, extra)

    broken = {
        # Fewer than 16 bytes: no header length byte at all.
        "short.bit": b"\x00\x09\x0f\xf0\x0f\xf0",
        # The header claims 61 + 100 bytes of a 120-byte file.
        "header-past-end.bit": header(100, "header-past-end")[:120],
        # A whole image, but for the transmit master.
        "wrong-kind-pci-2.bit": bitstream("wrong-kind", 2, TX_MASTER, 0, 0),
        # The image stops half way.
        "truncated-pci-2.bit": bitstream("truncated", 2, PCI, 0, 0)[:61 + 40],
        # Nothing after the header.
        "header-only.bit": header(0, "header-only"),
    }

    for target in TARGETS:
        target.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (target / name).write_bytes(data)
    broken_target = TARGETS[1] / "broken"
    broken_target.mkdir(parents=True, exist_ok=True)
    for name, data in broken.items():
        (broken_target / name).write_bytes(data)


if __name__ == "__main__":
    main()
