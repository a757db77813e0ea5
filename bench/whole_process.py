#!/usr/bin/env python3
"""Whole-process signing: one document per process, as a host that starts
the example host for each file sees it.

    bench/whole_process.py [--host PATH] [--runs N] [--sizes 1,50]
                           [--shapes objects,objects-compressed,pages,pages-compressed]
                           [--files a.pdf,b.pdf] [--large-content MB]

Makes a throw-away PKI (tests/fixtures/make-pki.sh), an NSS database holding
the same signer for pdfsig, and classic-table PDFs of about 1 MB and 50 MB
(pages with 50 kB uncompressed content streams, the in-process benchmarks'
documents). With --shapes (and without --sizes, only those) it takes
instead the valid documents of many objects that the in-process
benchmarks sign (bench/BenchScaleDocuments.h): "objects", one page whose
resources reach 100 000 small objects, and "pages", 10 000 pages of a
small content stream, each behind a classic table or, with "-compressed",
fully compressed (object streams of 100, a cross-reference stream). Each
round runs, over the same file and in a rotating order:

  floor    openssl cms -sign -binary (detached, SHA-256): read, hash, sign
  pdfsig   pdfsig -add-signature: poppler's PAdES signing of the file
  read     (--shapes only) pdfsig FILE: poppler reading the file, the floor
           of the in-process benchmarks
  host     pelmora-example-host sign --p12: the file to Base64, PelSignPades,
           the result back from Base64 and written out
  info     (--shapes only) pelmora-example-host info on the signed file:
           the host reading it back and listing its signature
  host-4k  (--no-huge-pages) the same without transparent huge pages, which
           measures the library's advice for large blocks in a fresh process
  base     (--baseline PATH) another build's example host, for before/after

With --files, each file given (a hostile shape kept from another benchmark:
pages that inflate far past the file, a signature with an update after it,
a large content behind bytes before the header) runs the host alone, in
the same rounds: "sign" signing it (a refusal counts as a run) and "info"
listing its signatures, each with its peak against the file's size.
With --large-content MB, a one-page file whose content stream holds MB of
random bytes (as they stand, then deflated) behind 100 bytes before its
header, which takes it out of the grammar of sound files and into the
accounting, is signed against its twin without those bytes: the CPU ratio
of each round and both peaks against the file's size. With
--beside-pdfsig, each file is signed instead as the generated documents are:
floor, pdfsig and host (and base) in the same rounds, with their ratios.

Each child's user and system CPU time and minor page faults come from
wait4(2) and its peak resident size from /usr/bin/time, so that other
processes on a shared machine weigh on wall time only. The report gives the
medians of the rounds and the medians of the per-round ratios (host against
pdfsig and against the floor), the host's peak against the document's size,
and the load average around the runs. The first signed files are checked with pdfsig. Hardware
instruction counters are often missing on virtual machines; CPU time is
what the ratios use.
"""

import argparse
import ctypes
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def write_document(path, size):
    """A classic-table PDF of about `size` bytes: pages of 50 kB content."""
    per_page = 50000
    pages = max(1, size // per_page)
    rng = random.Random(7)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = [0] * (3 + 2 * pages)

    def obj(number, body):
        offsets[number] = len(out)
        out.extend(b"%d 0 obj\n" % number)
        out.extend(body)
        out.extend(b"\nendobj\n")

    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(pages))
    obj(2, b"<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 595 842] >>" % (kids, pages))
    for i in range(pages):
        page = 3 + 2 * i
        obj(page, b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (page + 1))
        lines = []
        length = 0
        while length < per_page:
            line = b"%d %d Td (W%d) Tj\n" % (rng.randrange(600), rng.randrange(800), rng.randrange(100000))
            lines.append(line)
            length += len(line)
        text = b"".join(lines)
        obj(page + 1, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f\r\n" % len(offsets))
    for offset in offsets[1:]:
        out.extend(b"%010d 00000 n\r\n" % offset)
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets), xref))
    with open(path, "wb") as f:
        f.write(out)


