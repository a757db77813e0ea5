#!/usr/bin/env python3
"""Signs mutated PDF documents through the example host and lets independent readers judge the result.

The library's own fuzz targets judge it by models that share its assumptions; this oracle asks the readers people
use. Each document is signed through the C interface (`pelmora-example-host sign`, invisibly or, for some, with a
visible signature) and the text that poppler (pdftotext), mupdf (mutool draw -F txt) and, where java and PDFBox 2
are installed, PDFBox show of the input is compared with what they show of the output:

  refused      the host refused and wrote nothing                                      fine
  kept         signed; every reader shows what it showed before                         fine
  repair       signed; a reader that could not read the input reads the output as the
               others do                                                                fine
  CHANGED      signed; a reader that read the input shows another text, or cannot read
               the output                                                               finding
  WROTE        the host refused but left an output                                      finding
  split        (a note) the readers disagreed on the input: such a file should be refused;
               signed, it is kept as a finding of its own kind

Commands:
  run    mutate seeds, sign, judge; bounded by --count and --time, -j workers; every signed pair is kept under
         OUT/pairs/, each finding (input, output, every reader's text, the mutation) under OUT/findings/<kind>/
  make   write mutated documents without judging them (seed, count, output directory)
  sweep  write the sweep table: every header of the given documents respelled each way, with each trigger
  judge  sign and judge the given files; one line per file, exit 1 when any is CHANGED or WROTE

Python 3 standard library only. The readers: pdftotext (poppler-utils), mutool (mupdf-tools) and PDFBox 2 through
PdfboxReading.java beside this script (libpdfbox2-java and a Java runtime; --pdfbox-java names another judge). Each
is tried on a small document of known text before judging; a reader that is missing or does not show that text is
named on a line "<reader>: not judged: <why>", and with --every-reader the run stops there with status 2.
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
MARK = "Zqxvisible"  # the visible signature's text: not a word any seed shows, removed before texts are compared
READER_TIMEOUT = 120
HOST_TIMEOUT = 600

# ---------------------------------------------------------------------------------------------------------------
# An editor that keeps the cross-reference data pointing where it pointed: edits are made in the input's
# coordinates, and every row, startxref, /Prev and /XRefStm is rewritten to follow the bytes it named.

HEADER_RE = re.compile(rb"(?:(?<=[\r\n])|\A)(\d+) (\d+) obj(?=[\s<\[/(%])")
# Comments may follow "xref", a subsection line or a row, or stand on lines of their own.
XREF_RE = re.compile(rb"(?:(?<=[\r\n])|\A)xref[ \t]*(?:%[^\r\n]*)?\r?\n")
SUBSECTION_RE = re.compile(rb"(?:[ \t]*%[^\r\n]*[\r\n]+)*(\d+) (\d+)[ \t]*(?:%[^\r\n]*)?\r?\n")
ROW_RE = re.compile(rb"(?:[ \t]*%[^\r\n]*[\r\n]+)*(\d{10}) (\d{5}) ([nf])(?: \r| \n|\r\n|[ \t]*%[^\r\n]*\r?\n)")
STARTXREF_RE = re.compile(rb"startxref((?:\s|%[^\r\n]*)+)(\d+)")
INT_KEY_RE = rb"/%s(\s+)(\d+)(?![\d.])"


def find_dict_end(data, start):
    """Index just past the '>>' closing the dictionary opening at start ('<<'), or -1."""
    depth, i, n = 0, start, len(data)
    while i < n:
        c = data[i:i + 1]
        if data.startswith(b"<<", i):
            depth += 1
            i += 2
            continue
        if data.startswith(b">>", i):
            depth -= 1
            i += 2
            if depth == 0:
                return i
            continue
        if c == b"(":
            level = 0
            while i < n:
                ch = data[i:i + 1]
                if ch == b"\\":
                    i += 2
                    continue
                if ch == b"(":
                    level += 1
                elif ch == b")":
                    level -= 1
                    if level == 0:
                        break
                i += 1
        elif c == b"%":
            while i < n and data[i:i + 1] not in (b"\r", b"\n"):
                i += 1
        i += 1
    return -1


class Section:
    """A cross-reference section as written: classic (rows at fixed places) or a stream (rows regenerated)."""

    def __init__(self, kind, start, end):
        self.kind, self.start, self.end = kind, start, end
        self.rows = []  # (number, offset field position or None, offset, generation, type)
        self.adjust = {}  # number -> bytes added to its row's offset
        self.as_stream = None  # for a classic section: write it as a cross-reference stream of this number
        self.filter = None  # a stream's filter: None (none), b"flate", b"null"
        self.bad_checksum = False
        self.extra = b""  # entries added to the trailer or stream dictionary
        self.touched = False  # a stream's dictionary or data to be written anew


class Editor:
    def __init__(self, data):
        self.data = bytes(data)
        self.edits = []  # (position, length, bytes) in the input's coordinates
        self.base = max(self.data.find(b"%PDF-"), 0)
        self.headers = [(m.start(), m.end(), int(m.group(1)), int(m.group(2))) for m in HEADER_RE.finditer(self.data)]
        self.sections = []
        self.numbers = []  # (position, length) of startxref values, /Prev and /XRefStm: offsets written as numbers
        self.startxref_adjust = 0
        self._parse()

    # -- reading ----------------------------------------------------------------------------------------------
    def _parse(self):
        d = self.data
        for m in XREF_RE.finditer(d):
            if d[max(m.start() - 5, 0):m.start()].endswith(b"start"):
                continue
            sec = Section("classic", m.start(), None)
            at, ok = m.end(), False
            while True:
                s = SUBSECTION_RE.match(d, at)
                if not s:
                    break
                first, count = int(s.group(1)), int(s.group(2))
                at = s.end()
                for i in range(count):
                    r = ROW_RE.match(d, at)
                    if not r:
                        break
                    sec.rows.append((first + i, r.start(1), int(r.group(1)), int(r.group(2)), r.group(3)))
                    at = r.end()
                ok = True
            t = re.compile(rb"(?:\s|%[^\r\n]*)*trailer\s*").match(d, at)
            if not ok or not t or not d.startswith(b"<<", t.end()):
                continue
            sec.trailer = (t.end(), find_dict_end(d, t.end()))
            if sec.trailer[1] < 0:
                continue
            sec.end = sec.trailer[1]
            tail = d[sec.trailer[0]:sec.trailer[1]]
            for key in (b"Prev", b"XRefStm"):
                k = re.search(INT_KEY_RE % key, tail)
                if k:
                    self.numbers.append((sec.trailer[0] + k.start(2), len(k.group(2))))
            self.sections.append(sec)
        for h in self.headers:
            self._stream_section(h)
        for m in STARTXREF_RE.finditer(d):
            self.numbers.append((m.start(2), len(m.group(2))))
        self.sections.sort(key=lambda s: s.start)

    def _stream_section(self, header):
        d = self.data
        at = header[1]
        while at < len(d) and d[at:at + 1] in b" \t\r\n":
            at += 1
        if not d.startswith(b"<<", at):
            return
        end = find_dict_end(d, at)
        if end < 0:
            return
        dic = d[at:end]
        if not re.search(rb"/Type\s*/XRef\b", dic):
            return
        w = re.search(rb"/W\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s*\]", dic)
        size = re.search(rb"/Size\s+(\d+)", dic)
        length = re.search(rb"/Length\s+(\d+)(?!\s+\d+\s+R)", dic)
        s = re.compile(rb"\s*stream\r?\n").match(d, end)
        if not (w and size and length and s):
            return
        raw = d[s.end():s.end() + int(length.group(1))]
        filt = re.search(rb"/Filter\s*(/\w+|\[\s*/\w+\s*\])", dic)
        try:
            if filt:
                if b"FlateDecode" not in filt.group(1) and filt.group(1).strip(b"[] ") != b"/Fl":
                    return
                raw = zlib.decompress(raw)
            pred = re.search(rb"/Predictor\s+(\d+)", dic)
            widths = [int(x) for x in w.groups()]
            rowlen = sum(widths)
            if pred and int(pred.group(1)) >= 10:
                columns = re.search(rb"/Columns\s+(\d+)", dic)
                if (int(columns.group(1)) if columns else 1) != rowlen:
                    return
                out, prev = bytearray(), bytearray(rowlen)
                for i in range(0, len(raw) - rowlen, rowlen + 1):
                    kind, line = raw[i], bytearray(raw[i + 1:i + 1 + rowlen])
                    if kind == 2:
                        line = bytearray((line[j] + prev[j]) & 255 for j in range(rowlen))
                    elif kind != 0:
                        return
                    out += line
                    prev = line
                raw = bytes(out)
            elif pred and int(pred.group(1)) != 1:
                return
        except zlib.error:
            return
        index = re.search(rb"/Index\s*\[([\d\s]*)\]", dic)
        pairs = [int(x) for x in index.group(1).split()] if index else [0, int(size.group(1))]
        e = re.compile(rb"\s*endstream").search(d, s.end() + int(length.group(1)))
        if not e:
            return
        sec = Section("stream", at, e.end())
        sec.header = header
        sec.dict_text = dic
        pos = 0
        for k in range(0, len(pairs) - 1, 2):
            for number in range(pairs[k], pairs[k] + pairs[k + 1]):
                if pos + rowlen > len(raw):
                    break
                fields = []
                for wd in widths:
                    fields.append(int.from_bytes(raw[pos:pos + wd], "big") if wd else None)
                    pos += wd
                kind = 1 if fields[0] is None else fields[0]
                sec.rows.append((number, None, fields[1] or 0, fields[2] or 0, kind))
        sec.filter = b"flate" if filt else None
        self.sections.append(sec)

    def last_section(self):
        return self.sections[-1] if self.sections else None

    # -- writing ----------------------------------------------------------------------------------------------
    def replace(self, position, length, new):
        for p, n, _ in self.edits:
            if position < p + n and p < position + length or (length == 0 == n and p == position):
                return False
        self.edits.append((position, length, bytes(new)))
        return True

    def insert(self, position, new):
        return self.replace(position, 0, new)

    @staticmethod
    def _mapper(edits):
        ordered = sorted(edits)

        def move(o):
            delta = 0
            for p, n, new in ordered:
                if o >= p + n:
                    delta += len(new) - n
                elif o >= p:
                    return p + delta + min(o - p, max(len(new) - 1, 0))
                else:
                    break
            return o + delta
        return move

    def _derived(self, move):
        """Edits that make every offset follow its bytes, for the layout `move` describes."""
        out = []
        base_new = move(self.base)

        def offset(o):
            return move(self.base + o) - base_new

        for p, n in self.numbers:
            value = int(self.data[p:p + n])
            adjust = self.startxref_adjust if self.data[max(p - 12, 0):p].rstrip().endswith(b"startxref") else 0
            out.append((p, n, b"%d" % max(offset(value) + adjust, 0)))
        for s in self.sections:
            if s.kind == "classic" and s.as_stream is None:
                for number, field, value, gen, kind in s.rows:
                    if kind == b"n":
                        out.append((field, 10, b"%010d" % max(offset(value) + s.adjust.get(number, 0), 0)))
                if s.extra:
                    out.append((s.trailer[0] + 2, 0, b" " + s.extra))
            elif s.touched or s.as_stream is not None or s.adjust or self._moves(s, offset):
                out.append(self._stream(s, offset))
        return out

    def _moves(self, s, offset):
        prev = re.search(INT_KEY_RE % b"Prev", s.dict_text)
        return (any(kind == 1 and offset(value) != value for _, _, value, _, kind in s.rows)
                or (prev and offset(int(prev.group(2))) != int(prev.group(2))))

    def _stream(self, s, offset):
        rows = []
        for number, _, value, gen, kind in s.rows:
            if kind in (b"n", 1):
                rows.append((number, 1, offset(value) + s.adjust.get(number, 0), gen))
            elif kind in (b"f", 0):
                rows.append((number, 0, value, gen))
            else:
                rows.append((number, kind, value, gen))
        if s.kind == "classic":
            own = s.as_stream
            start = s.start
            rows.append((own, 1, offset(start - self.base), 0))
            trailer = self.data[s.trailer[0] + 2:s.trailer[1] - 2]
            trailer = re.sub(rb"/XRefStm\s+\d+", b"", trailer)
            prev = re.search(INT_KEY_RE % b"Prev", trailer)
            if prev:
                trailer = trailer[:prev.start(2)] + b"%d" % offset(int(prev.group(2))) + trailer[prev.end(2):]
            trailer = re.sub(rb"/Size\s+\d+", b"/Size %d" % (own + 1), trailer)
            entries = trailer + b" /Type /XRef"
        else:
            entries = s.dict_text[2:-2]
            prev = re.search(INT_KEY_RE % b"Prev", entries)
            if prev:
                entries = entries[:prev.start(2)] + b"%d" % offset(int(prev.group(2))) + entries[prev.end(2):]
            for key in (rb"/Length\s+\d+(\s+\d+\s+R)?", rb"/Filter\s*(/\w+|\[[^\]]*\]|null)",
                        rb"/DecodeParms\s*(<<[^>]*>>|\[[^\]]*\]|null)", rb"/W\s*\[[^\]]*\]", rb"/Index\s*\[[^\]]*\]"):
                entries = re.sub(key, b"", entries)
        rows.sort()
        w2 = max(4, (max([r[2] for r in rows] + [1]).bit_length() + 7) // 8)
        raw = b"".join(bytes([k & 255]) + max(v, 0).to_bytes(w2, "big") + (g & 0xFFFF).to_bytes(2, "big")
                       for _, k, v, g in rows)
        index, run = [], None
        for number, *_ in rows:
            if run and number == run[0] + run[1]:
                run[1] += 1
            else:
                run = [number, 1]
                index.append(run)
        entries += b" /W [1 %d 2] /Index [%s]" % (w2, b" ".join(b"%d %d" % (a, b) for a, b in index))
        if s.filter == b"flate":
            raw = zlib.compress(raw)
            if s.bad_checksum:
                raw = raw[:-4] + bytes(b ^ 0x5A for b in raw[-4:])
            entries += b" /Filter /FlateDecode"
        elif s.filter == b"null":
            entries += b" /Filter null"
        if s.extra:
            entries += b" " + s.extra
        body = b"<<" + entries + b" /Length %d >>\nstream\n" % len(raw) + raw + b"\nendstream"
        if s.kind == "classic":
            return (s.start, s.end - s.start, b"%d 0 obj\n" % s.as_stream + body + b"\nendobj\n")
        return (s.start, s.end - s.start, body)

    def render(self):
        derived = []
        for _ in range(8):
            move = self._mapper(self.edits + derived)
            again = self._derived(move)
            if again == derived:
                break
            derived = again
        out, at = [], 0
        for p, n, new in sorted(self.edits + derived):
            out.append(self.data[at:p])
            out.append(new)
            at = p + n
        out.append(self.data[at:])
        return b"".join(out)


# ---------------------------------------------------------------------------------------------------------------
# Mutations. Each takes an Editor (or raw bytes, for the last ones) and a random source, changes it and returns a
# short description, or None where it does not apply.

SPELLINGS = {
    "zeros-number": lambda n, g: b"%011d %d obj" % (n, g),
    "zeros-generation": lambda n, g: b"%d %07d obj" % (n, g),
    "comment": lambda n, g: b"%d %d %%c\nobj" % (n, g),
    "signs": lambda n, g: b"+%d +%d obj" % (n, g),
    "minus-zero": lambda n, g: b"%d -%d obj" % (n, g),
}

TAILS = {
    "spaces": b"   ",
    "line": b"\nSome text after the end\n",
    "nuls": b"\0" * 16,
    "html": b"\n<html><body><p>mail footer</p></body></html>\n",
    "form-feed": b"\f",
    "ctrl-z": b"\x1a",
}

TEXT_STRING_RE = re.compile(rb"\((?:[^()\\]|\\.)*\)")


def respell(ed, spelling, which=None):
    """Respells the headers of the numbers in `which` (all where None); "listed" and "copy" take, of each number
    written more than once, its first header or the later ones."""
    seen = set()
    for start, end, n, g in ed.headers:
        later = n in seen
        seen.add(n)
        if which == "listed":
            chosen = not later and sum(1 for h in ed.headers if h[2] == n) > 1
        elif which == "copy":
            chosen = later
        else:
            chosen = which is None or n in which
        if chosen:
            ed.replace(start, end - start, SPELLINGS[spelling](n, g))
    if isinstance(which, str):
        return "respell-%s-%s" % (spelling, which)
    return "respell-%s%s" % (spelling, "" if which is None else "-" + "-".join(map(str, sorted(which))))


def tail(ed, kind):
    ed.insert(len(ed.data), TAILS[kind])
    return "tail-" + kind


def no_eof(ed):
    at = ed.data.rfind(b"%%EOF")
    if at < 0:
        return None
    ed.replace(at, len(ed.data) - at, b"")
    return "no-eof"


def glued_startxref(ed):
    at = ed.data.rfind(b"startxref")
    start = at
    while start > 0 and ed.data[start - 1:start] in b" \t\r\n":
        start -= 1
    if at <= 0 or start == at:
        return None
    ed.replace(start, at - start, b"")
    return "glued-startxref"


def startxref_off(ed, rnd):
    ed.startxref_adjust = rnd.choice([-10, -3, -2, -1, 1, 2, 3, 7])
    return "startxref%+d" % ed.startxref_adjust


def info_empty(ed):
    s = ed.last_section()
    if s is None:
        return None
    s.extra += b"/Info << >>"
    s.touched = True
    return "info-empty"


def xref_stream(ed, kind):
    """The last section as a cross-reference stream: Flate with a wrong checksum, or /Filter null."""
    s = ed.last_section()
    if s is None:
        return None
    if s.kind == "classic":
        if s.as_stream is None:
            size = re.search(rb"/Size\s+(\d+)", ed.data[s.trailer[0]:s.trailer[1]])
            s.as_stream = max([int(size.group(1)) if size else 0] + [r[0] + 1 for r in s.rows])
    s.touched = True
    if kind == "bad-checksum":
        s.filter, s.bad_checksum = b"flate", True
    else:
        s.filter = b"null"
    return "xref-stream-" + kind


def junk_before(ed, size=14):
    ed.insert(0, (b"Junk %d bytes" % size + b"J" * size)[:size - 1] + b"\n")
    return "junk-%d" % size


def hidden_number(ed):
    """The number whose header stands more than once, else the first page's content."""
    seen = {}
    for _, _, n, _ in ed.headers:
        seen[n] = seen.get(n, 0) + 1
    twice = [n for n, c in seen.items() if c > 1]
    if twice:
        return twice[0]
    c = page_content(ed)
    return c[0] if c else None


