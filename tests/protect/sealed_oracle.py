#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# An independent reader and writer of sealed files, on Python's cryptography package, for the tests.
#   sealed_oracle.py SEALED SOURCE KEYHEX PATHHEX [CHUNK...]
# prints "same" when SEALED is, byte for byte, what sealing SOURCE with its header's nonce gives, and seals
# SOURCE with a fresh nonce into SEALED.CHUNK for each chunk size given.
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"qm-seal\x01"


def seal(plain, key, path, chunk, nonce):
    header = MAGIC + struct.pack(">IQ", chunk, len(plain)) + nonce
    count = max(1, -(-len(plain) // chunk))
    out = [header]
    aes = AESGCM(key)
    for i in range(count):
        piece = plain[i * chunk:(i + 1) * chunk]
        tail = struct.unpack(">I", nonce[8:])[0] ^ i
        chunk_nonce = nonce[:8] + struct.pack(">I", tail)
        out.append(aes.encrypt(chunk_nonce, piece, header + struct.pack(">I", i) + path))
    return b"".join(out)


def main():
    sealed = open(sys.argv[1], "rb").read()
    plain = open(sys.argv[2], "rb").read()
    key, path = bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
    for chunk in sys.argv[5:]:
        with open(sys.argv[1] + "." + chunk, "wb") as out:
            out.write(seal(plain, key, path, int(chunk), os.urandom(12)))
    if sealed[:8] != MAGIC:
        print("magic differs")
        return 0
    chunk, length = struct.unpack(">IQ", sealed[8:20])
    if chunk != 65536 or length != len(plain):
        print("chunk %d, length %d" % (chunk, length))
        return 0
    expected = seal(plain, key, path, chunk, sealed[20:32])
    print("same" if expected == sealed else "differs (%d and %d bytes)" % (len(expected), len(sealed)))
    return 0


sys.exit(main())
