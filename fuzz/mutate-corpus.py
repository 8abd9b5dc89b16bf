#!/usr/bin/env python3
"""Writes a fixed set of mutations of the committed corpus, the same bytes on every run, for CI
where the fuzzer's own exploration can't be made to repeat (address space randomisation that
can't be turned off steers it). Each mutation makes one to four edits, half of them in the first
256 bytes where the headers and chunk sizes are.

    mutate-corpus.py OUT_DIR PER_FILE CORPUS_DIR...
"""
import os
import random
import sys

MAX_LEN = 16384
INTERESTING = [0, 1, 2, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff, 0x10000,
               0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff]


def mutate(data, rng):
    b = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if not b:
            b.append(rng.randrange(256))
            continue
        pos = rng.randrange(min(len(b), 256)) if rng.random() < 0.5 else rng.randrange(len(b))
        op = rng.randrange(5)
        if op == 0:
            b[pos] ^= 1 << rng.randrange(8)
        elif op == 1:
            width = rng.choice((1, 2, 4))
            value = rng.choice(INTERESTING) & ((1 << (8 * width)) - 1)
            b[pos:pos + width] = value.to_bytes(width, rng.choice(('little', 'big')))
        elif op == 2:
            del b[pos:]
        elif op == 3:
            start = rng.randrange(len(b))
            b[pos:pos] = b[start:start + rng.randint(1, 6000)]
        else:
            b[pos] = rng.randrange(256)
    return bytes(b[:MAX_LEN])


def main():
    out, per_file, corpora = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    for corpus in corpora:
        for name in sorted(os.listdir(corpus)):
            data = open(os.path.join(corpus, name), 'rb').read()
            rng = random.Random(name)  # seeded from the name's bytes, not Python's string hash
            for i in range(per_file):
                with open(os.path.join(out, f'{name}-{i:04d}'), 'wb') as f:
                    f.write(mutate(data, rng))


if __name__ == '__main__':
    main()