def row_off(ed, delta, number=None):
    number = hidden_number(ed) if number is None else number
    for s in reversed(ed.sections):
        if any(r[0] == number and r[4] in (b"n", 1) for r in s.rows):
            s.adjust[number] = s.adjust.get(number, 0) + delta
            return "row%+d-of-%d" % (delta, number)
    return None


def page_content(ed):
    """(number, generation, decoded data) of a page's content stream, as its last header holds it."""
    d = ed.data
    for m in re.finditer(rb"/Type\s*/Page\b", d):
        window = d[m.start():m.start() + 600]
        c = re.search(rb"/Contents\s+(\d+)\s+(\d+)\s+R", window)
        if not c:
            continue
        number = int(c.group(1))
        for start, end, n, g in reversed(ed.headers):
            if n != number:
                continue
            s = re.compile(rb"\s*<<(.{0,300}?)>>\s*stream\r?\n", re.S).match(d, end)
            if not s:
                continue
            length = re.search(rb"/Length\s+(\d+)(?!\s+\d+\s+R)", s.group(1))
            data = d[s.end():s.end() + int(length.group(1))] if length else d[s.end():d.find(b"endstream", s.end())]
            try:
                if b"/Filter" in s.group(1):
                    if b"Fl" not in s.group(1):
                        continue
                    data = zlib.decompress(data)
            except zlib.error:
                continue
            return number, g, data
    return None


