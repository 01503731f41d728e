#!/usr/bin/env python3
"""Splits one sample's read files in lockstep into N contiguous chunks, in one pass.

    split_reads.py --parts N --out-dir DIR [--gzip-level L] READS_1 [READS_2 ...]

Chunk i (DIR/001, DIR/002, ...) gets the same records of every file, in input order, under
the file's own name, so that healing the chunks one by one and concatenating each file's
healed chunks in chunk order gives what one run over the whole gives, under the same names.
Records are copied byte for byte (FASTQ of four lines a record, or FASTA). A gzip input gives
gzip chunks, by default compressed fast (level 1) as they are read once and removed; level 0
stores them uncompressed inside gzip, twice as fast again, as large as plain. There are always N
chunks: the first file is cut at the first record boundary after each N-th of its size (its
compressed size for gzip), so chunks are near equal, and empty when records are fewer than N.

Why not seqkit split2: -p shares records out round robin, which breaks input order, and -s
needs the record count beforehand, a second pass over the input. Here the first file leads,
sending each cut (a record number) to one process a further file, which cuts at the same
record as soon as the leader has passed it; each process also compresses on its own thread.
"""
import argparse
import multiprocessing
import os
import queue
import sys
import threading
import zlib

RAW_BLOCK = 1 << 20
GZIP_LEVEL = 1
GZIP_MAGIC = b"\x1f\x8b"
TAIL = 4096  # bytes kept of a file's end, to tell blank lines there from records


class Fault(Exception):
    pass


def is_gzip(path):
    with open(path, "rb") as f:
        return f.read(2) == GZIP_MAGIC


def blocks(path):
    """(data, raw offset before, raw offset after): the file decompressed when gzip
    (members one after another), with how far into the file as it lies each block reaches."""
    with open(path, "rb") as f:
        gz = f.read(2) == GZIP_MAGIC
        f.seek(0)
        if not gz:
            at = 0
            while b := f.read(RAW_BLOCK):
                yield b, at, at + len(b)
                at += len(b)
            return
        d = zlib.decompressobj(zlib.MAX_WBITS | 16)
        at = 0
        while raw := f.read(RAW_BLOCK):
            start = at
            at += len(raw)
            out = []
            while raw:
                out.append(d.decompress(raw))
                raw = b""
                if d.eof and d.unused_data:  # another gzip member follows
                    raw = d.unused_data
                    d = zlib.decompressobj(zlib.MAX_WBITS | 16)
            data = b"".join(out)
            if data:
                yield data, start, at
        if not d.eof and at > 0:
            raise Fault(f"{path}: the gzip data ends early")