def write_scale_document(path, objects, compressed):
    """The objects (body, stream data or None), numbered from 1, behind a
    classic table or fully compressed: as WriteScaleDocument in
    bench/BenchScaleDocuments.h."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    def stream(body, data):
        return body[:-2] + b"/Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

    def put(number, text):
        out.extend(b"%d 0 obj\n" % number)
        out.extend(text)
        out.extend(b"\nendobj\n")

    count = len(objects)
    if not compressed:
        offsets = [0] * (count + 1)
        for i, (body, data) in enumerate(objects):
            offsets[i + 1] = len(out)
            put(i + 1, body if data is None else stream(body, data))
        xref = len(out)
        out.extend(b"xref\n0 %d\n0000000000 65535 f\r\n" % (count + 1))
        for offset in offsets[1:]:
            out.extend(b"%010d 00000 n\r\n" % offset)
        out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count + 1, xref))
    else:
        rows = [(0, 0, 65535)] * (count + 1)
        pending = []

        def flush():
            if not pending:
                return
            number = len(rows)
            heads, values = bytearray(), bytearray()
            for k, n in enumerate(pending):
                heads.extend(b"%d %d " % (n, len(values)))
                values.extend(objects[n - 1][0] + b"\n")
                rows[n] = (2, number, k)
            rows.append((1, len(out), 0))
            put(number, stream(b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode >>" % (len(pending), len(heads)),
                               zlib.compress(bytes(heads + values), 6)))
            pending.clear()

        for i, (body, data) in enumerate(objects):
            if data is None:
                pending.append(i + 1)
                if len(pending) == 100:
                    flush()
                continue
            rows[i + 1] = (1, len(out), 0)
            put(i + 1, stream(body, data))
        flush()
        self = len(rows)
        xref = len(out)
        rows.append((1, xref, 0))
        table = b"".join(struct.pack(">BIH", *row) for row in rows)
        put(self, stream(b"<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode >>" % len(rows),
                         zlib.compress(table, 6)))
        out.extend(b"startxref\n%d\n%%%%EOF\n" % xref)
    with open(path, "wb") as f:
        f.write(out)


def write_shape(path, shape):
    """The document a --shapes name stands for."""
    kind, _, packing = shape.partition("-")
    if kind == "objects":
        count = 100000
        states = b" ".join(b"/G%d %d 0 R" % (i, 6 + i) for i in range(count))
        objects = [
            (b"<< /Type /Catalog /Pages 2 0 R >>", None),
            (b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>", None),
            (b"<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 4 0 R >>", None),
            (b"<< >>", b"q /G0 gs 72 720 m 300 720 l S Q"),
            (b"<< /ExtGState << " + states + b" >> >>", None),
        ] + [(b"<< /Type /ExtGState /LW %d >>" % (1 + i % 10), None) for i in range(count)]
    elif kind == "pages":
        pages = 10000
        kids = b"".join(b"%d 0 R " % (3 + 2 * i) for i in range(pages))
        objects = [
            (b"<< /Type /Catalog /Pages 2 0 R >>", None),
            (b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 595 842] >>" % pages, None),
        ]
        for i in range(pages):
            objects.append((b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (4 + 2 * i), None))
            objects.append((b"<< >>", b"72 %d m 300 %d l S" % (100 + i % 600, 100 + i % 600)))
    else:
        sys.exit("unknown shape %s (objects, pages, with -compressed or not)" % shape)
    if packing not in ("", "compressed"):
        sys.exit("unknown shape %s (objects, pages, with -compressed or not)" % shape)
    write_scale_document(path, objects, packing == "compressed")


def write_large_content(path, megabytes, flate, before):
    """One page whose content is `megabytes` of random bytes, as they stand
    or deflated (random data do not shrink), behind `before` bytes before
    the header: with them the file leaves the grammar and is judged by the
    accounting, without them (the twin) it signs as a sound file."""
    rng = random.Random(11)
    data = rng.randbytes(megabytes << 20)
    if flate:
        data = zlib.compress(data, 1)
    head = bytes(rng.choice(b"abcdefghij \n") for _ in range(before))
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []

    def obj(body):
        offsets.append(len(out))
        out.extend(b"%d 0 obj\n" % len(offsets))
        out.extend(body)
        out.extend(b"\nendobj\n")

    obj(b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>")
    obj(b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>")
    obj(b"<< /Length %d%s >>\nstream\n" % (len(data), b" /Filter /FlateDecode" if flate else b"") + data +
        b"\nendstream")
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(offsets) + 1))
    for offset in offsets:
        out.extend(b"%010d 00000 n\r\n" % offset)
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref))
    with open(path, "wb") as f:
        f.write(head)
        f.write(out)


def run(contender, work):
    """Runs argv to its end under /usr/bin/time: CPU times and faults from
    wait4(2), which counts time's own millisecond with them; the peak from
    time, whose small process the command is forked from (a child forked
    from this script would start with the script's resident pages)."""
    argv, before = contender[:2]
    accepted = contender[2] if len(contender) > 2 else (0,)
    peak_file = os.path.join(work, "peak")
    # Its messages go to a file: a pipe read only after wait4 would stop a
    # child that writes more than the pipe holds.
    err_file = os.path.join(work, "stderr")
    start = time.monotonic()
    with open(err_file, "wb") as err_out:
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv,
                                 stdout=subprocess.DEVNULL, stderr=err_out, preexec_fn=before)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    with open(err_file, "rb") as f:
        err = f.read().decode(errors="replace")
    if child.returncode not in accepted:
        sys.exit("failed (%d): %s\n%s" % (child.returncode, " ".join(argv), err))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) * 1024
    return {
        "user": usage.ru_utime,
        "sys": usage.ru_stime,
        "cpu": usage.ru_utime + usage.ru_stime,
        "faults": usage.ru_minflt,
        "peak": peak,
        "wall": wall,
    }