def hidden_copy(ed, rnd, where=None):
    """An unlisted later copy of a page's content with other words: after %%EOF (the attacker's whole part), or
    before the last section."""
    found = page_content(ed)
    if not found:
        return None
    number, g, data = found
    words = b"(Hidden copy)"
    new, count = TEXT_STRING_RE.subn(words, data)
    if not count:
        font = re.search(rb"(/\S+)\s+[\d.]+\s+Tf", data)
        new = b"BT %s 24 Tf 72 700 Td %s Tj ET" % (font.group(1) if font else b"/F1", words)
    obj = b"%d %d obj\n<< /Length %d >>\nstream\n" % (number, g, len(new)) + new + b"\nendstream\nendobj\n"
    where = where or rnd.choice(["after-eof", "before-section"])
    s = ed.last_section()
    if where == "before-section" and s is not None:
        ed.insert(s.start if s.kind == "classic" else s.header[0], obj)
    else:
        where = "after-eof"
        ed.insert(len(ed.data), b"\n" + obj)
    return "hidden-copy-%d-%s" % (number, where)


def hidden_page(ed):
    """The page object written again after %%EOF, unlisted, naming a content stream of other words."""
    d = ed.data
    m = re.search(rb"(?:(?<=[\r\n])|\A)(\d+) (\d+) obj\s*<<[^>]{0,80}?/Type\s*/Page\b", d)
    found = page_content(ed)
    if not m or not found:
        return None
    end = find_dict_end(d, d.find(b"<<", m.start()))
    page = d[d.find(b"<<", m.start()):end]
    free = max([n for _, _, n, _ in ed.headers] + [0]) + 1
    page = re.sub(rb"/Contents\s+(\d+\s+\d+\s+R|\[[^\]]*\])", b"/Contents %d 0 R" % free, page)
    text = TEXT_STRING_RE.sub(b"(Hidden page)", found[2])
    obj = (b"\n%s %s obj\n" % (m.group(1), m.group(2)) + page + b"\nendobj\n"
           + b"%d 0 obj\n<< /Length %d >>\nstream\n" % (free, len(text)) + text + b"\nendstream\nendobj\n")
    ed.insert(len(d), obj)
    return "hidden-page-%s" % m.group(1).decode()