class Framing:
    """Records end after every fourth line end (FASTQ) or before every '>' that starts a line
    (FASTA: after the line end of the separator "\\n>"). Counts are of separators."""

    def __init__(self, fasta):
        self.fasta = fasta
        self.sep = b"\n>" if fasta else b"\n"
        self.per_record = 1 if fasta else 4

    def records(self, seps, tail):
        if not tail:
            return 0
        if self.fasta:
            return seps + 1
        text = tail.rstrip(b"\r\n")
        if not text and seps < 1:
            return 0
        # Blank lines at the end are no lines, and a last line needs no line end.
        lines = seps - tail[len(text):].count(b"\n") + 1
        return -(-lines // 4)


def detect(path):
    for b, _, _ in blocks(path):
        s = b.lstrip()
        if s[:1] == b"@":
            return Framing(False)
        if s[:1] == b">":
            return Framing(True)
        if s:
            raise Fault(f"{path}: neither FASTQ ('@') nor FASTA ('>') at its start")
    return Framing(False)  # no records either way


class ChunkWriter:
    """One chunk file; gzip ones are compressed on a thread of their own (zlib lets go of
    the interpreter lock), beside the reading and cutting."""

    def __init__(self, path, gzip_out):
        self.f = open(path, "wb")
        self.q = None
        if gzip_out:
            self.q = queue.Queue(maxsize=8)
            self.error = None
            self.t = threading.Thread(target=self._compress, daemon=True)
            self.t.start()

    def _compress(self):
        z = zlib.compressobj(GZIP_LEVEL, zlib.DEFLATED, zlib.MAX_WBITS | 16)
        try:
            while (data := self.q.get()) is not None:
                self.f.write(z.compress(data))
            self.f.write(z.flush())
        except OSError as e:
            self.error = e
            while self.q.get() is not None:  # keep the reader from blocking
                pass

    def write(self, data):
        if data:
            if self.q:
                self.q.put(data)
            else:
                self.f.write(data)

    def close(self):
        if self.q:
            self.q.put(None)
            self.t.join()
            if self.error:
                raise self.error
        self.f.close()


class Parts:
    """The chunk files of one input, written one after another."""

    def __init__(self, outs, gzip_out):
        self.outs, self.gzip_out = outs, gzip_out
        self.index = 0
        self.writer = ChunkWriter(outs[0], gzip_out)

    @property
    def last(self):
        return self.index == len(self.outs) - 1

    def write(self, data):
        self.writer.write(data)

    def next(self):
        self.writer.close()
        self.index += 1
        self.writer = ChunkWriter(self.outs[self.index], self.gzip_out)

    def finish(self):
        self.writer.close()
        while not self.last:  # chunks past the last record are empty
            self.index += 1
            ChunkWriter(self.outs[self.index], self.gzip_out).close()


def nth_sep_end(buf, sep, start, n):
    """Where the n-th separator from start ends (after its line end)."""
    j = start
    for _ in range(n):
        j = buf.index(sep, j) + 1
    return j


def lead(path, framing, outs, gzip_out, send):
    """Cuts the first file near each N-th of its size, sending every cut and how far it has
    read as separator counts; returns the records it held and the cuts (records before each)."""
    sep, hold, per = framing.sep, len(framing.sep) - 1, framing.per_record
    size = os.path.getsize(path)
    parts = Parts(outs, gzip_out)
    targets = [size * i // len(outs) for i in range(1, len(outs))]
    done = 0  # separators written
    cuts = []
    buf, tail = b"", b""
    for data, ra, rb in blocks(path):
        tail = (tail + data)[-TAIL:]
        base = len(buf)
        buf += data
        limit = len(buf) - hold  # the last bytes may begin a separator the next block ends
        pos = 0
        while not parts.last and targets[parts.index] < rb:
            # The target's place in this block's data (its raw bytes map onto it evenly).
            p = base + (targets[parts.index] - ra) * len(data) // max(1, rb - ra)
            p = min(max(p, pos), limit)
            # The first record boundary at or after p: after the next separator from p - 1
            # on (FASTA), or after the next line end from there that ends a record (FASTQ).
            start = max(p - 1, pos)
            if framing.fasta:
                k = buf.find(sep, start)
                cut = k + 1 if k >= 0 else -1
            else:
                before = done + buf.count(sep, pos, start)
                short = (-before - 1) % per + 1
                cut = nth_sep_end(buf, sep, start, short) if buf.count(sep, start) >= short else -1
            if cut < 0:
                break  # the next record boundary lies in a later block
            done += buf.count(sep, pos, cut + hold)  # the separator the cut goes through too
            parts.write(buf[pos:cut])
            pos = cut
            send(("cut", done))
            cuts.append(done // per)
            parts.next()
        done += buf.count(sep, pos)
        parts.write(buf[pos:limit])
        buf = buf[limit:]
        send(("safe", done // per * per))
    parts.write(buf)
    while not parts.last:  # targets within the last record: the further chunks are empty
        send(("cut", float("inf")))  # a follower's every byte left belongs before this cut
        cuts.append(-(-done // per))
        parts.next()
    parts.finish()
    return framing.records(done, tail), cuts


class Cuts:
    """The leader's word to a follower: cuts, how far it has read, and its record count."""

    def __init__(self, q):
        self.q, self.cuts, self.safe, self.total = q, [], 0, None

    def take(self, block):
        while True:
            try:
                msg = self.q.get(block=block, timeout=None)
            except queue.Empty:
                return
            if msg[0] == "cut":
                self.cuts.append(msg[1])
            elif msg[0] == "safe":
                self.safe = msg[1]
            elif msg[0] == "end":
                self.total = msg[1]
            else:
                raise Fault("the first file could not be split")
            block = False

    def bound(self, want):
        """The next cut, or how far the leader has read; waits until either reaches past
        want separators or the leader is done."""
        self.take(False)
        while not self.cuts and self.total is None and self.safe <= want:
            self.take(True)
        if self.cuts:
            return self.cuts[0], True
        if self.total is not None:
            return None, False
        return self.safe, False


def follow(path, framing, outs, gzip_out, q):
    """Cuts a further file at the leader's cuts; returns (records, leader's records)."""
    sep, hold = framing.sep, len(framing.sep) - 1
    parts = Parts(outs, gzip_out)
    cuts = Cuts(q)
    done = 0
    buf, tail = b"", b""

    def data():
        for d, _, _ in blocks(path):
            yield d
        yield None

    for d in data():
        if d is None:
            limit = len(buf)
        else:
            tail = (tail + d)[-TAIL:]
            buf += d
            limit = len(buf) - hold
        pos = 0
        while True:
            avail = buf.count(sep, pos)
            if parts.last:
                bound, is_cut = None, False
            else:
                bound, is_cut = cuts.bound(done + avail)
            if bound is None or bound > done + avail:
                parts.write(buf[pos:limit])
                done += avail
                pos = limit
                break
            cut = nth_sep_end(buf, sep, pos, bound - done)
            parts.write(buf[pos:cut])
            done, pos = bound, cut
            if is_cut:
                cuts.cuts.pop(0)
                parts.next()
        buf = buf[pos:]
    parts.finish()
    while cuts.total is None:
        cuts.take(True)
    return framing.records(done, tail), cuts.total


def run_lead(path, fasta, outs, queues, results):
    def send(msg):
        for q in queues:
            q.put(msg)
    try:
        n, cuts = lead(path, Framing(fasta), outs, is_gzip(path), send)
        send(("end", n))
        results.put((0, (n, cuts)))
    except (Fault, OSError, zlib.error) as e:
        send(("fail",))
        results.put((0, f"{path}: {e}"))


def run_follow(index, path, fasta, outs, q, results):
    try:
        results.put((index, follow(path, Framing(fasta), outs, is_gzip(path), q)))
    except (Fault, OSError, zlib.error) as e:
        results.put((index, f"{path}: {e}"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--parts", type=int, required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--gzip-level", type=int, default=1)
    ap.add_argument("reads", nargs="+")
    a = ap.parse_args()
    if a.parts < 1:
        sys.exit("split_reads: --parts must be at least 1")
    if not 0 <= a.gzip_level <= 9:
        sys.exit("split_reads: --gzip-level must be 0 to 9")
    global GZIP_LEVEL
    GZIP_LEVEL = a.gzip_level  # the processes forked below take it along
    names = [os.path.basename(r) for r in a.reads]
    if len(set(names)) != len(names):
        sys.exit("split_reads: the read files of one sample need different file names")
    try:
        framing = detect(a.reads[0])
    except (Fault, OSError, zlib.error) as e:
        sys.exit(f"split_reads: {e}")
    width = max(3, len(str(a.parts)))
    dirs = [os.path.join(a.out_dir, str(i + 1).zfill(width)) for i in range(a.parts)]
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    outs = [[os.path.join(d, name) for d in dirs] for name in names]
    ctx = multiprocessing.get_context("fork")
    results = ctx.Queue()
    queues = [ctx.Queue() for _ in a.reads[1:]]
    procs = [ctx.Process(target=run_lead, args=(a.reads[0], framing.fasta, outs[0], queues, results))]
    for i, (path, q) in enumerate(zip(a.reads[1:], queues), start=1):
        procs.append(ctx.Process(target=run_follow, args=(i, path, framing.fasta, outs[i], q, results)))
    for p in procs:
        p.start()
    got = {}
    while len(got) < len(procs):
        try:
            i, v = results.get(timeout=1)
            got[i] = v
        except queue.Empty:
            dead = [p for p in procs if p.exitcode not in (None, 0)]
            if dead:  # killed without a word: the others may wait on it for ever
                for p in procs:
                    if p.exitcode is None:
                        p.terminate()
                sys.exit(f"split_reads: a splitting process ended with status {dead[0].exitcode}")
    for p in procs:
        p.join()
    errors = [v for v in got.values() if isinstance(v, str)]
    if errors:
        sys.exit("split_reads: " + errors[0])
    n, cuts = got[0]
    for i in range(1, len(a.reads)):
        held, leader = got[i]
        if held != leader:
            sys.exit(f"split_reads: {a.reads[i]} holds {held} records, {a.reads[0]} {leader}: the files are not mates")
    # Each chunk's record count; an empty chunk is marked, as the healer refuses empty files.
    bounds = [0] + [min(c, n) for c in cuts] + [n]
    sizes = [bounds[i + 1] - bounds[i] for i in range(a.parts)]
    with open(os.path.join(a.out_dir, "chunks.tsv"), "w") as f:
        f.write("chunk\trecords\n")
        for d, size in zip(dirs, sizes):
            f.write(f"{os.path.basename(d)}\t{size}\n")
            if size == 0:
                open(os.path.join(d, "EMPTY"), "w").close()
    print(f"split_reads: {n} records a file into {a.parts} chunks of {min(sizes)} to {max(sizes)}")


if __name__ == "__main__":
    main()