def check_signed(path):
    out = subprocess.run(["pdfsig", path], capture_output=True, text=True).stdout
    if "Signature is Valid" not in out or "Total document signed" not in out:
        sys.exit("pdfsig does not find a valid signature over the whole of %s:\n%s" % (path, out))


def setup(work):
    pki = os.path.join(work, "pki")
    subprocess.run([os.path.join(SOURCE, "tests/fixtures/make-pki.sh"), pki], check=True,
                   stdout=subprocess.DEVNULL)
    nss = os.path.join(work, "nss")
    os.mkdir(nss)
    password = os.path.join(pki, "p12-password.txt")
    subprocess.run(["certutil", "-N", "-d", "sql:" + nss, "--empty-password"], check=True)
    subprocess.run(["pk12util", "-i", os.path.join(pki, "signer-rsa.p12"), "-d", "sql:" + nss, "-w", password],
                   check=True, stdout=subprocess.DEVNULL)
    return pki, nss


def median(values):
    return statistics.median(values)


def no_huge_pages():
    """In the child before exec: no transparent huge pages for it or what it
    runs, so that the library's advice for large blocks has no effect."""
    PR_SET_THP_DISABLE = 41
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
        os._exit(126)


def bench_size(args, pki, nss, work, megabytes):
    doc = os.path.join(work, "doc-%dMB.pdf" % megabytes)
    if not os.path.exists(doc):
        write_document(doc, megabytes << 20)
    bench_document(args, pki, nss, work, doc, "%d MB classic-table document" % megabytes, False)


def bench_shape(args, pki, nss, work, shape):
    doc = os.path.join(work, "shape-%s.pdf" % shape)
    if not os.path.exists(doc):
        write_shape(doc, shape)
    bench_document(args, pki, nss, work, doc, "document '%s'" % shape, True)