def _dict_spans(ed):
    """Where the objects' dictionaries stand (outside stream data)."""
    spans = []
    for start, end, n, g in ed.headers:
        at = ed.data.find(b"<<", end, end + 20)
        if at >= 0:
            stop = find_dict_end(ed.data, at)
            if stop > 0:
                spans.append((at, stop, n))
    return spans


def duplicate_key(ed, rnd):
    refs = []
    for at, stop, n in _dict_spans(ed):
        for m in re.finditer(rb"(/[A-Za-z0-9]+)(\s+)(\d+) (\d+) R", ed.data[at:stop]):
            refs.append((at + m.end(), m.group(1), n))
    if not refs:
        return None
    end, key, n = rnd.choice(refs)
    numbers = sorted({h[2] for h in ed.headers})
    other = rnd.choice(numbers)
    value = rnd.choice([b"%d 0 R" % other, b"null", b"<< >>"])
    if not ed.insert(end, b" " + key + b" " + value):
        return None
    return "duplicate-key-%s-in-%d" % (key.decode(errors="replace")[1:], n)


def hash_name(ed, rnd):
    names = []
    for at, stop, n in _dict_spans(ed):
        for m in re.finditer(rb"/([A-Za-z][A-Za-z0-9]*)", ed.data[at:stop]):
            names.append((at + m.start(1), m.group(1)))
    if not names:
        return None
    at, name = rnd.choice(names)
    i = rnd.randrange(len(name))
    kind = rnd.choice(["escaped", "stray", "stray-end", "bad-hex"])
    if kind == "escaped":
        new = name[:i] + b"#%02X" % name[i] + name[i + 1:]
    elif kind == "stray":
        new = name[:i] + b"#" + name[i:]
    elif kind == "stray-end":
        new = name + b"#"
    else:
        new = name[:i] + b"#G" + name[i:]
    if not ed.replace(at, len(name), new):
        return None
    return "hash-name-%s-%s" % (kind, name.decode(errors="replace"))


def deciding_entry(ed, rnd):
    """The last trailer or cross-reference stream dictionary names another object as /Root where some reader
    takes it: given twice among 32 entries, after a name with '#' and one hexadecimal digit glued to the next
    name or with #00, inside a hex string with other bytes."""
    s = ed.last_section()
    numbers = sorted({h[2] for h in ed.headers})
    if s is None or not numbers:
        return None
    root = b"/Root %d 0 R" % rnd.choice(numbers)
    kind = rnd.choice(["twice", "sharp-digit", "sharp-nul", "hex"])
    s.extra += b" " + {"twice": b" ".join(b"/P%d %d" % (i, i) for i in range(32)) + b" " + root,
                "sharp-digit": b"/A#4/B " + root, "sharp-nul": b"/A#00 " + root,
                "hex": b"/X <zz " + root + b" >"}[kind]
    s.touched = True
    return "deciding-%s" % kind


def flip_bytes(data, rnd):
    data = bytearray(data)
    if not data:
        return bytes(data), "flip-none"
    count = rnd.choice([1, 1, 2, 4, 8])
    for _ in range(count):
        i = rnd.randrange(len(data))
        data[i] = rnd.choice([data[i] ^ (1 << rnd.randrange(8)), rnd.randrange(256),
                              ord(rnd.choice(" \n\r0123456789<>[]()/%#RnobjfRe"))])
    return bytes(data), "flip-%d" % count


def splice(data, other, rnd):
    if not data or not other:
        return data, "splice-none"
    a = rnd.randrange(len(data))
    b = min(len(data), a + rnd.randrange(1, 64))
    c = rnd.randrange(len(other))
    d = min(len(other), c + rnd.randrange(1, 256))
    return data[:a] + other[c:d] + data[b:], "splice"


UNPARSED_VALUES = [b"]", b">", b"foo", b"nul", b"1.2.3", b"--1"]


