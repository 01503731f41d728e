#!/usr/bin/env python3
"""The lockstep splitter on small files, read in blocks of a few bytes so that every cut and
every separator also falls across block ends: the chunks of each file concatenate back to the
file byte for byte, chunk i holds the same records of every file, there are always N chunks,
and files that are not mates are refused. Usage: split_reads_test.py (run by ctest)."""
import gzip
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "scripts"))
import split_reads  # noqa: E402

failures = 0
last_out = None  # the chunks directory of the last case


def check(cond, what):
    global failures
    if not cond:
        failures += 1
        print("FAIL:", what)


def fastq(n, mate, rng, crlf=False, tail=""):
    nl = "\r\n" if crlf else "\n"
    out = []
    for i in range(n):
        L = rng.randint(1, 40)
        bases = "".join(rng.choice("ACGT") for _ in range(L))
        # '@' and '+' in the qualities: a record start is not told by its first character.
        qual = "".join(rng.choice("@+#I5") for _ in range(L))
        out.append(f"@r{i}/{mate}{nl}{bases}{nl}+{nl}{qual}")
    return (nl.join(out) + (nl if n else "") + tail).encode()


def fasta(n, mate, rng):
    out = []
    for i in range(n):
        L = rng.randint(1, 50)
        s = "".join(rng.choice("ACGT") for _ in range(L))
        out.append(f">r{i}/{mate}\n" + "".join(s[j:j + 7] + "\n" for j in range(0, L, 7)))
    return "".join(out).encode()


def records_of(data, is_fasta):
    if is_fasta:
        return [line for line in data.split(b"\n") if line.startswith(b">")]
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    return [lines[i] for i in range(0, len(lines) - 3, 4)]


def split(dirname, paths, parts, options=()):
    """Runs the splitter in this process (so that the block size can be set small)."""
    sys.argv = ["split_reads.py", "--parts", str(parts), "--out-dir", dirname, *options] + paths
    try:
        split_reads.main()
        return 0
    except SystemExit as e:
        return 1 if e.code else 0


def case(tmp, label, contents, parts, is_fasta, gz, block, options=()):
    split_reads.RAW_BLOCK = block
    d = tempfile.mkdtemp(dir=tmp)
    paths = []
    for m, data in enumerate(contents, start=1):
        p = os.path.join(d, f"reads_{m}." + ("fa" if is_fasta else "fq") + (".gz" if gz else ""))
        with open(p, "wb") as f:
            f.write(gzip.compress(data) if gz else data)
        paths.append(p)
    out = os.path.join(d, "chunks")
    global last_out
    last_out = out
    check(split(out, paths, parts, options) == 0, f"{label}: the split failed")
    chunk_dirs = sorted(c for c in os.listdir(out) if os.path.isdir(os.path.join(out, c)))
    check(len(chunk_dirs) == parts, f"{label}: {len(chunk_dirs)} chunks, not {parts}")
    per_file = []
    for p, data in zip(paths, contents):
        pieces = []
        for c in chunk_dirs:
            with open(os.path.join(out, c, os.path.basename(p)), "rb") as f:
                raw = f.read()
            if gz:
                check(raw[:2] == b"\x1f\x8b", f"{label}: a gzip input gave a chunk that is not gzip")
                raw = gzip.decompress(raw)
            pieces.append(raw)
        check(b"".join(pieces) == data, f"{label}: the chunks of {os.path.basename(p)} do not make it up")
        per_file.append([len(records_of(x, is_fasta)) for x in pieces])
    check(all(x == per_file[0] for x in per_file), f"{label}: chunks out of step {per_file}")
    with open(os.path.join(out, "chunks.tsv")) as f:
        listed = [int(line.split("\t")[1]) for line in f.read().splitlines()[1:]]
    check(listed == per_file[0], f"{label}: chunks.tsv says {listed}, the chunks hold {per_file[0]}")
    marked = [os.path.exists(os.path.join(out, c, "EMPTY")) for c in chunk_dirs]
    check(marked == [x == 0 for x in per_file[0]], f"{label}: empty chunks marked {marked}")
    return per_file[0]


def main():
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as tmp:
        for block in (1, 2, 3, 5, 64, 1 << 20):
            for gz in (False, True):
                n = rng.randint(30, 80)
                sizes = case(tmp, f"fastq block {block} gz {gz}", [fastq(n, 1, rng), fastq(n, 2, rng)], 4, False, gz, block)
                check(sum(sizes) == n, f"fastq block {block}: {sum(sizes)} records, not {n}")
                if block == 1 << 20 and not gz:
                    check(max(sizes) - min(sizes) <= n // 2, f"chunks far from even: {sizes}")
                case(tmp, f"fasta block {block} gz {gz}", [fasta(n, 1, rng), fasta(n, 2, rng)], 3, True, gz, block)
        case(tmp, "crlf, no last line end", [fastq(9, 1, rng, crlf=True)[:-2], fastq(9, 2, rng, crlf=True)], 2, False, False, 3)
        case(tmp, "blank lines at the end", [fastq(9, 1, rng, tail="\n\n"), fastq(9, 2, rng)], 3, False, False, 2)
        # The last record, without a line end, is long enough to hold every cut's target.
        long_last = [b"@a/%d\nAC\n+\nII\n@b/%d\n" % (m, m) + b"A" * 200 + b"\n+\n" + b"I" * 200 for m in (1, 2)]
        sizes = case(tmp, "targets within the last record", long_last, 4, False, False, 16)
        check(sizes == [2, 0, 0, 0], f"targets within the last record: {sizes}")
        case(tmp, "single file", [fastq(20, 1, rng)], 5, False, True, 4)
        data = [fastq(300, 1, rng), fastq(300, 2, rng)]
        case(tmp, "gzip level 0", data, 3, False, True, 64, ["--gzip-level", "0"])
        with open(os.path.join(last_out, "001", "reads_1.fq.gz"), "rb") as f:
            stored = f.read()
        check(len(stored) > len(gzip.decompress(stored)), f"gzip level 0 compressed the chunks")
        sizes = case(tmp, "fewer records than chunks", [fastq(2, 1, rng), fastq(2, 2, rng)], 5, False, False, 8)
        check(sum(sizes) == 2 and sizes.count(0) >= 3, f"fewer records than chunks: {sizes}")
        case(tmp, "empty files", [b"", b""], 3, False, False, 8)
        # Files that are not mates: one record more in the second file.
        split_reads.RAW_BLOCK = 5
        d = tempfile.mkdtemp(dir=tmp)
        a, b = os.path.join(d, "a.fq"), os.path.join(d, "b.fq")
        with open(a, "wb") as f:
            f.write(fastq(10, 1, rng))
        with open(b, "wb") as f:
            f.write(fastq(11, 2, rng))
        check(split(os.path.join(d, "c"), [a, b], 3) != 0, "files of unequal length were split")
        # The command line as the workflow runs it, with the real block size.
        r = subprocess.run([sys.executable, os.path.join(HERE, "scripts", "split_reads.py"), "--parts", "2",
                            "--out-dir", os.path.join(d, "cli"), a], capture_output=True, text=True)
        check(r.returncode == 0 and "10 records" in r.stdout, f"command line run: {r.returncode} {r.stdout} {r.stderr}")
    print("PASS split_reads" if not failures else f"{failures} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