def bench_document(args, pki, nss, work, doc, title, readers):
    """The contenders over `doc`; with `readers`, pdfsig reading the input
    and the host reading its output back run too."""
    size = os.path.getsize(doc)

    def host(path, out):
        return [path, "sign", "--in", doc, "--out", os.path.join(work, out),
                "--p12", os.path.join(pki, "signer-rsa.p12"),
                "--password-file", os.path.join(pki, "p12-password.txt")]

    # name: (command, run before exec[, accepted exit codes])
    contenders = {
        "floor": (["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", doc,
                   "-signer", os.path.join(pki, "signer-rsa.pem"), "-inkey", os.path.join(pki, "signer-rsa.key"),
                   "-outform", "DER", "-out", os.path.join(work, "floor.der")], None),
        "pdfsig": (["pdfsig", "-add-signature", "-nssdir", "sql:" + nss, "-nick", "signer-rsa", doc,
                    os.path.join(work, "pdfsig.pdf")], None),
        "host": (host(args.host, "host.pdf"), None),
    }
    if readers:
        # pdfsig exits with 2 for a file without signatures.
        contenders["read"] = (["pdfsig", doc], None, (0, 2))
        contenders["info"] = ([args.host, "info", os.path.join(work, "host.pdf")], None)
    if args.no_huge_pages:
        contenders["host-4k"] = (host(args.host, "host-4k.pdf"), no_huge_pages)
    if args.baseline:
        contenders["base"] = (host(args.baseline, "base.pdf"), None)
    names = list(contenders)
    # One unmeasured round: the file in the page cache, the outputs checked.
    for name in names:
        run(contenders[name], work)
    for name in names[1:]:
        if name not in ("read", "info"):
            check_signed(os.path.join(work, name + ".pdf"))

    load_before = os.getloadavg()
    results = {name: [] for name in names}
    for r in range(args.runs):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            results[name].append(run(contenders[name], work))
    load_after = os.getloadavg()

    def med(name, key):
        return median([x[key] for x in results[name]])

    def ratios(a, b):
        return [x["cpu"] / y["cpu"] for x, y in zip(results[a], results[b])]

    print("\n== %s (%d bytes), %d paired rounds; load average %.1f -> %.1f"
          % (title, size, args.runs, load_before[0], load_after[0]))
    print("%-8s %8s %8s %8s %8s %8s %9s" % ("median", "user s", "sys s", "cpu s", "wall s", "faults", "peak/doc"))
    for name in names:
        print("%-8s %8.3f %8.3f %8.3f %8.3f %8d %9.2f" % (
            name, med(name, "user"), med(name, "sys"), med(name, "cpu"), med(name, "wall"),
            int(med(name, "faults")), med(name, "peak") / size))
    pairs = [("host", "pdfsig"), ("host", "floor")]
    if readers:
        pairs += [("host", "read"), ("info", "read")]
    if "host-4k" in names:
        pairs.append(("host-4k", "host"))
    if "base" in names:
        pairs.append(("base", "host"))
    for a, b in pairs:
        r = ratios(a, b)
        print("CPU %s / %s: median %.2f, range %.2f-%.2f (rounds: %s)" % (
            a, b, median(r), min(r), max(r), " ".join("%.2f" % x for x in r)))
    print("peak of the host: %.2fx the document" % (med("host", "peak") / size))