def respell_section(ed, rnd):
    """The last section spelled as some reader does not read it while others do: an unused entry whose value does
    not parse, /Prev 0 or -1 where none stands, /Size -1 or 9 0 R; in a classic section also a row with two spaces
    after its offset or a NUL after its type, a subsection line spelled otherwise ("0  7", tab, form feed, "+0 7",
    "0 7<NUL>", "xref0 7"), or the xref keyword glued to the byte before it. Half of them beside an unlisted later
    copy of a page's content."""
    s = ed.last_section()
    if s is None:
        return None
    classic = s.kind == "classic" and s.as_stream is None
    kinds = ["entry", "prev", "size"] + (["row-spaces", "row-nul", "subsection", "xref-glued"] if classic else [])
    kind = rnd.choice(kinds)
    d = ed.data
    text = d[s.trailer[0]:s.trailer[1]] if classic else s.dict_text
    what = None
    if kind == "entry":
        value = rnd.choice(UNPARSED_VALUES)
        s.extra += b"/X " + value
        s.touched = True
        what = "entry-" + value.decode()
    elif kind == "prev":
        if re.search(rb"/Prev\b", text):
            return None
        value = rnd.choice([b"0", b"-1"])
        s.extra += b"/Prev " + value
        s.touched = True
        what = "prev" + value.decode()
    elif kind == "size":
        m = re.search(rb"/Size\s+(\d+)", text)
        if not m:
            return None
        value = rnd.choice([b"-1", b"9 0 R"])
        if classic:
            ed.replace(s.trailer[0] + m.start(1), len(m.group(1)), value)
        else:
            s.dict_text = text[:m.start(1)] + value + text[m.end(1):]
            s.touched = True
        what = "size-" + value.decode().replace(" ", "")
    elif kind in ("row-spaces", "row-nul"):
        rows = [r for r in s.rows if r[1] is not None and r[4] == b"n" and d[r[1] + 18:r[1] + 20] in (b" \n", b" \r",
                                                                                                  b"\r\n")]
        if not rows:
            return None
        field = rnd.choice(rows)[1]
        if kind == "row-spaces":
            ed.replace(field + 10, 10, b"  " + d[field + 11:field + 16] + b" " + d[field + 17:field + 18] + b"\n")
        else:
            ed.replace(field + 18, 2, b"\0\n")
        what = kind
    elif kind == "subsection":
        x = XREF_RE.match(d, s.start)
        sub = SUBSECTION_RE.match(d, x.end()) if x else None
        if not sub or sub.start(1) != x.end():
            return None
        spelling = rnd.choice(["spaces", "tab", "ff", "plus", "nul", "xref-line"])
        if spelling in ("spaces", "tab", "ff"):
            ed.replace(sub.end(1), sub.start(2) - sub.end(1), {"spaces": b"  ", "tab": b"\t", "ff": b"\f"}[spelling])
        elif spelling == "plus":
            ed.insert(sub.start(1), b"+")
        elif spelling == "nul":
            ed.insert(sub.end(2), b"\0")
        else:
            ed.replace(s.start + 4, x.end() - s.start - 4, b"")
        what = "subsection-" + spelling
    else:
        start = s.start
        while start > 0 and d[start - 1:start] in (b" ", b"\t", b"\r", b"\n"):
            start -= 1
        if start == s.start:
            return None
        ed.replace(start, s.start - start, b"")
        what = "xref-glued"
    if rnd.random() < 0.5:
        hidden = hidden_copy(ed, rnd)
        if hidden:
            what += "+" + hidden
    return "respelled-" + what


STRUCTURAL = [
    lambda ed, r: tail(ed, r.choice(sorted(TAILS))),
    lambda ed, r: no_eof(ed),
    lambda ed, r: glued_startxref(ed),
    startxref_off,
    lambda ed, r: respell(ed, r.choice(sorted(SPELLINGS)),
                          r.choice([None, "copy", "listed", {hidden_number(ed)} - {None} or None])),
    lambda ed, r: junk_before(ed, r.choice([14, 14, 200, 1])),
    hidden_copy,
    lambda ed, r: hidden_page(ed),
    duplicate_key,
    hash_name,
    deciding_entry,
    lambda ed, r: info_empty(ed),
    lambda ed, r: xref_stream(ed, r.choice(["bad-checksum", "filter-null"])),
    lambda ed, r: row_off(ed, r.choice([-1, 1, -2])),
    respell_section,
    respell_section,
]


def mutate(data, rnd, others):
    """One mutated document: a few structural mutations that keep the tables true unless they mean not to,
    sometimes followed by raw byte flips or a splice."""
    ed = Editor(data)
    done = []
    for _ in range(rnd.choice([1, 1, 2, 2, 3])):
        what = rnd.choice(STRUCTURAL)(ed, rnd)
        if what:
            done.append(what)
    out = ed.render()
    if rnd.random() < 0.2:
        out, what = flip_bytes(out, rnd)
        done.append(what)
    if rnd.random() < 0.05 and others:
        out, what = splice(out, rnd.choice(others), rnd)
        done.append(what)
    return out, done or ["none"]


# ---------------------------------------------------------------------------------------------------------------
# Readers and the judge.

def normalise(text):
    return " ".join(text.split())


def without_mark(text):
    """The output's text less the visible signature's own words (mupdf shows its glyphs as U+FFFD)."""
    words = text.split(" ")
    for i, word in enumerate(words):
        if word == MARK or (len(MARK) - 2 <= len(word) <= len(MARK) + 2 and set(word) == {"\ufffd"}):
            del words[i]
            break
    return " ".join(words)


def run_reader(command):
    """(status, text): status "ok", "failed" (exit status, a crash) or "timeout"."""
    try:
        p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=READER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", ""
    text = normalise(p.stdout.decode("utf-8", "replace"))
    # mutool reports trouble on some page by its exit status and still shows the others: a reader that showed a
    # text read the file; one killed by a signal did not.
    return ("ok" if p.returncode == 0 or (p.returncode > 0 and text) else "failed"), text


def read_poppler(path):
    return run_reader(["pdftotext", "-q", path, "-"])


def read_mupdf(path):
    return run_reader(["mutool", "draw", "-q", "-F", "txt", path])


