#!/usr/bin/env python3
"""Writes a seeded tree of small text files (1-8 KB) in nested folders, and
optionally one large text file, for the run benchmarks."""
import os
import random
import sys

WORDS = ("the quick brown fox jumps over lazy dog report data 数据 报告 客户 联系 "
         "地址 项目 会议 status value config server").split()
ITEMS = ["user{}@example.com", "138{:08d}", "10.0.{}.{}", "id 11010519{:06d}",
         "password = hunter{}xyz", "AKIA{:016d}"]


def line(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(5, 14))]
    if rng.random() < 0.15:
        item = rng.choice(ITEMS)
        n = item.count("{}") + item.count("{:")
        words.insert(rng.randint(0, len(words)), item.format(*[rng.randint(0, 250) for _ in range(n)]))
    return " ".join(words)


def text_of_size(rng, size):
    out, total = [], 0
    while total < size:
        s = line(rng)
        out.append(s)
        total += len(s.encode()) + 1
    return "\n".join(out) + "\n"


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    big_mb = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    rng = random.Random(20261217)
    for i in range(count):
        folder = os.path.join(root, "tree", "d%02d" % (i % 20), "e%02d" % (i // 20 % 25))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.txt" % i), "w", encoding="utf-8") as f:
            f.write(text_of_size(rng, rng.randint(1024, 8192)))
    if big_mb:
        os.makedirs(os.path.join(root, "big"), exist_ok=True)
        # Whole lines of at most 1 MiB a chunk, so that the file stays within
        # a limit of big_mb MiB and is scanned, not skipped as too large.
        chunk = text_of_size(rng, 1 << 20).encode("utf-8")[: 1 << 20]
        chunk = chunk[: chunk.rindex(b"\n") + 1]
        with open(os.path.join(root, "big", "big.txt"), "wb") as f:
            for _ in range(big_mb):
                f.write(chunk)


if __name__ == "__main__":
    main()