def bench_file(args, pki, work, doc):
    """The host signing `doc` (a refusal, exit 1, is a result too) and
    listing its signatures, in rotating order."""
    size = os.path.getsize(doc)
    contenders = {
        "sign": ([args.host, "sign", "--in", doc, "--out", os.path.join(work, "file-signed.pdf"),
                  "--p12", os.path.join(pki, "signer-rsa.p12"),
                  "--password-file", os.path.join(pki, "p12-password.txt")], None, (0, 1)),
        "info": ([args.host, "info", doc], None),
    }
    names = list(contenders)
    for name in names:
        run(contenders[name], work)
    results = {name: [] for name in names}
    for r in range(args.runs):
        for name in names[r % len(names):] + names[:r % len(names)]:
            results[name].append(run(contenders[name], work))
    print("\n== %s (%d bytes), %d rounds" % (os.path.basename(doc), size, args.runs))
    print("%-8s %8s %8s %12s %9s" % ("median", "cpu s", "wall s", "peak kB", "peak/doc"))
    for name in names:
        peak = median([x["peak"] for x in results[name]])
        print("%-8s %8.3f %8.3f %12d %9.2f" % (name, median([x["cpu"] for x in results[name]]),
                                               median([x["wall"] for x in results[name]]), peak // 1024, peak / size))


def bench_large_content(args, pki, work, megabytes):
    """Each shape of large content (data as they stand, deflated) behind
    bytes before the header against its twin without them: the host
    signing both in rotating order, the CPU ratio of each round and the
    peaks against the file's size."""
    for flate in (False, True):
        kind = "flate" if flate else "raw"
        docs = {}
        for name, before in (("twin", 0), ("before", 100)):
            docs[name] = os.path.join(work, "large-%s-%dMB-%d.pdf" % (kind, megabytes, before))
            if not os.path.exists(docs[name]):
                write_large_content(docs[name], megabytes, flate, before)
        contenders = {
            name: ([args.host, "sign", "--in", doc, "--out", os.path.join(work, "large-signed.pdf"),
                    "--p12", os.path.join(pki, "signer-rsa.p12"),
                    "--password-file", os.path.join(pki, "p12-password.txt")], None, (0, 1))
            for name, doc in docs.items()
        }
        names = list(contenders)
        for name in names:
            run(contenders[name], work)
        results = {name: [] for name in names}
        load_before = os.getloadavg()
        for r in range(args.runs):
            for name in names[r % len(names):] + names[:r % len(names)]:
                results[name].append(run(contenders[name], work))
        load_after = os.getloadavg()
        print("\n== %d MB of %s content, %d rounds; load average %.1f -> %.1f"
              % (megabytes, kind, args.runs, load_before[0], load_after[0]))
        print("%-8s %8s %8s %8s %9s" % ("median", "cpu s", "wall s", "faults", "peak/doc"))
        for name in names:
            size = os.path.getsize(docs[name])
            print("%-8s %8.3f %8.3f %8d %9.2f" % (
                name, median([x["cpu"] for x in results[name]]), median([x["wall"] for x in results[name]]),
                int(median([x["faults"] for x in results[name]])),
                median([x["peak"] for x in results[name]]) / size))
        r = [x["cpu"] / y["cpu"] for x, y in zip(results["before"], results["twin"])]
        print("CPU before / twin: median %.2f, range %.2f-%.2f (rounds: %s)" % (
            median(r), min(r), max(r), " ".join("%.2f" % x for x in r)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=os.path.join(SOURCE, "build-bench/examples/pelmora-example-host"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", help="document sizes in MB, comma-separated (default 1,50 without --shapes)")
    parser.add_argument("--shapes", help="documents of many objects, comma-separated: objects, objects-compressed, "
                        "pages, pages-compressed")
    parser.add_argument("--no-huge-pages", action="store_true",
                        help="also run the host without transparent huge pages (host-4k)")
    parser.add_argument("--baseline", help="another build's example host to run beside (base)")
    parser.add_argument("--work", help="a working directory to keep and reuse (PKI, NSS database, documents)")
    parser.add_argument("--files", help="existing PDF files, comma-separated: the host signs and lists each")
    parser.add_argument("--large-content", type=int, metavar="MB",
                        help="one page of MB of random content, raw and deflated, behind 100 bytes before the "
                        "header, each against its twin without them")
    parser.add_argument("--beside-pdfsig", action="store_true",
                        help="with --files: each file signed by pdfsig and the floor beside the host, as the "
                        "generated documents are")
    args = parser.parse_args()
    for tool in ("openssl", "pdfsig", "certutil", "pk12util"):
        if shutil.which(tool) is None:
            sys.exit("%s is needed" % tool)
    if not os.access(args.host, os.X_OK):
        sys.exit("no example host at %s (build the Release tree, or give --host)" % args.host)
    work = args.work or tempfile.mkdtemp(prefix="pelmora-whole-")
    try:
        pki, nss = os.path.join(work, "pki"), os.path.join(work, "nss")
        if not os.path.exists(os.path.join(pki, ".done")):
            os.makedirs(work, exist_ok=True)
            shutil.rmtree(nss, ignore_errors=True)
            pki, nss = setup(work)
        with open("/sys/kernel/mm/transparent_hugepage/defrag") as f:
            defrag = f.read().strip()
        print("transparent huge pages, defrag: %s; %d CPUs" % (defrag, os.cpu_count()))
        sizes = args.sizes if args.sizes is not None else (
            "" if args.shapes or args.files or args.large_content else "1,50")
        for megabytes in (int(s) for s in sizes.split(",") if s):
            bench_size(args, pki, nss, work, megabytes)
        for shape in (s for s in (args.shapes or "").split(",") if s):
            bench_shape(args, pki, nss, work, shape)
        for path in (s for s in (args.files or "").split(",") if s):
            if args.beside_pdfsig:
                bench_document(args, pki, nss, work, os.path.abspath(path), os.path.basename(path), False)
            else:
                bench_file(args, pki, work, os.path.abspath(path))
        if args.large_content:
            bench_large_content(args, pki, work, args.large_content)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