class Pdfbox:
    """A PDFBox judge compiled once per run; one JVM reads a batch of files. `why` says what kept it from being
    compiled."""
    JARS = ["/usr/share/java/pdfbox2.jar", "/usr/share/java/fontbox2.jar", "/usr/share/java/commons-logging.jar"]

    def __init__(self, source, workdir):
        self.classes, self.why = None, None
        self.main = os.path.splitext(os.path.basename(source))[0]
        if not os.path.isfile(source):
            self.why = "no judge at %s" % source
            return
        if not shutil.which("java"):
            self.why = "java not found on PATH (Debian's default-jre-headless)"
            return
        missing = [j for j in self.JARS if not os.path.exists(j)]
        if missing:
            self.why = "%s not found (Debian's libpdfbox2-java)" % ", ".join(missing)
            return
        classes = os.path.join(workdir, "pdfbox-classes")
        os.makedirs(classes, exist_ok=True)
        cp = ":".join(self.JARS)
        # The compiler inside the runtime's own image: a runtime without javac (Debian's JRE) still holds it.
        p = subprocess.run(["java", "-m", "jdk.compiler/com.sun.tools.javac.Main", "-nowarn", "-cp", cp, "-d", classes,
                            source], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            said = [line for line in p.stdout.decode("utf-8", "replace").strip().splitlines()
                    if "Picked up " not in line] or ["exit status %d" % p.returncode]
            # javac's first error, or a runtime without its compiler ("Error occurred during initialization of
            # boot layer", then the module it lacks).
            self.why = "compiling %s failed: %s" % (source, " / ".join(said[:2])[:240])
            return
        self.classes = cp + ":" + classes

    def read(self, paths):
        """{path: (status, text)}: the text as pages and a hash of PDFBox's text."""
        if not self.classes or not paths:
            return {}
        try:
            p = subprocess.run(["java", "-Xss8m", "-cp", self.classes, self.main] + list(paths),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               timeout=READER_TIMEOUT + 10 * len(paths))
            lines = p.stdout.decode("utf-8", "replace").splitlines()
        except subprocess.TimeoutExpired:
            lines = []
        if len(lines) != len(paths):
            if len(paths) == 1:
                return {paths[0]: ("failed", "")}
            result = {}
            for path in paths:  # a crash or a hang on one file: read each alone
                result.update(self.read([path]))
            return result
        result = {}
        for path, line in zip(paths, lines):
            m = re.match(r"\s*pdfbox:\s+pages=(\d+) text=([0-9a-f]+) ?(.*)", line)
            # A text of white space only is no text, as for the other readers.
            result[path] = (("ok", "pages=%s text=%s | %s" % m.groups() if m.group(3).strip() else "") if m
                            else ("failed", ""))
        return result


PDFBOX_JUDGE = os.path.join(HERE, "PdfboxReading.java")
CHECK_TEXT = "Pelmora reader check"


def check_document():
    """A one-page document whose text (CHECK_TEXT, in a standard font) every reader shows."""
    content = b"BT /F1 12 Tf 72 720 Td (" + CHECK_TEXT.encode() + b") Tj ET"
    bodies = [b"<< /Type /Catalog /Pages 2 0 R >>",
              b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
              b" /Resources << /Font << /F1 5 0 R >> >> >>",
              b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
              b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    out, offsets = b"%PDF-1.4\n", []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, table)
    return out


class Readers:
    """The readers that judge this run. Each is tried on check_document() first; one that is missing, or does not
    show the check's text, is left out and named in `missing` with the reason, never dropped in silence."""

    def __init__(self, pdfbox_source, workdir):
        check = os.path.join(workdir, "reader-check.pdf")
        with open(check, "wb") as f:
            f.write(check_document())
        self.lines, self.missing, self.pdfbox = [], [], None
        for name, tool, package, read in [("poppler", "pdftotext", "poppler-utils", read_poppler),
                                          ("mupdf", "mutool", "mupdf-tools", read_mupdf)]:
            if not shutil.which(tool):
                self.missing.append((name, "%s not found on PATH (Debian's %s)" % (tool, package)))
                continue
            why = self.misread(read(check), tool)
            if why:
                self.missing.append((name, why))
            else:
                self.lines.append((name, read))
        pdfbox = Pdfbox(pdfbox_source or PDFBOX_JUDGE, workdir)
        why = pdfbox.why or self.misread(pdfbox.read([check]).get(check, ("failed", "")),
                                         os.path.relpath(pdfbox_source or PDFBOX_JUDGE))
        if why:
            self.missing.append(("pdfbox", why))
        else:
            self.pdfbox = pdfbox

    @staticmethod
    def misread(seen, what):
        status, text = seen
        if status != "ok" or CHECK_TEXT not in text:
            return "%s did not show the check document's text (%s: %r)" % (what, status, text[:60])
        return None

    def names(self):
        return [name for name, _ in self.lines] + (["pdfbox"] if self.pdfbox else [])

    def say(self):
        print("judged by: %s" % (", ".join(self.names()) or "no reader"), flush=True)
        for name, why in self.missing:
            print("%s: not judged: %s" % (name, why), flush=True)

    def summary(self):
        line = "judged by %s" % (", ".join(self.names()) or "no reader")
        for name, why in self.missing:
            line += "; NOT judged by %s: %s" % (name, why)
        return line

    def refuse(self, args):
        """The exit status when this run cannot judge as asked (after saying why), else None."""
        if not self.names():
            print("no reader found: nothing can be judged", flush=True)
            return 2
        if self.missing and args.every_reader:
            print("every reader was asked for (--every-reader): not judging", flush=True)
            return 2
        return None


def sign(args, src, dst, visible):
    if os.path.exists(dst):
        os.remove(dst)
    command = [args.host, "sign", "--in", src, "--out", dst, "--p12", args.p12, "--password-file", args.password_file]
    if visible:
        command += ["--visible", "--page", "0", "--text", MARK]
    try:
        p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HOST_TIMEOUT)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "host timed out"


def judge_pairs(args, readers, cases):
    """cases: [(input, output, visible)] → [verdict dict] (signing each, reading input and output)."""
    results = []
    for src, dst, visible in cases:
        rc, host_text = sign(args, src, dst, visible)
        results.append({"input": src, "output": dst, "visible": visible, "rc": rc, "host": host_text.strip()[-400:],
                        "written": os.path.exists(dst), "before": {}, "after": {}})
    for r in results:
        for name, read in readers.lines:
            r["before"][name] = read(r["input"])
            if r["rc"] == 0:
                status, text = read(r["output"])
                r["after"][name] = (status, without_mark(text) if r["visible"] else text)
    if readers.pdfbox:
        paths = [r["input"] for r in results] + [r["output"] for r in results if r["rc"] == 0]
        seen = readers.pdfbox.read(paths)
        for r in results:
            r["before"]["pdfbox"] = seen.get(r["input"], ("failed", ""))
            if r["rc"] == 0:
                r["after"]["pdfbox"] = seen.get(r["output"], ("failed", ""))
    for r in results:
        verdict(r)
    return results


def verdict(r):
    before, after = r["before"], r["after"]
    # Readers space words differently; PDFBox's line holds only the start of its text.
    shown = set()
    for name, (status, text) in before.items():
        if status == "ok":
            shown.add("".join(text.split(" | ", 1)[-1].split())[:40])
    split = len(shown) > 1
    changed, repaired = [], []
    if r["rc"] != 0:
        r["verdict"] = "WROTE" if r["written"] else "refused"
    else:
        for name, (status, text) in before.items():
            a_status, a_text = after.get(name, ("failed", ""))
            if status == "ok" and text:
                if a_status != "ok" or a_text != text:
                    changed.append(name)
            elif status == "ok" and not text:
                if a_status != "ok":
                    changed.append(name)
                elif a_text:
                    repaired.append(name)
            elif a_status == "ok" and a_text:
                repaired.append(name)
        if changed:
            r["verdict"] = "CHANGED"
        elif repaired:
            r["verdict"] = "repair"
        else:
            r["verdict"] = "kept"
    r["changed"], r["repaired"], r["split"] = changed, repaired, split
    return r


def describe(r):
    line = r["verdict"]
    if r["rc"] != 0:
        line += " (%s)" % (r["host"].splitlines() or [""])[-1][:90]
    def shown(status, text):
        return repr(text[:40]) if status == "ok" else status

    if r["changed"]:
        line += " " + ", ".join("%s: %s -> %s" % (n, shown(*r["before"][n]), shown(*r["after"].get(n, ("failed", ""))))
                                for n in r["changed"])
    if r["repaired"]:
        line += "; repair: " + " ".join(r["repaired"])
    if r["split"]:
        line += "; split: " + " ".join("%s=%r" % (n, t[:30]) for n, (s, t) in sorted(r["before"].items()))
    return line


def ensure_signer(args, workdir):
    if args.p12:
        return
    args.p12 = os.path.join(workdir, "signer.p12")
    args.password_file = os.path.join(workdir, "password")
    if os.path.exists(args.p12):
        return
    key, pem = os.path.join(workdir, "signer.key"), os.path.join(workdir, "signer.pem")
    with open(args.password_file, "w") as f:
        f.write("oracle-%d\n" % os.getpid())
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                    "-days", "365", "-subj", "/CN=Peer Oracle Signer",
                    "-addext", "keyUsage=critical,digitalSignature,nonRepudiation"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", pem, "-name", "Peer Oracle Signer",
                    "-passout", "file:" + args.password_file, "-out", args.p12], check=True)


# ---------------------------------------------------------------------------------------------------------------
# Commands.

def seed_files(paths, limit=256 << 10):
    files = []
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                files += [os.path.join(root, n) for n in sorted(names)]
        elif os.path.exists(path):
            files.append(path)
    seeds = []
    for f in sorted(set(files)):
        if "/scratch/" in f or os.path.getsize(f) > limit or os.path.getsize(f) == 0:
            continue
        with open(f, "rb") as h:
            data = h.read()
        if b"%PDF-" in data[:1024]:
            seeds.append((f, data))
    return seeds


def command_run(args):
    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "pairs"), exist_ok=True)
    readers = Readers(args.pdfbox_java, out)
    readers.say()
    refused = readers.refuse(args)
    if refused:
        return refused
    ensure_signer(args, out)
    seeds = seed_files(args.seeds or [os.path.join(REPO, "fuzz", "corpus")])
    if not seeds:
        sys.exit("no seeds")
    print("%d seeds, %d workers" % (len(seeds), args.jobs), flush=True)
    rnd = random.Random(args.seed)
    others = [d for _, d in seeds]
    deadline = time.monotonic() + args.time
    log = open(os.path.join(out, "results.tsv"), "a")
    counts = {}

    def batch(first):
        cases = []
        for i in range(first, min(first + args.batch, args.count)):
            r = random.Random("%d-%d" % (args.seed, i))
            name, data = r.choice(seeds)
            try:
                mutated, what = mutate(data, r, others)
            except Exception as e:  # a mutation that trips on an odd seed: the seed as it is, noted
                mutated, what = data, ["mutator-error-" + type(e).__name__]
            case = os.path.join(out, "pairs", "%06d" % i)
            os.makedirs(case, exist_ok=True)
            with open(os.path.join(case, "in.pdf"), "wb") as f:
                f.write(mutated)
            with open(os.path.join(case, "mutation.txt"), "w") as f:
                f.write("%s\n%s\n" % (name, " ".join(what)))
            cases.append((os.path.join(case, "in.pdf"), os.path.join(case, "out.pdf"), r.random() < 0.25, name, what))
        results = judge_pairs(args, readers, [c[:3] for c in cases])
        for r, c in zip(results, cases):
            r["seed"], r["mutation"] = c[3], c[4]
        return results

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pending, next_case = set(), 0
        while True:
            while len(pending) < args.jobs * 2 and next_case < args.count and time.monotonic() < deadline:
                pending.add(pool.submit(batch, next_case))
                next_case += args.batch
            if not pending:
                break
            done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                try:
                    results = future.result()
                except Exception as e:  # the oracle's own trouble (a full disk, a reader missing): said, not hidden
                    print("batch failed: %r" % e, file=sys.stderr, flush=True)
                    counts["batch-failed"] = counts.get("batch-failed", 0) + 1
                    continue
                for r in results:
                    keep(out, r, log, counts)
    log.close()
    print(" ".join("%s=%d" % kv for kv in sorted(counts.items())))
    print(readers.summary())
    return 0


def keep(out, r, log, counts):
    kind = r["verdict"]
    if kind == "kept" and r["split"]:
        kind = "split-signed"
    counts[kind] = counts.get(kind, 0) + 1
    case = os.path.dirname(r["input"])
    with open(os.path.join(case, "verdict.json"), "w") as f:
        json.dump(r, f, indent=1)
    log.write("%s\t%s\t%s\t%s\t%s\n" % (os.path.basename(case), kind, os.path.basename(r["seed"]),
                                        " ".join(r["mutation"]), describe(r)))
    log.flush()
    if kind in ("CHANGED", "WROTE", "split-signed"):
        target = os.path.join(out, "findings", kind, os.path.basename(case))
        shutil.copytree(case, target, dirs_exist_ok=True)
        for when in ("before", "after"):
            for name, (status, text) in r[when].items():
                with open(os.path.join(target, "%s.%s.txt" % (name, when)), "w") as f:
                    f.write("%s\n%s\n" % (status, text))
        print("%s %s %s: %s" % (kind, os.path.basename(case), " ".join(r["mutation"]), describe(r)), flush=True)


def command_make(args):
    os.makedirs(args.out, exist_ok=True)
    seeds = seed_files(args.seeds)
    others = [d for _, d in seeds]
    for i in range(args.count):
        r = random.Random("%d-%d" % (args.seed, i))
        name, data = r.choice(seeds)
        try:
            mutated, what = mutate(data, r, others)
        except Exception as e:
            mutated, what = data, ["mutator-error-" + type(e).__name__]
        with open(os.path.join(args.out, "%06d.pdf" % i), "wb") as f:
            f.write(mutated)
        print("%06d.pdf\t%s\t%s" % (i, os.path.basename(name), " ".join(what)))
    return 0


# The sweep: each trigger of a table that readers read (or rebuild), applied to every spelling of the headers.
TRIGGERS = {
    "tail-spaces": lambda ed: tail(ed, "spaces"),
    "no-eof": no_eof,
    "glued-startxref": glued_startxref,
    "info-empty": info_empty,
    "xref-stream-bad-checksum": lambda ed: xref_stream(ed, "bad-checksum"),
    "xref-stream-filter-null": lambda ed: xref_stream(ed, "filter-null"),
    "junk-14": junk_before,
    "row-line-end": lambda ed: row_off(ed, -1),
    "row-into": lambda ed: row_off(ed, 1),
}


# Shapes on which readers split over the table's spelling, the dictionaries that decide which object is taken, or
# where an object ends: swept with or without a second header of a number, their controls included.
SPLIT_SHAPES = ("split-", "decided-", "xref-filters-parms-", "ends-inside-object", "untabled-gen-zeros")


def sweep_sources(root):
    """The rebuild shapes, the split shapes and the shapes whose number stands under more than one header."""
    chosen = []
    for directory in ("pdf-shapes", "pdf-repair"):
        folder = os.path.join(root, directory)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".pdf"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            numbers = [int(m.group(1)) for m in HEADER_RE.finditer(data)]
            if name.startswith(("rebuild-",) + SPLIT_SHAPES) or len(numbers) != len(set(numbers)):
                if b"/Encrypt" not in data and b"/ByteRange" not in data:
                    chosen.append((directory + "/" + name, data))
    return chosen


def command_sweep(args):
    os.makedirs(args.out, exist_ok=True)
    triggers = args.trigger or sorted(TRIGGERS)
    listing = []
    for source, data in sweep_sources(args.root):
        stem = source.replace("/", "--")[:-4]
        twice = len({h[2] for h in Editor(data).headers}) < len(Editor(data).headers)
        spellings = [("as-written", None)] + [(sp + "-" + which, (sp, which)) for sp in sorted(SPELLINGS)
                                              for which in (["all", "listed", "copy"] if twice else ["all"])]
        for spelling, how in spellings:
            for trigger in triggers:
                ed = Editor(data)
                if how:
                    respell(ed, how[0], None if how[1] == "all" else how[1])
                if not TRIGGERS[trigger](ed):
                    continue
                name = "%s--%s--%s.pdf" % (stem, spelling, trigger)
                with open(os.path.join(args.out, name), "wb") as f:
                    f.write(ed.render())
                listing.append(name)
    with open(os.path.join(args.out, "sweep.txt"), "w") as f:
        f.write("".join(n + "\n" for n in listing))
    print("%d documents" % len(listing))
    return 0


def command_judge(args):
    work = tempfile.mkdtemp(prefix="peer-judge-")
    try:
        readers = Readers(args.pdfbox_java, work)
        readers.say()
        refused = readers.refuse(args)
        if refused:
            return refused
        ensure_signer(args, work)
        files = list(args.files)
        if args.list:
            with open(args.list) as f:
                folder = os.path.dirname(args.list)
                files += [os.path.join(folder, line.strip()) for line in f
                          if line.strip() and (not args.match or re.search(args.match, line))]
        # A fixed share of them (every Nth), so that a quick run still meets
        # every shape, spelling and trigger of a sweep list.
        files = files[::max(1, args.every)]
        # One share of those, so that a long list runs as several tests that each end well inside their limit
        # on a busy machine.
        files = files[args.shard[0]::args.shard[1]]
        chunks = [files[i:i + args.batch] for i in range(0, len(files), args.batch)]

        def one(index_chunk):
            index, chunk = index_chunk
            cases = [(f, os.path.join(work, "%d-%d.pdf" % (index, k)), args.visible) for k, f in enumerate(chunk)]
            results = judge_pairs(args, readers, cases)
            for r in results:
                if r["output"] and os.path.exists(r["output"]) and not args.keep:
                    os.remove(r["output"])
            return results

        failed = 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for results in pool.map(one, enumerate(chunks)):
                for r in results:
                    if r["verdict"] in ("CHANGED", "WROTE"):
                        failed += 1
                    print("%s: %s" % (os.path.basename(r["input"]), describe(r)), flush=True)
        print("%d of %d documents CHANGED or written on refusal; %s" % (failed, len(files), readers.summary()))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def shard(text):
    m = re.fullmatch(r"(\d+)/(\d+)", text)
    if not m or int(m.group(1)) >= int(m.group(2)):
        raise argparse.ArgumentTypeError("K/N with 0 <= K < N, not %r" % text)
    return int(m.group(1)), int(m.group(2))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)

    def signer(q):
        q.add_argument("--host", default=os.path.join(REPO, "build", "examples", "pelmora-example-host"))
        q.add_argument("--p12", help="signer's PKCS#12 (default: a throw-away one)")
        q.add_argument("--password-file")
        q.add_argument("--pdfbox-java", help="the PDFBox judge's source (default: PdfboxReading.java beside this script)")
        q.add_argument("--every-reader", action="store_true",
                       help="exit 2 without judging when some reader is missing or does not read (the tests)")
        q.add_argument("-j", "--jobs", type=int, default=1)
        q.add_argument("--batch", type=int, default=8, help="documents per worker task (one PDFBox JVM each)")

    r = sub.add_parser("run", help="mutate seeds, sign, judge")
    signer(r)
    r.add_argument("--out", required=True)
    r.add_argument("--count", type=int, default=100000)
    r.add_argument("--time", type=float, default=600, help="seconds after which no new batch starts")
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("seeds", nargs="*", help="seed files or directories (default fuzz/corpus)")
    m = sub.add_parser("make", help="write mutated documents")
    m.add_argument("--out", required=True)
    m.add_argument("--count", type=int, default=100)
    m.add_argument("--seed", type=int, default=1)
    m.add_argument("seeds", nargs="+")
    s = sub.add_parser("sweep", help="write the sweep table's documents")
    s.add_argument("--out", required=True)
    s.add_argument("--trigger", action="append", choices=sorted(TRIGGERS))
    s.add_argument("root", help="fixture root (holding pdf-shapes/ and pdf-repair/)")
    j = sub.add_parser("judge", help="sign and judge files")
    signer(j)
    j.add_argument("--visible", action="store_true")
    j.add_argument("--keep", action="store_true")
    j.add_argument("--list", help="a file naming documents beside it, one a line")
    j.add_argument("--match", help="only the listed names matching this expression")
    j.add_argument("--every", type=int, default=1, help="judge every Nth of the documents named")
    j.add_argument("--shard", type=shard, default=(0, 1), metavar="K/N",
                   help="judge the Kth of N equal shares (from 0) of what --every leaves")
    j.add_argument("files", nargs="*")
    args = p.parse_args()
    if getattr(args, "p12", None) and not args.password_file:
        p.error("--p12 needs --password-file")
    return {"run": command_run, "make": command_make, "sweep": command_sweep, "judge": command_judge}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
