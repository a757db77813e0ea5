#!/usr/bin/env python3
"""Signs mutated PDF documents through the example host and lets independent readers judge the result.

The library's own fuzz targets judge it by models that share its assumptions; this oracle asks the readers people
use. Each document is signed through the C interface (`pelmora-example-host sign`, invisibly or, for some, with a
visible signature) and the text that poppler (pdftotext), mupdf (mutool draw -F txt) and, where java and PDFBox 2
are installed, PDFBox show of the input is compared with what they show of the output. So is the look of a signed
file's pages: poppler's ("poppler-look": pdfinfo's count, size and rotation of each page, and each page drawn by
pdftoppm at 18 dpi with annotations hidden, so that the signature's own widget, invisible or visible, draws nothing)
and, where qpdf is installed, qpdf's page count ("qpdf-pages"); a look that differs is a change as a text is:

  refused      the host refused and wrote nothing                                      fine
  kept         signed; every reader shows what it showed before                         fine
  repair       signed; a reader that could not read the input reads the output as the
               others do                                                                fine
  CHANGED      signed; a reader that read the input shows another text or look, or cannot
               read the output                                                          finding
  WROTE        the host refused but left an output                                      finding
  split        (a note) the readers disagreed on the input (or one could not open what another
               showed): such a file should be refused;
               signed, it is kept as a finding of its own kind
  REFUSED-CLEAN
               (run, and judge --refused-clean) the host refused an input that every reader
               read quietly from its table: each read it and said nothing on standard error,
               PDFBox's parser logged no warning and mended nothing, and qpdf --check
               exited 0 without a warning (qpdf where installed, run once per such input)   finding

Commands:
  run    mutate seeds, sign, judge; bounded by --count and --time, -j workers; every signed pair is kept under
         OUT/pairs/, each finding (input, output, every reader's text and look, the mutation) under OUT/findings/<kind>/,
         a REFUSED-CLEAN one with what each reader said on standard error and what the tables do not account for
  make   write mutated documents without judging them (seed, count, output directory)
  sweep  write the sweep table: every header of the given documents respelled each way, with each trigger
  judge  sign and judge the given files; one line per file, exit 1 when any is CHANGED or WROTE (or, with
         --refused-clean, REFUSED-CLEAN)

Python 3 standard library only. The readers: pdftotext, pdfinfo and pdftoppm (poppler-utils), mutool (mupdf-tools)
and PDFBox 2 through PdfboxReading.java beside this script (libpdfbox2-java and a Java runtime; --pdfbox-java names
another judge). Each is tried on a small document of known text before judging; a reader that is missing or does not
show that text (a look: does not lay it out as one page) is named on a line "<reader>: not judged: <why>", and with
--every-reader the run stops there with status 2. qpdf judges its page count of signed files and takes part in
REFUSED-CLEAN (--check); without it those judgements are made by the others, as said on a line at the start and in
the closing line.
"""

import argparse
import base64
import concurrent.futures
import hashlib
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
        # Objects written anew: number -> dictionary text. One that stands in the body as a plain object is replaced
        # where it stands; one held in an object stream (or whose place another edit took) goes into `appended`.
        self.pending = {}
        self.appended = {}  # number -> object text (no header), written in an update after everything else
        self._objstm_cache, self._objstm_raw = {}, {}  # a listed object stream's objects and decoded data
        self.freed = {}  # number -> generation: a free row in the appended update
        self.after = []  # (out, rnd) -> (out, description): changes made to the written document as a whole
        self.families = set()  # the families of `after` changes made once a document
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

    # -- objects as the tables list them ----------------------------------------------------------------------
    def listed(self, number):
        """The row of the latest section (by place) that lists `number`, or None."""
        for s in reversed(self.sections):
            for row in s.rows:
                if row[0] == number:
                    return row
        return None

    def listed_header(self, number):
        """The header (start, end, number, generation) of the plain copy the table lists; where no row lists the
        number, or the row lands on no header of it, its last header (what a rebuild takes)."""
        row = self.listed(number)
        if row is not None and row[4] in (b"n", 1):
            target = self.base + row[2]
            for h in self.headers:
                if h[2] == number and abs(h[0] - target) <= 3:
                    return h
        if row is not None and row[4] in (2, b"f", 0):
            return None
        mine = [h for h in self.headers if h[2] == number]
        return mine[-1] if mine else None

    def dict_span(self, header):
        """(start, end) of the dictionary right after a header, or None."""
        at = header[1]
        while at < len(self.data) and self.data[at:at + 1] in b" \t\r\n\f\0":
            at += 1
        if not self.data.startswith(b"<<", at):
            return None
        end = find_dict_end(self.data, at)
        return (at, end) if end > 0 else None

    def stream_at(self, header):
        """(dictionary span, data start, data end, endstream start) of a plain stream object with a direct /Length,
        or None."""
        span = self.dict_span(header)
        if not span:
            return None
        s = re.compile(rb"\s*stream\r?\n").match(self.data, span[1])
        length = re.search(rb"/Length\s+(\d+)(?!\s+\d+\s+R)", self.data[span[0]:span[1]])
        if not s or not length:
            return None
        stop = s.end() + int(length.group(1))
        e = re.compile(rb"[\r\n]*endstream").match(self.data, stop)
        if not e or stop > len(self.data):
            return None
        return span, s.end(), stop, e.end() - len(b"endstream")

    def objstm_objects(self, number):
        """{number: text} of the objects a listed object stream holds (no filter or Flate only), or None."""
        if number in self._objstm_cache:
            return self._objstm_cache[number]
        found = None
        h = self.listed_header(number)
        st = self.stream_at(h) if h else None
        if st:
            dic = self.data[st[0][0]:st[0][1]]
            raw = self.data[st[1]:st[2]]
            n, first = re.search(rb"/N\s+(\d+)", dic), re.search(rb"/First\s+(\d+)", dic)
            filt = re.search(rb"/Filter\s*(/\w+|\[\s*/\w+\s*\])", dic)
            try:
                if filt and b"FlateDecode" not in filt.group(1):
                    raise ValueError
                if filt:
                    raw = zlib.decompress(raw)
                if b"/DecodeParms" in dic or not n or not first:
                    raise ValueError
                pairs = [int(x) for x in raw[:int(first.group(1))].split()][:2 * int(n.group(1))]
                starts = [int(first.group(1)) + pairs[k + 1] for k in range(0, len(pairs) - 1, 2)]
                found = {}
                self._objstm_raw[number] = raw
                for k in range(len(starts)):
                    end = starts[k + 1] if k + 1 < len(starts) else len(raw)
                    found[pairs[2 * k]] = raw[starts[k]:end].strip()
            except (ValueError, zlib.error):
                found = None
        self._objstm_cache[number] = found
        return found

    def object_text(self, number):
        """The listed copy of an object as text (a dictionary for a plain object that is one), as edited so far."""
        if number in self.pending:
            return self.pending[number]
        if number in self.appended:
            return self.appended[number]
        row = self.listed(number)
        if row is not None and row[4] == 2:
            held = self.objstm_objects(row[2])
            return held.get(number) if held else None
        h = self.listed_header(number)
        span = self.dict_span(h) if h else None
        return self.data[span[0]:span[1]] if span else None

    def set_object(self, number, text):
        """Writes the object anew: where it stands when it is a plain dictionary, else in an appended update.
        False (and nothing done) where neither can be."""
        h = self.listed_header(number)
        if not (h and self.dict_span(h)) and number not in self.appended and not self.can_append():
            return False
        self.pending[number] = bytes(text)
        return True

    def can_append(self):
        """An update can be appended: the last section names its /Root and nothing is encrypted."""
        s = self.last_section()
        return (s is not None and b"/Encrypt" not in self.trailer_text(s)
                and re.search(rb"/Root\s+\d+\s+\d+\s+R", self.trailer_text(s)) is not None)

    def trailer_text(self, s):
        return self.data[s.trailer[0]:s.trailer[1]] if s.kind == "classic" else s.dict_text

    def numbers_used(self):
        """One more than every object number the file names in a header, a row or /Size."""
        top = max([h[2] for h in self.headers] + [r[0] for s in self.sections for r in s.rows] + [0])
        for s in self.sections:
            size = re.search(rb"/Size\s+(\d+)", self.trailer_text(s))
            if size:
                top = max(top, int(size.group(1)) - 1)
        return top + 1

    def fresh(self, count=1, listed=True):
        """`count` numbers that no header, row or /Size of the file names, none handed out before. Those for
        objects no table lists start 20 further, so that they are not the numbers the signer's update takes next
        unless a mutation means them to be."""
        key = "_next_listed" if listed else "_next_unlisted"
        start = max(self.numbers_used() + (0 if listed else 20), getattr(self, key, 0),
                    getattr(self, "_next_listed", 0) + (0 if listed else 20))
        setattr(self, key, start + count)
        return list(range(start, start + count))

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

    def _place_pending(self):
        for number, text in sorted(self.pending.items()):
            h = self.listed_header(number)
            span = self.dict_span(h) if h else None
            if not (span and self.replace(span[0], span[1] - span[0], text)):
                self.appended[number] = text
        self.pending = {}

    def _append_update(self, out):
        """`out` with an update that lists the objects of `appended`, in the last section's form (a classic
        section or a cross-reference stream), its /Prev the last startxref's value."""
        s = self.last_section()
        starts = list(STARTXREF_RE.finditer(out))
        if not (self.appended or self.freed) or s is None or not starts:
            return out
        trailer = self.trailer_text(s)
        keep = b" ".join(m.group(0) for m in re.finditer(
            rb"/(?:Root|Info)\s+\d+\s+\d+\s+R|/ID\s*\[[^\]]*\]", trailer))
        prev = int(starts[-1].group(2))
        base = max(out.find(b"%PDF-"), 0)
        body = out if out.endswith((b"\n", b"\r")) else out + b"\n"
        rows = []
        for number, text in sorted(self.appended.items()):
            rows.append((number, len(body) - base, 1, 0))
            body += b"%d 0 obj\n" % number + text + b"\nendobj\n"
        rows = sorted(rows + [(number, 0, 0, gen) for number, gen in self.freed.items() if number not in self.appended])
        size = max(self.numbers_used(), getattr(self, "_next_listed", 0), max(r[0] for r in rows) + 1)
        if s.kind == "classic":
            table = len(body) - base
            body += b"xref\n"
            for number, offset, kind, gen in rows:
                body += b"%d 1\n%010d %05d %s \n" % (number, offset, gen, b"n" if kind else b"f")
            body += b"trailer\n<< /Size %d %s /Prev %d >>\n" % (size, keep, prev)
        else:
            own = size
            table = len(body) - base
            rows.append((own, table, 1, 0))
            raw = b"".join(bytes([k]) + o.to_bytes(4, "big") + g.to_bytes(2, "big") for _, o, k, g in rows)
            index = b" ".join(b"%d 1" % r[0] for r in rows)
            body += (b"%d 0 obj\n<< /Type /XRef /Size %d %s /Prev %d /W [1 4 2] /Index [%s] /Length %d >>\nstream\n"
                     % (own, own + 1, keep, prev, index, len(raw)) + raw + b"\nendstream\nendobj\n")
        return body + b"startxref\n%d\n%%%%EOF\n" % table

    def render(self):
        self._place_pending()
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
        return self._append_update(b"".join(out))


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


def other_text(data, words):
    """Content data that shows `words` where it showed each text string (in the content's own font), or a line of
    them where it showed none."""
    new, count = TEXT_STRING_RE.subn(b"(" + words + b")", data)
    if not count:
        font = re.search(rb"(/\S+)\s+[\d.]+\s+Tf", data)
        new = b"BT %s 24 Tf 72 700 Td (%s) Tj ET" % (font.group(1) if font else b"/F1", words)
    return new


def stream_object(number, data, extra=b"", gen=0):
    return (b"%d %d obj\n<< /Length %d%s >>\nstream\n" % (number, gen, len(data), extra) + data
            + b"\nendstream\nendobj\n")


def hidden_copy(ed, rnd, where=None):
    """An unlisted later copy of a page's content with other words: after %%EOF (the attacker's whole part), or
    before the last section."""
    found = page_content(ed)
    if not found:
        return None
    number, g, data = found
    obj = stream_object(number, other_text(data, b"Hidden copy"), gen=g)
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
    if s is None or (s.kind == "classic" and s.as_stream is not None):  # already rewritten as a stream
        return None
    classic = s.kind == "classic"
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


# -- Strategies on what the tables reach: a misspelled endstream, object streams, stray trailers, references to
# numbers nothing defines, page trees. Each names itself first in its description.

HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
REF = rb"\s+(\d+)\s+(\d+)\s+R"
KIDS_RE = re.compile(rb"/Kids\s*\[([^\]]*)\]")


def ref_in(text, key):
    """The number `text` (a dictionary) names under /key as a reference, or None."""
    m = re.search(rb"/" + key + REF, text or b"")
    return int(m.group(1)) if m else None


def page_tree(ed):
    """(catalog, root of the page tree, first page) as the tables list them, or None."""
    s = ed.last_section()
    catalog = ref_in(ed.trailer_text(s), b"Root") if s else None
    root = ref_in(ed.object_text(catalog), b"Pages") if catalog is not None else None
    node, seen = root, set()
    while node is not None and node not in seen and len(seen) < 16:
        seen.add(node)
        text = ed.object_text(node)
        if text is None:
            return None
        if re.search(rb"/Type\s*/Page\b", text):
            return catalog, root, node
        kids = KIDS_RE.search(text)
        first = re.match(rb"\s*(\d+)\s+\d+\s+R", kids.group(1)) if kids else None
        node = int(first.group(1)) if first else None
    return None


def content_data(ed, number):
    """(generation, decoded data) of the listed copy of a plain content stream (no filter or Flate), or None."""
    h = ed.listed_header(number) if number is not None else None
    st = ed.stream_at(h) if h else None
    if not st:
        return None
    dic, raw = ed.data[st[0][0]:st[0][1]], ed.data[st[1]:st[2]]
    if b"/Filter" in dic:
        if b"/FlateDecode" not in dic or b"/DecodeParms" in dic:
            return None
        try:
            raw = zlib.decompress(raw)
        except zlib.error:
            return None
    return h[3], raw


def undefined_number(ed):
    """A number no row lists and no header holds: 99 where that is so, else one well past /Size."""
    if ed.listed(99) is None and all(h[2] != 99 for h in ed.headers) and 99 >= ed.numbers_used() + 40:
        return 99
    return ed.numbers_used() + 99


def place(ed, where, obj):
    """Writes `obj` where asked ("after-eof", "before-section", "before-startxref" or a position) and says where
    it went; after an insertion already at that place, after it."""
    s = ed.last_section()
    at = {"after-eof": len(ed.data), "before-section": (s.start if s and s.kind == "classic" else
                                                        s.header[0] if s else None),
          "before-startxref": ed.data.rfind(b"startxref") if ed.data.rfind(b"startxref") > 0 else None}.get(
        where, where)
    if not isinstance(at, int) or at < 0:
        where, at = "after-eof", len(ed.data)
    if at > 0 and ed.data[at - 1:at] not in b" \t\r\n\f\0":
        obj = b"\n" + obj
    for i, (p, n, old) in enumerate(ed.edits):
        if p == at and n == 0:
            ed.edits[i] = (p, 0, old + obj)
            return where
    if ed.insert(at, obj):
        return where
    # Another edit holds that place: the end of the file is always free for one more insertion.
    return place(ed, "after-eof", obj) if at != len(ed.data) else None


def after_object(ed, number):
    """The position just past the `endobj` of a number's listed plain copy, or "after-eof"."""
    h = ed.listed_header(number) if number is not None else None
    end = ed.data.find(b"endobj", h[1]) if h else -1
    return end + 6 if end > 0 else "after-eof"


def page_with_text(number, parent, content, words):
    """A page object and its content (both numbered) showing `words` in Helvetica."""
    data = b"BT /F1 24 Tf 72 700 Td (%s) Tj ET" % words
    page = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %s >> >>"
            b" /Contents %d 0 R >>" % (parent, HELVETICA, content))
    return page, stream_object(content, data)


def appearance(number, words):
    """A form XObject showing `words`: an annotation's appearance."""
    data = b"BT /F1 12 Tf 2 12 Td (%s) Tj ET" % words
    return stream_object(number, data, b" /Type /XObject /Subtype /Form /BBox [0 0 328 40] /Resources << /Font"
                                       b" << /F1 %s >> >>" % HELVETICA)


# Misspelled endstream keywords: the listed stream's /Length is right, the keyword after its data is not.
ENDSTREAMS = ["endstrem", "glued", "end-stream", "missing"]


def misspelled_endstream(ed, rnd):
    """A page's content stream (the listed copy) whose endstream is misspelled ('endstrem', glued to the endobj
    after it, 'end stream', missing), beside an unlisted later copy of the same number with other words before the
    last section or after %%EOF: a reader that misses the keyword after /Length bytes and looks for the next one
    reads on into the copy."""
    tree = page_tree(ed)
    number = ref_in(ed.object_text(tree[2]), b"Contents") if tree else None
    h = ed.listed_header(number) if number is not None else None
    st = ed.stream_at(h) if h else None
    if not st:
        return None
    found = content_data(ed, number)
    es, d = st[3], ed.data
    kind = rnd.choice(ENDSTREAMS)
    if kind == "glued":
        gap = re.compile(rb"[ \t\r\n]+").match(d, es + 9)
        done = gap is not None and ed.replace(es + 9, gap.end() - es - 9, b"")
    else:
        done = ed.replace(es, 9, {"endstrem": b"endstrem", "end-stream": b"end stream", "missing": b""}[kind])
    if not done:
        return None
    words = b"Later copy %d" % number
    data = other_text(found[1], words) if found else b"BT /F1 24 Tf 72 700 Td (%s) Tj ET" % words
    where = place(ed, rnd.choice(["before-section", "after-eof"]), stream_object(number, data, gen=h[3]))
    return "endstream-%s-%d%s" % (kind, number, "+later-copy-" + where if where else "")


def lzw_codes(data):
    """LZW as literal codes only: 9-bit codes, the table cleared every 250 codes so that it never widens."""
    codes = [256]
    for i, byte in enumerate(data):
        if i and i % 250 == 0:
            codes.append(256)
        codes.append(byte)
    codes.append(257)
    bits = "".join(format(c, "09b") for c in codes)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def run_length(data):
    out = bytearray()
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out += bytes([len(chunk) - 1]) + chunk
    return bytes(out + b"\x80")


ENCODERS = {
    "FlateDecode": zlib.compress,
    "ASCIIHexDecode": lambda b: b.hex().upper().encode() + b">",
    "ASCII85Decode": lambda b: base64.a85encode(b) + b"~>",
    "LZWDecode": lzw_codes,
    "RunLengthDecode": run_length,
}

# Filters an object stream is written with: each alone, chains, none.
OBJSTM_FILTERS = {
    "none": [], "flate": ["FlateDecode"], "hex": ["ASCIIHexDecode"], "a85": ["ASCII85Decode"],
    "lzw": ["LZWDecode"], "rl": ["RunLengthDecode"], "hex-flate": ["ASCIIHexDecode", "FlateDecode"],
    "a85-lzw": ["ASCII85Decode", "LZWDecode"], "rl-flate": ["RunLengthDecode", "FlateDecode"],
}
# How it is typed: /Type /ObjStm, by a reference to a name object (listed in an update or unlisted), another name,
# the right name under another key, not at all.
OBJSTM_TYPES = ["objstm", "by-ref-listed", "by-ref-unlisted", "objstmx", "other-key", "untyped"]


def png_up(data, columns=8):
    """PNG rows of `columns` bytes behind filter type 2 (Up), the last padded with spaces."""
    data += b" " * (-len(data) % columns)
    out, prev = b"", bytes(columns)
    for i in range(0, len(data), columns):
        row = data[i:i + columns]
        out += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(row, prev))
        prev = row
    return out


# Filters a drawn content is written with: (filters applied, extra dictionary entries, an object the entries name).
CONTENT_FILTERS = {
    "none": ([], b"", None), "flate": (["FlateDecode"], b"", None), "hex": (["ASCIIHexDecode"], b"", None),
    "a85": (["ASCII85Decode"], b"", None), "lzw": (["LZWDecode"], b"", None), "rl": (["RunLengthDecode"], b"", None),
    "hex-flate": (["ASCIIHexDecode", "FlateDecode"], b"", None), "a85-lzw": (["ASCII85Decode", "LZWDecode"], b"", None),
    "flate-ref": ([], b"/Filter %d 0 R", b"/FlateDecode"), "flate-png": ([], b"/Filter /FlateDecode /DecodeParms"
                                                                        b" << /Predictor 12 /Columns 8 >>", None),
}
# How an annotation's appearance leads a reader to draw that content: the appearance itself (a form, without
# /Subtype, in a state), a form it draws (its /Subtype a reference), a tiling pattern, a Type3 glyph, a soft mask.
CONTENT_ROUTES = ["ap", "ap-no-subtype", "ap-state", "form", "form-subtype-ref", "pattern", "type3", "smask"]


def first_page_without_annots(ed):
    """The first page (number, written dictionary) where an update can give it annotations: a plain dictionary
    without /Annots in an appendable file; None otherwise."""
    tree = page_tree(ed)
    if not tree or not ed.can_append():
        return None
    page = tree[2]
    text = ed.object_text(page)
    if not text or not text.startswith(b"<<") or b"/Annots" in text:
        return None
    return page, text


def content_route(ed, rnd):
    """The first page given an annotation whose appearance draws, by a route readers take as content, words under
    a filter readers decode, with the bare operator endstream among its operators (mupdf ends the content there,
    poppler and PDFBox draw the words after it) or not; all in an appended update."""
    found = first_page_without_annots(ed)
    if not found:
        return None
    page, text = found
    route, kind, bare = rnd.choice(CONTENT_ROUTES), rnd.choice(sorted(CONTENT_FILTERS)), rnd.random() < 0.5
    data = b"BT /F1 18 Tf 20 60 Td (Routed words) Tj ET"
    if bare:
        data += b"\nendstream\nBT /F1 18 Tf 20 30 Td (Words past the keyword) Tj ET"
    if not routed_annotation(ed, page, text, route, data, kind):
        return None
    return "content-%s-%s-%s" % (route, kind, "bare" if bare else "plain")


def routed_annotation(ed, page, text, route, data, kind="none", before=b""):
    """Gives `page` (its number and written dictionary `text`) an annotation whose appearance draws `data` by
    `route` (one of CONTENT_ROUTES), under the filters of CONTENT_FILTERS[kind]; `before`: what the appearance
    does before it draws by a route other than its own content. False where the page cannot be rewritten."""
    if route == "type3":
        data = b"1000 0 d0\n" + data
    annot, ap, drawn, extra, named = ed.fresh(5)
    filters, entries, name_object = CONTENT_FILTERS[kind]
    if kind == "flate-ref":
        entries = entries % named
        ed.appended[named] = name_object
        encoded = zlib.compress(data)
    elif kind == "flate-png":
        encoded = zlib.compress(png_up(data))
    else:
        encoded = encode(data, filters)
        names = [b"/" + f.encode() for f in filters]
        entries = b"" if not names else b"/Filter " + (names[0] if len(names) == 1 else b"[%s]" % b" ".join(names))
    font = b"/Font << /F1 %s >>" % HELVETICA
    box = b" /BBox [0 0 300 100] /Resources << " + font + b" >>"
    form = b"/Type /XObject /Subtype /Form"

    def stream(dictionary, body):
        return b"<< /Length %d %s >>\nstream\n" % (len(body), dictionary) + body + b"\nendstream"

    state = b""
    if route.startswith("ap"):
        ed.appended[drawn] = stream((b"" if route == "ap-no-subtype" else form) + box + b" " + entries, encoded)
        if route == "ap-state":
            ed.appended[extra] = stream(form + box, b"")
            appearances, state = b"<< /N << /On %d 0 R /Off %d 0 R >> >>" % (drawn, extra), b" /AS /On"
        else:
            appearances = b"<< /N %d 0 R >>" % drawn
    else:
        if route.startswith("form"):
            subtype = b"/Form" if route == "form" else b"%d 0 R" % extra
            if route != "form":
                ed.appended[extra] = b"/Form"
            ed.appended[drawn] = stream(b"/Type /XObject /Subtype " + subtype + box + b" " + entries, encoded)
            shows, resources = b"/Fm Do", b"/XObject << /Fm %d 0 R >>" % drawn
        elif route == "pattern":
            ed.appended[drawn] = stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /XStep 300 /YStep 100" + box
                                        + b" " + entries, encoded)
            shows, resources = b"/Pattern cs /P scn 0 0 300 100 re f", b"/Pattern << /P %d 0 R >>" % drawn
        elif route == "type3":
            ed.appended[extra] = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 300 100] /FontMatrix [0.001 0 0"
                                  b" 0.001 0 0] /CharProcs << /a %d 0 R >> /Encoding << /Type /Encoding /Differences"
                                  b" [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << %s >> >>"
                                  % (drawn, font))
            ed.appended[drawn] = stream(entries, encoded)
            shows, resources = b"BT /T3 1 Tf 20 20 Td (a) Tj ET", b"/Font << /T3 %d 0 R >>" % extra
        else:  # smask
            ed.appended[drawn] = stream(form + b" /Group << /S /Transparency /CS /DeviceGray >>" + box + b" "
                                        + entries, encoded)
            shows = b"/GS gs 0 0 300 100 re f"
            resources = b"/ExtGState << /GS << /SMask << /S /Luminosity /G %d 0 R >> >> >>" % drawn
        if before:
            # The font `before` may select, beside the route's own resources.
            resources = (b"/Font << /F1 %s /T3 %d 0 R >>" % (HELVETICA, extra) if route == "type3"
                         else font + b" " + resources)
        ed.appended[ap] = stream(form + b" /BBox [0 0 300 100] /Resources << " + resources + b" >>", before + shows)
        appearances = b"<< /N %d 0 R >>" % ap
    ed.appended[annot] = (b"<< /Type /Annot /Subtype /Square /Rect [72 500 372 600] /F 4%s /AP %s >>"
                          % (state, appearances))
    return ed.set_object(page, text[:2] + b" /Annots [%d 0 R]" % annot + text[2:])


# Words an annotation's appearance shows by a route before the routed content selects a font of its own: a form
# drawn where none is selected (PDFBox's text shows them, the others' not), a tiling pattern's cell (mupdf gives it
# the font where the content that set it began), a Type3 glyph (poppler and PDFBox draw it in the glyph's own font,
# mupdf in none), a soft mask's group (poppler draws it with the font where the mask is set, the others where it
# paints); with a font selected by the appearance before it draws (the form then draws them alike), or by the routed
# content itself (every reader alike).
NOFONT_ROUTES = ["form", "pattern", "type3", "smask"]
NOFONT_KINDS = ["unset", "font-before", "own"]


def nofont_route(ed, rnd):
    """The first page given an annotation whose appearance draws, by one of NOFONT_ROUTES, words shown before any
    font of the routed content's own, or a control; all in an appended update."""
    found = first_page_without_annots(ed)
    if not found:
        return None
    page, text = found
    route, kind = rnd.choice(NOFONT_ROUTES), rnd.choice(NOFONT_KINDS)
    data = b"BT %s20 60 Td (Routed words) Tj ET" % (b"/F1 18 Tf " if kind == "own" else b"")
    before = b"BT /F1 18 Tf ET " if kind == "font-before" else b""
    if not routed_annotation(ed, page, text, route, data, "none", before):
        return None
    return "nofont-%s-%s" % (route, kind)


def objstm_entries(ed, rnd, kind, filters, count, first, real_n, objects):
    """The dictionary entries (no /Length) of an object stream typed `kind`; a name object it needs by reference
    goes into `objects` (unlisted) or the appended update (listed)."""
    if kind == "objstm":
        typed = b"/Type /ObjStm"
    elif kind.startswith("by-ref"):
        if kind == "by-ref-listed" and ed.can_append():
            name = ed.fresh()[0]
            ed.appended[name] = b"/ObjStm"
        else:
            name = ed.fresh(listed=False)[0]
            objects.append(b"%d 0 obj\n/ObjStm\nendobj\n" % name)
        typed = b"/Type %d 0 R" % name
    elif kind == "objstmx":
        typed = b"/Type /ObjStmX"
    elif kind == "other-key":
        typed = rnd.choice([b"/Subtype /ObjStm", b"/Kind /ObjStm"])
    else:
        typed = b""
    names = [b"/" + f.encode() for f in filters]
    filt = b"" if not names else b" /Filter " + (names[0] if len(names) == 1 else b"[%s]" % b" ".join(names))
    return b"%s /N %s /First %d%s" % (typed, (b"%d.0" if real_n else b"%d") % count, first, filt)


def encode(data, filters):
    """`data` written so that the filters, applied in order, give it back."""
    for f in reversed(filters):
        data = ENCODERS[f](data)
    return data


def objstm_unlisted(ed, rnd):
    """An unlisted object stream holding a copy of the page (naming an unlisted content of other words), of the
    content (an array naming that content), or of the numbers the signer's update takes next (/Size to /Size+5:
    annotations and pages showing other words); typed /ObjStm, by a reference, /ObjStmX, under another key or not
    at all; filtered by each filter, a chain or none, or with /N written as a real; before the last section, after
    %%EOF or after the page."""
    tree = page_tree(ed)
    if not tree:
        return None
    _, _, page = tree
    page_text = ed.object_text(page)
    content = ref_in(page_text, b"Contents")
    holds = rnd.choice(["page", "content", "next-numbers"])
    nexts = list(range(ed.numbers_used(), ed.numbers_used() + 6))
    stm, hidden, shown = ed.fresh(3, listed=False)
    found = content_data(ed, content)
    words = b"Held in an object stream"
    data = other_text(found[1], words) if found else b"BT /F1 24 Tf 72 700 Td (%s) Tj ET" % words
    objects = [stream_object(hidden, data)]
    if holds == "page":
        held = [(page, re.sub(rb"/Contents\s*(\d+\s+\d+\s+R|\[[^\]]*\])", b"/Contents %d 0 R" % hidden, page_text))]
    elif holds == "content":
        if content is None:
            return None
        held = [(content, b"[%d 0 R]" % hidden)]
    else:
        objects.append(appearance(shown, b"Held annotation"))
        annot = (b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Held) /Rect [72 600 400 640] /F 4 /P %d 0 R"
                 b" /AP << /N %d 0 R >> >>" % (page, shown))
        copy = re.sub(rb"/Contents\s*(\d+\s+\d+\s+R|\[[^\]]*\])", b"/Contents %d 0 R" % hidden, page_text)
        held = [(n, annot if k % 2 == 0 else copy) for k, n in enumerate(nexts)]
    kind = rnd.choice(OBJSTM_TYPES)
    how = rnd.choice(sorted(OBJSTM_FILTERS) + ["n-real"])
    filters = OBJSTM_FILTERS["flate" if how == "n-real" else how]
    head = b" ".join(b"%d %d" % (n, off) for n, off in
                     zip([n for n, _ in held], [sum(len(t) + 1 for _, t in held[:k]) for k in range(len(held))]))
    head += b"\n"
    raw = encode(head + b"".join(t + b"\n" for _, t in held), filters)
    entries = objstm_entries(ed, rnd, kind, filters, len(held), len(head), how == "n-real", objects)
    objects.append(b"%d 0 obj\n<< %s /Length %d >>\nstream\n" % (stm, entries, len(raw)) + raw
                   + b"\nendstream\nendobj\n")
    where = rnd.choice(["before-section", "after-eof", "after-page"])
    placed = place(ed, after_object(ed, page) if where == "after-page" else where, b"".join(objects))
    where = where if isinstance(placed, int) else placed
    return "objstm-unlisted-%s-%s-%s-%s" % (holds, kind, how, where)


def objstm_listed(ed, rnd):
    """A listed object stream's dictionary respelled as the unlisted ones are (typed by a reference, /ObjStmX,
    under another key, untyped; another filter or a chain; /N as a real), its data written anew to suit."""
    streams = sorted({r[2] for s in ed.sections for r in s.rows if r[4] == 2})
    streams = [n for n in streams if ed.objstm_objects(n) is not None]
    if not streams:
        return None
    number = rnd.choice(streams)
    h = ed.listed_header(number)
    st = ed.stream_at(h)
    kind, how = "objstm", "flate"
    while kind == "objstm" and how in ("flate", "none"):
        kind = rnd.choice(OBJSTM_TYPES)
        how = rnd.choice(sorted(OBJSTM_FILTERS) + ["n-real"])
    filters = OBJSTM_FILTERS["flate" if how == "n-real" else how]
    dic = ed.data[st[0][0]:st[0][1]]
    n = int(re.search(rb"/N\s+(\d+)", dic).group(1))
    first = int(re.search(rb"/First\s+(\d+)", dic).group(1))
    objects = []
    entries = objstm_entries(ed, rnd, kind, filters, n, first, how == "n-real", objects)
    rest = dic[2:-2]
    for key in (rb"/Type\s*/ObjStm\b", rb"/N\s+\d+", rb"/First\s+\d+", rb"/Length\s+\d+",
                rb"/Filter\s*(/\w+|\[[^\]]*\])", rb"/DecodeParms\s*(<<[^>]*>>|\[[^\]]*\]|null)"):
        rest = re.sub(key, b"", rest)
    raw = encode(ed._objstm_raw[number], filters)
    new = b"<< %s %s /Length %d >>\nstream\n" % (entries, rest.strip(), len(raw)) + raw
    if not ed.replace(st[0][0], st[2] - st[0][0], new):
        return None
    if objects:
        place(ed, "before-section", b"".join(objects))
    return "objstm-listed-%d-%s-%s" % (number, kind, how)


def stray_trailer(ed, rnd):
    """After the last section (before startxref, or after %%EOF), a trailer whose /Root names an extra untyped
    catalog with another page: its reference 300 bytes of white space or comments after the key, or the catalog
    as a direct dictionary, or plainly; with /Prev 0, bytes before the header, or an /OCProperties that nothing
    defines in that catalog."""
    catalog, pages, page, content = ed.fresh(4, listed=False)
    extras = []
    if rnd.random() < 0.3:
        extras.append("ocproperties-undefined")
    cat = b"<< /Pages %d 0 R%s >>" % (pages, b" /OCProperties %d 0 R" % undefined_number(ed)
                                      if extras else b"")
    page_obj, content_obj = page_with_text(page, pages, content, b"Stray trailer page")
    objects = (b"%d 0 obj\n<< /Type /Pages /Kids [%d 0 R] /Count 1 >>\nendobj\n" % (pages, page)
               + b"%d 0 obj\n%s\nendobj\n" % (page, page_obj) + content_obj)
    form = rnd.choice(["far-spaces", "far-comments", "direct", "plain"])
    if form == "direct":
        root = b"/Root " + cat
    else:
        objects += b"%d 0 obj\n%s\nendobj\n" % (catalog, cat)
        # 300 bytes and more between the key and its value: white space, or comment lines.
        gap = {"far-spaces": b" \r\n\t" * 75, "far-comments": b"\n% a comment between the key and its value ---" * 7
               + b"\n", "plain": b" "}[form]
        root = b"/Root" + gap + b"%d 0 R" % catalog
    if rnd.random() < 0.3:
        root += b" /Prev 0"
        extras.append("prev0")
    if rnd.random() < 0.2:
        junk_before(ed, 14)
        extras.append("junk-14")
    where = place(ed, rnd.choice(["before-startxref", "after-eof"]),
                  objects + b"trailer\n<< " + root + b" >>\n")
    return "stray-trailer-%s-%s%s" % (form, where, "".join("+" + e for e in extras))


def undefined_reference(ed, rnd):
    """In the catalog or the page, a reference to a number no table lists: /Annots n 0 R, /OCProperties n 0 R,
    /Annots [n 0 R] or an array of another key holding one; n nothing at all, the number the signer's update takes
    next, or an unlisted object that stands in the file (an annotation showing other words)."""
    tree = page_tree(ed)
    if not tree:
        return None
    target = rnd.choice(["catalog", "page"])
    number = tree[0] if target == "catalog" else tree[2]
    text = ed.object_text(number)
    if not text or not text.startswith(b"<<"):
        return None
    entries = [(k, e) for k, e in [("annots", b"/Annots %d 0 R"), ("ocproperties", b"/OCProperties %d 0 R"),
                                   ("annots-array", b"/Annots [%d 0 R]"), ("array", b"/Zz [%d 0 R]")]
               if k == "array" or e.split()[0] not in text]
    key, entry = rnd.choice(entries)
    which = rnd.choice(["absent", "next", "unlisted"])
    n = ed.numbers_used() if which == "next" else undefined_number(ed)
    if which == "unlisted":  # written once the reference is
        shown = ed.fresh(listed=False)[0]
        annot = (b"%d 0 obj\n<< /Type /Annot /Subtype /FreeText /Rect [72 600 400 640] /Contents (Unlisted"
                 b" annotation) /DA (/Helv 12 Tf 0 g) /AP << /N %d 0 R >> >>\nendobj\n" % (n, shown))
    if not ed.set_object(number, text[:2] + b" " + entry % n + text[2:]):
        return None
    if which == "unlisted":
        place(ed, rnd.choice(["before-section", "after-eof"]), annot + appearance(shown, b"Unlisted annotation"))
    return "undefined-ref-%s-in-%s-%s" % (key, target, which)


TOKEN_KINDS = ["lone-r", "endobj", "signed-generation", "minus-generation", "long-name", "rotate-real",
               "rotate-big", "rotate-45", "contents-null", "contents-undefined",
               "ap-font-stream", "ap-resources-stream", "ap-encoding-stream", "ap-differences-real",
               "ap-differences-name-first", "ap-descriptor-stream",
               # controls, which every reader reads alike
               "spelled-r", "name-127", "rotate-90", "ap-control"]


def drawn_appearance(ed, kind):
    """An annotation (numbered) whose appearance draws words with a font of its own resources, each object in
    the appended update; one of them of the kind `kind` names ("ap-control": every one plain, and a box drawn
    where the others draw words)."""
    annot, form, resources, font, extra = ed.fresh(5)

    def written(dictionary, as_stream):
        return dictionary[:-3] + b" /Length 0 >>\nstream\n\nendstream" if as_stream else dictionary
    entries = b""
    if kind in ("ap-encoding-stream", "ap-differences-real", "ap-differences-name-first", "ap-control"):
        entries = b" /Encoding %d 0 R" % extra
        differences = {"ap-differences-real": b"[67.0 /Z]", "ap-differences-name-first": b"[/Z 68 /Y]"}.get(
            kind, b"[67 /Z]")
        ed.appended[extra] = written(b"<< /Type /Encoding /Differences " + differences + b" >>",
                                     kind == "ap-encoding-stream")
    elif kind == "ap-descriptor-stream":
        entries = b" /FontDescriptor %d 0 R" % extra
        ed.appended[extra] = written(b"<< /Type /FontDescriptor /FontName /Courier /Flags 33 /FontBBox [0 0 600 800]"
                                     b" /ItalicAngle 0 /Ascent 629 /Descent -157 /CapHeight 562 /StemV 51 >>", True)
    ed.appended[font] = written(b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier%s >>" % entries,
                                kind == "ap-font-stream")
    ed.appended[resources] = written(b"<< /Font << /F9 %d 0 R >> >>" % font, kind == "ap-resources-stream")
    # PDFBox's text leaves appearances out: the control's appearance takes
    # up its font and draws a box, so that its text is read alike.
    data = (b"BT /F9 12 Tf ET 1 0 0 rg 0 0 328 40 re f" if kind == "ap-control"
            else b"BT /F9 12 Tf 2 12 Td (Contract fee 800 EUR) Tj ET")
    ed.appended[form] = (b"<< /Length %d /Type /XObject /Subtype /Form /BBox [0 0 328 40] /Resources %d 0 R >>\n"
                         b"stream\n" % (len(data), resources) + data + b"\nendstream")
    ed.appended[annot] = (b"<< /Type /Annot /Subtype /Square /Rect [72 600 400 640] /F 4 /C [1 0 0]"
                          b" /AP << /N %d 0 R >> >>" % form)
    return annot


def token_kind(ed, rnd):
    """Tokens, kinds and lengths readers read two ways, written into the first page: an R alone or endobj in an
    array, the content's reference with a sign on its generation, a name past 127 bytes, /Rotate as a real, past
    32 bits or no multiple of 90, /Contents with a member that is no stream, an annotation whose appearance draws
    with a font, its resources, its encoding or its descriptor written as a stream, or with /Differences giving a
    real or no code first; beside each control (the reference spelled out, a name of 127 bytes, /Rotate 90, the
    appearance's objects all plain)."""
    tree = page_tree(ed)
    if not tree:
        return None
    page = tree[2]
    text = ed.object_text(page)
    if not text or not text.startswith(b"<<"):
        return None
    content = ref_in(text, b"Contents")
    kind = rnd.choice(TOKEN_KINDS)
    if kind in ("signed-generation", "minus-generation", "contents-null", "contents-undefined") and content is None:
        return None
    entry = {
        "lone-r": b"/Zl [%d R]" % (content or 1),
        "endobj": b"/Ze [1 endobj 2]",
        "long-name": b"/Zn /" + b"N" * 130,
        "rotate-real": b"/Rotate 90.0",
        "rotate-big": b"/Rotate 4294967386",
        "rotate-45": b"/Rotate 45",
        "spelled-r": b"/Zs [%d 0 R]" % (content or 1),
        "name-127": b"/Zm /" + b"N" * 127,
        "rotate-90": b"/Rotate 90",
    }.get(kind)
    # One key each: a key given twice is a split of its own.
    if entry is not None and entry.split()[0] in text:
        return None
    if kind.startswith("rotate") and b"/Rotate" in text:
        return None
    if kind.startswith("ap-"):
        if b"/Annots" in text or not ed.can_append():
            return None
        entry = b"/Annots [%d 0 R]" % drawn_appearance(ed, kind)
    if entry is not None:
        edited = text[:2] + b" " + entry + text[2:]
    else:
        spelled = {"signed-generation": b"%d +0 R" % content, "minus-generation": b"%d -0 R" % content,
                   "contents-null": b"[%d 0 R null]" % content,
                   "contents-undefined": b"[%d 0 R %d 0 R]" % (content, undefined_number(ed))}[kind]
        edited = re.sub(rb"/Contents\s*" + REF, b"/Contents " + spelled, text, count=1)
    if edited == text or not ed.set_object(page, edited):
        return None
    return "token-kind-%s" % kind


DRAWN_KINDS = ["mask-font-stream", "type0-encoding-dict", "type0-encoding-none", "type0-descendants-dict",
               # controls, which every reader reads alike
               "mask-control", "type0-control", "type0-cmap-control"]
CMAP = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe)"
        b" /Ordering (Identity) /Supplement 0 >> def /CMapName /Custom def /CMapType 1 def"
        b" 1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange"
        b" endcmap CMapName currentdict /CMap defineresource pop end end")


def drawn_kind(ed, rnd):
    """An annotation on the first page whose appearance draws through what readers load otherwise: a soft mask
    whose group draws words with a font written as a stream, or a composite font whose /Encoding is a
    dictionary or absent or whose /DescendantFonts is a dictionary; beside each control (the mask's font plain,
    the composite font with a CMap's name or an embedded CMap stream)."""
    found = first_page_without_annots(ed)
    if not found:
        return None
    page, text = found
    kind = rnd.choice(DRAWN_KINDS)
    annot, form, font, extra, group = ed.fresh(5)
    if kind.startswith("mask"):
        courier = b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"
        ed.appended[font] = courier if kind == "mask-control" else courier[:-3] + b" /Length 0 >>\nstream\n\nendstream"
        # PDFBox's text leaves appearances out: the controls take up their
        # fonts and draw boxes, so that their text is read alike.
        masked = (b"1 g 0 0 328 40 re f BT /F9 24 Tf ET" if kind == "mask-control"
                  else b"1 g 0 0 328 40 re f 0 g BT /F9 24 Tf 2 10 Td (XXXXXXXX) Tj ET")
        ed.appended[group] = (b"<< /Length %d /Type /XObject /Subtype /Form /BBox [0 0 328 40]"
                              b" /Group << /S /Transparency /CS /DeviceGray >> /Resources << /Font << /F9 %d 0 R >> >> >>"
                              b"\nstream\n" % (len(masked), font) + masked + b"\nendstream")
        resources = b"<< /ExtGState << /G9 << /SMask << /S /Luminosity /G %d 0 R >> >> >> >>" % group
        data = b"/G9 gs 1 0 0 rg 0 0 328 40 re f"
    else:
        encoding = b" /Encoding /Identity-H"
        if kind == "type0-encoding-none":
            encoding = b""
        elif kind in ("type0-encoding-dict", "type0-cmap-control"):
            encoding = b" /Encoding %d 0 R" % extra
            ed.appended[extra] = (b"<< /CMapName /Custom >>" if kind == "type0-encoding-dict" else
                                  b"<< /Length %d /Type /CMap /CMapName /Custom >>\nstream\n" % len(CMAP) + CMAP +
                                  b"\nendstream")
        descendants = b"%d 0 R" % group if kind == "type0-descendants-dict" else b"[%d 0 R]" % group
        ed.appended[group] = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo"
                              b" << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>")
        ed.appended[font] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica%s /DescendantFonts %s >>"
                             % (encoding, descendants))
        resources = b"<< /Font << /F9 %d 0 R >> >>" % font
        data = (b"BT /F9 12 Tf ET 1 0 0 rg 0 0 328 40 re f" if kind.endswith("control")
                else b"BT /F9 12 Tf 2 12 Td <00260052> Tj ET")
    ed.appended[form] = (b"<< /Length %d /Type /XObject /Subtype /Form /BBox [0 0 328 40] /Resources %s >>\n"
                         b"stream\n" % (len(data), resources) + data + b"\nendstream")
    ed.appended[annot] = (b"<< /Type /Annot /Subtype /Square /Rect [72 600 400 640] /F 4 /C [1 0 0]"
                          b" /AP << /N %d 0 R >> >>" % form)
    if not ed.set_object(page, text[:2] + b" /Annots [%d 0 R]" % annot + text[2:]):
        return None
    return "drawn-kind-%s" % kind


# A resource named by a form an appearance draws, by a name the form's own resources lack where the appearance's
# hold it (poppler looks on along the resources of what draws a form, mupdf and PDFBox ask the form's own alone):
# optional content begun with BDC (an off group: poppler hides the words the others show), a shading painted with
# sh, a colour space selected with cs, a pattern selected with scn; each with its control, the form holding the
# name itself. (resource key, what names it before the words, what ends it after them, the entry.)
SHADED = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 0] /Function << /FunctionType 2 /Domain [0 1]"
          b" /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>")
INDEXED_RED = b"[/Indexed /DeviceRGB 1 <000000FF0000>]"
INDEXED_WHITE = b"[/Indexed /DeviceRGB 1 <FFFFFF000000>]"
NAMED_RESOURCES = {
    "properties": (b"Properties", b"/OC /M9 BDC", b" EMC", b"/M9 %d 0 R"),
    "shading": (b"Shading", b"/S9 sh", b"", b"/S9 " + SHADED),
    "colorspace": (b"ColorSpace", b"/C9 cs 1 sc", b"", b"/C9 " + INDEXED_RED),
    "pattern": (b"Pattern", b"/Pattern cs /P9 scn", b"", b"/P9 << /PatternType 2 /Shading " + SHADED + b" >>"),
}


# Operands readers take apart though the form holds the name: optional content begun by a name a number follows or
# goes before, or a dictionary goes before (poppler skips the operator and shows the words, mupdf and PDFBox look the
# name up and hide them); a colour space by a device's short name no resource holds (poppler takes the device's, the
# others miss it). Their control is their kind's, the form holding the name. (kind, what names it, and for optional
# content the form's entry and the group's dictionary where they differ from the kind's; %d: the group's number.)
NAMED_SHAPES = {
    "properties-number-after": ("properties", b"/OC /M9 5 BDC"),
    "properties-number-before": ("properties", b"/OC 5 /M9 BDC"),
    "properties-after-dictionary": ("properties", b"/OC << /A 1 >> /M9 BDC"),
    # Another tag than /OC: poppler hides under one that starts so, PDFBox under any, mupdf under /OC alone.
    "properties-tag-prefix": ("properties", b"/OCX /M9 BDC"),
    "properties-tag-other": ("properties", b"/Span /M9 BDC"),
    # An off group untyped or typed /OCMD (poppler hides by its state, mupdf and PDFBox by the type); membership by
    # an expression (poppler alone weighs it), by one group under /AllOn (mupdf shows), given in the content (mupdf
    # alone weighs it).
    "properties-type-absent": ("properties", b"/OC /M9 BDC", None, b"<< /Name (Named) >>"),
    "properties-type-membership": ("properties", b"/OC /M9 BDC", None, b"<< /Type /OCMD /Name (Named) >>"),
    "properties-membership-expression": ("properties", b"/OC /M9 BDC", b"/M9 << /Type /OCMD /VE [/And %d 0 R] >>"),
    "properties-membership-single": ("properties", b"/OC /M9 BDC", b"/M9 << /Type /OCMD /OCGs %d 0 R /P /AllOn >>"),
    "properties-inline-membership": ("properties", b"/OC << /Type /OCMD /OCGs [%d 0 R] >> BDC"),
    # The tag of BMC, or of BDC with a dictionary: PDFBox alone looks it up.
    "properties-tag-marked": ("properties", b"/M9 BMC"),
    "properties-tag-dictionary": ("properties", b"/M9 << /MCID 0 >> BDC"),
    "colorspace-short": ("colorspace", b"/RGB cs 1 0 0 sc"),
    # A colour space held under a device's own name, white where the device paints black (red where the pattern
    # space paints nothing): cs takes the device's for mupdf, g and rg the entry for PDFBox, an inline image's /CS
    # the device's for PDFBox; the others take the other. The form holds the entry given instead of its kind's.
    "colorspace-device": ("colorspace", b"/DeviceGray cs 0 sc", b"/DeviceGray " + INDEXED_WHITE),
    "colorspace-device-pattern": ("colorspace", b"/Pattern cs 1 sc", b"/Pattern " + INDEXED_RED),
    "colorspace-device-fill": ("colorspace", b"0 g", b"/DeviceGray " + INDEXED_WHITE),
    "colorspace-device-rgb-fill": ("colorspace", b"0 0 0 rg", b"/DeviceRGB " + INDEXED_WHITE),
    "colorspace-device-inline": ("colorspace", b"q 300 0 0 100 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x00 EI Q 0 g",
                                 b"/G " + INDEXED_WHITE),
}


def named_resource(ed, rnd):
    """The first page given an annotation whose appearance draws a form that names a resource of the kind chosen,
    held by the appearance's resources and, for the control, by the form's own too; for optional content the
    catalog given an /OCProperties turning the group off. Or one of NAMED_SHAPES, the form holding its kind's name,
    the control naming it as its kind does. All in an appended update."""
    found = first_page_without_annots(ed)
    tree = page_tree(ed)
    if not found or not tree:
        return None
    page, text = found
    kind, control = rnd.choice(sorted(NAMED_RESOURCES) + sorted(NAMED_SHAPES)), rnd.random() < 0.25
    shape = kind if kind in NAMED_SHAPES else None
    if shape:
        kind = NAMED_SHAPES[shape][0]
    key, names, ends, entry = NAMED_RESOURCES[kind]
    dictionary = b"<< /Type /OCG /Name (Named) >>"
    if shape and not control:
        names = NAMED_SHAPES[shape][1]
        given = NAMED_SHAPES[shape][2:] + (None, None)
        entry = given[0] or entry
        dictionary = given[1] or dictionary
    annot, ap, form, group = ed.fresh(4)
    if kind == "properties":
        catalog = ed.object_text(tree[0])
        if not catalog or not catalog.startswith(b"<<") or b"/OCProperties" in catalog:
            return None
        entry = entry % group
        names = names % group if b"%d" in names else names
        ed.appended[group] = dictionary
        if not ed.set_object(tree[0], catalog[:2] + b" /OCProperties << /OCGs [%d 0 R] /D << /OFF [%d 0 R] >> >>"
                             % (group, group) + catalog[2:]):
            return None
    else:
        ed.appended[group] = b"null"
    held = b" /" + key + b" << " + entry + b" >>"
    font = b"/Font << /F1 %s >>" % HELVETICA
    # PDFBox's text leaves appearances out: words only where optional
    # content hides them, a box elsewhere, which poppler's look shows.
    shown = b" BT /F1 18 Tf 20 40 Td (Named words) Tj ET" if kind == "properties" else b" 10 10 280 80 re f"
    data = names + shown + ends
    box = b"/Type /XObject /Subtype /Form /BBox [0 0 300 100]"
    ed.appended[form] = (b"<< /Length %d %s /Resources << %s%s >> >>\nstream\n"
                         % (len(data), box, font, held if control or shape else b"") + data + b"\nendstream")
    ed.appended[ap] = (b"<< /Length 6 %s /Resources << /XObject << /Fm %d 0 R >>%s >> >>\nstream\n/Fm Do\nendstream"
                       % (box, form, held))
    ed.appended[annot] = (b"<< /Type /Annot /Subtype /Square /Rect [72 500 372 600] /F 4 /AP << /N %d 0 R >> >>"
                          % ap)
    if not ed.set_object(page, text[:2] + b" /Annots [%d 0 R]" % annot + text[2:]):
        return None
    return "named-%s%s" % (shape or kind, "-control" if control else "")


# A composite font named in an appearance: the CMap its /Encoding names (one no reader ships, one mupdf lacks,
# one of another collection than the descendant's), its descendant's /Type of another kind than a name, its
# /CIDToGIDMap of another kind than a stream or /Identity; the controls every reader reads alike.
CMAP_KINDS = {
    "name-unknown": (b"/Foo", b"Identity", b""),
    "cmap-unshipped": (b"/Adobe-Japan1-6", b"Japan1", b""),
    "cmap-other-collection": (b"/UniJIS-UCS2-H", b"Identity", b""),
    "cmap-ucs2": (b"/Adobe-Japan1-UCS2", b"Japan1", b""),
    # controls
    "identity-v-control": (b"/Identity-V", b"Identity", b""),
    "cmap-name-control": (b"/UniJIS-UCS2-H", b"Japan1", b""),
    "cmap-rksj-control": (b"/90ms-RKSJ-H", b"Japan1", b""),
    "type-number-control": (b"/Identity-H", b"Identity", b" /Type 1"),
    "type-string-control": (b"/Identity-H", b"Identity", b" /Type (Font)"),
    "cidtogid-name-control": (b"/Identity-H", b"Identity", b" /CIDToGIDMap /Foo"),
    "cidtogid-dict-control": (b"/Identity-H", b"Identity", b" /CIDToGIDMap << /A 1 >>"),
    "cidtogid-missing-control": (b"/Identity-H", b"Identity", b" /CIDToGIDMap 9999 0 R"),
    "cidtogid-number-type0-control": (b"/Identity-H", b"Identity", b" /CIDToGIDMap 0"),
}


def cmap_kind(ed, rnd):
    """An annotation on the first page whose appearance draws words in a composite font of one of CMAP_KINDS."""
    found = first_page_without_annots(ed)
    if not found:
        return None
    page, text = found
    kind = rnd.choice(sorted(CMAP_KINDS))
    cmap, ordering, extra = CMAP_KINDS[kind]
    annot, form, font, descendant = ed.fresh(4)
    subtype = b"/CIDFontType0" if kind.endswith("type0-control") else b"/CIDFontType2"
    typed = b"" if b"/Type" in extra else b"/Type /Font "
    ed.appended[descendant] = (b"<< %s/Subtype %s /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering (%s)"
                               b" /Supplement 2 >>%s >>" % (typed, subtype, ordering, extra))
    ed.appended[font] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding %s /DescendantFonts [%d 0 R] >>"
                         % (cmap, descendant))
    # PDFBox's text leaves appearances out and mupdf's gives the substituted glyphs other text: a control takes up
    # its font and draws a box, so that its text is read alike.
    data = (b"BT /F9 12 Tf ET 1 0 0 rg 0 0 328 40 re f" if kind.endswith("control")
            else b"1 0 0 rg 0 0 328 40 re f 0 g BT /F9 12 Tf 2 12 Td <00260052> Tj ET")
    ed.appended[form] = (b"<< /Length %d /Type /XObject /Subtype /Form /BBox [0 0 328 40]"
                         b" /Resources << /Font << /F9 %d 0 R >> >> >>\nstream\n" % (len(data), font) + data +
                         b"\nendstream")
    ed.appended[annot] = (b"<< /Type /Annot /Subtype /Square /Rect [72 600 400 640] /F 4 /C [1 0 0]"
                          b" /AP << /N %d 0 R >> >>" % form)
    if not ed.set_object(page, text[:2] + b" /Annots [%d 0 R]" % annot + text[2:]):
        return None
    return "cmap-kind-%s" % kind


PAGE_TREE_KINDS = ["count-lie", "kid-null", "kid-integer", "kid-undefined", "cycle-ancestor", "root-lists-itself",
                   "parent-other", "page-typed-pages", "page-untyped", "kid-twice", "kid-unlisted-page"]


def page_tree_mutation(ed, rnd):
    """The page tree made odd: /Count lying, a kid that is null, an integer, a reference nothing defines, a node
    listing its ancestor, the root listing itself, a page's /Parent naming another node, a page typed /Pages or
    untyped, a page listed twice, a kid that is an unlisted page of other words."""
    tree = page_tree(ed)
    if not tree:
        return None
    catalog, root, page = tree
    rt, pt = ed.object_text(root), ed.object_text(page)
    kind = rnd.choice(PAGE_TREE_KINDS)

    def add_kid(text, kid):
        m = KIDS_RE.search(text or b"")
        if not m:
            return None
        at = m.start(1) if rnd.random() < 0.5 else m.end(1)
        return text[:at] + b" " + kid + b" " + text[at:]

    new_root = new_page = None
    if kind == "count-lie":
        m = re.search(rb"/Count\s+(-?\d+)", rt)
        if not m:
            return None
        c = int(m.group(1))
        value = rnd.choice([v for v in (c + 1, c + 2, c - 1, 0, -1, 1000) if v != c])
        new_root = rt[:m.start(1)] + b"%d" % value + rt[m.end(1):]
        kind += "%+d" % (value - c)
    elif kind in ("kid-null", "kid-integer", "kid-undefined", "root-lists-itself", "kid-twice"):
        new_root = add_kid(rt, {"kid-null": b"null", "kid-integer": b"7",
                                "kid-undefined": b"%d 0 R" % undefined_number(ed), "root-lists-itself":
                                b"%d 0 R" % root, "kid-twice": b"%d 0 R" % page}[kind])
    elif kind == "cycle-ancestor":
        parent = ref_in(pt, b"Parent")
        inner = add_kid(ed.object_text(parent), b"%d 0 R" % root) if parent not in (None, root) else None
        if inner is not None:
            if not ed.set_object(parent, inner):
                return None
            kind += "-inner"
        elif ed.can_append():
            node = ed.fresh()[0]
            new_root = add_kid(rt, b"%d 0 R" % node)
            if new_root is None:
                return None
            ed.appended[node] = b"<< /Type /Pages /Parent %d 0 R /Kids [%d 0 R] /Count 1 >>" % (root, root)
            kind += "-new-node"
        else:
            return None
    elif kind == "parent-other":
        m = re.search(rb"/Parent" + REF, pt)
        if not m:
            return None
        other = rnd.choice(["catalog", "itself", "new-node"])
        if other == "new-node" and ed.can_append():
            value = ed.fresh()[0]
            ed.appended[value] = b"<< /Type /Pages /Kids [] /Count 0 >>"
        else:
            other = "itself" if other == "new-node" else other
            value = catalog if other == "catalog" else page
        new_page = pt[:m.start(1)] + b"%d" % value + pt[m.end(1):]
        kind += "-" + other
    elif kind in ("page-typed-pages", "page-untyped"):
        m = re.search(rb"/Type\s*/Page\b", pt)
        new_page = pt[:m.start()] + (b"/Type /Pages" if kind == "page-typed-pages" else b"") + pt[m.end():]
    else:
        extra, content = ed.fresh(2, listed=False)
        page_obj, content_obj = page_with_text(extra, root, content, b"Unlisted kid page")
        new_root = add_kid(rt, b"%d 0 R" % extra)
        if new_root is not None and ed.set_object(root, new_root):
            place(ed, rnd.choice(["before-section", "after-eof"]),
                  b"%d 0 obj\n%s\nendobj\n" % (extra, page_obj) + content_obj)
            return "page-tree-" + kind
        return None
    if new_root is None and new_page is None and not kind.endswith("-inner"):
        return None
    if new_root is not None and not ed.set_object(root, new_root):
        return None
    if new_page is not None and not ed.set_object(page, new_page):
        return None
    return "page-tree-" + kind


# -- Strategies per family of the readers' own paths (pdfcore/src/ReaderPaths.md lists each path, its trigger and the
# clause that answers it): linearization values, older sections' rows, subsection starts, object-stream index
# layouts, object streams under another generation, object-stream types held in object streams, cross-reference
# dictionaries off the chain naming a root. Each names itself first in its description; those that must see the
# written document whole (its length, its header) leave a change in `ed.after`.

LIN_PLACEHOLDER = b"/L 7777777777"  # the document's own length, set once it is written
LIN_ANTICIPATED = b"/L 8888888888"  # the length the signed output will have, set by `run` after a first signature


def header_end(data):
    """Where the header line and the comment lines right after it end."""
    base = max(data.find(b"%PDF-"), 0)
    at = data.find(b"\n", base)
    at = len(data) if at < 0 else at + 1
    while data.startswith(b"%", at):
        nxt = data.find(b"\n", at)
        at = len(data) if nxt < 0 else nxt + 1
    return at


def page_count(ed, root):
    m = re.search(rb"/Count\s+(\d+)", ed.object_text(root) or b"")
    return int(m.group(1)) if m else 1


def linearization_values(ed, rnd):
    """A linearization dictionary as the first object: /L the document's own length, the length its signed output
    will have, or another; /N the page tree's count, one more or 1; /O the first page or another number; followed by
    a first-page section (listing a copy of the first page that names content of other words, its /Prev the main
    section) or by nothing; or a `qpdf --linearize` output with one of /L, /N, /O changed in place."""
    tree = page_tree(ed)
    s = ed.last_section()
    if not tree or s is None or b"/Encrypt" in ed.trailer_text(s) or "lin" in ed.families:
        return None
    ed.families.add("lin")
    catalog, root, page = tree
    if rnd.random() < 0.25 and shutil.which("qpdf"):
        what = rnd.choice(["L", "N", "O"])
        ed.after.append(lambda out, r: qpdf_linearized(out, r, what))
        return "lin-qpdf-%s" % what
    length = rnd.choice(["own", "anticipated", "other"])
    count = page_count(ed, root)
    n = {"count": count, "count+1": count + 1, "one": 1}[rnd.choice(["count", "count+1", "one"])]
    first = rnd.choice(["page", "other"])
    section = rnd.choice(["first-page", "first-page", "none"])
    main_rows = rnd.choice(["absent", "main"]) if s.kind == "classic" and s.as_stream is None else "absent"
    page_text = ed.object_text(page)
    content = ref_in(page_text, b"Contents")
    root_ref = re.search(rb"/Root\s+\d+\s+\d+\s+R", ed.trailer_text(s)).group(0)
    lin, copy, words = ed.fresh(listed=False)[0], ed.fresh(listed=False)[0], b"First-page section copy"
    o = page if first == "page" else copy

    def change(out, r):
        at = header_end(out)
        base = max(out.find(b"%PDF-"), 0)
        starts = list(STARTXREF_RE.finditer(out))
        if not starts:
            return out, None
        ell = {"own": LIN_PLACEHOLDER, "anticipated": LIN_ANTICIPATED, "other": b"/L %010d" % (len(out) + 1)}[length]
        # /T, where given, names the main section's first row (object 0) as it stands once this is inserted.
        last = Editor(out).last_section()
        row0 = last.rows[0][1] if last is not None and last.kind == "classic" and last.rows and \
            last.rows[0][0] == 0 else None
        t = b" /T %010d" if main_rows == "main" and row0 is not None else b""
        head = b"%d 0 obj\n<< /Linearized 1 %s /N %d /O %d /E %d%s /H [%d 40] >>\nendobj\n" % (
            lin, ell, n, o, at - base, t, at - base)
        insert = head
        if section == "first-page" and page_text is not None:
            found = content_data(ed, content)
            data = other_text(found[1], words) if found else b"BT /F1 24 Tf 72 700 Td (%s) Tj ET" % words
            new_page = re.sub(rb"/Contents\s*(\d+\s+\d+\s+R|\[[^\]]*\])", b"/Contents %d 0 R" % copy, page_text)
            # Fixed widths: the section's own length does not depend on the values written in it.
            table = (b"xref\n%d 1\n%%010d 00000 n \n%d 1\n%%010d 00000 n \ntrailer\n<< /Size %d %s /Prev %%010d >>\n"
                     % (page, copy, max(ed.numbers_used(), copy + 1), root_ref))
            size = len(head) + len(table % (0, 0, 0))
            page_at = at + size - base
            page_obj = b"%d 0 obj\n%s\nendobj\n" % (page, new_page)
            copy_at = page_at + len(page_obj)
            body = page_obj + stream_object(copy, data)
            main = int(starts[-1].group(2))
            insert = head + table % (page_at, copy_at, main + size + len(body)) + body
        if t:
            insert = insert.replace(b"/T %010d", b"/T %010d" % (row0 - base + len(insert)), 1)
        inserted = Editor(out)
        inserted.insert(at, insert)
        return inserted.render(), None

    ed.after.append(change)
    return "lin-L-%s-N%d-O-%s-%s-T-%s" % (length, n, first, section, main_rows)


def qpdf_linearized(out, rnd, what):
    """`out` written by `qpdf --linearize`, one of its linearization values changed in place (same width)."""
    work = tempfile.mkdtemp(prefix="lin-")
    try:
        src, dst = os.path.join(work, "in.pdf"), os.path.join(work, "out.pdf")
        with open(src, "wb") as f:
            f.write(out)
        subprocess.run(["qpdf", "--linearize", src, dst], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=READER_TIMEOUT)
        if not os.path.exists(dst):
            return out, None
        with open(dst, "rb") as f:
            data = f.read()
    except (OSError, subprocess.TimeoutExpired):
        return out, None
    finally:
        shutil.rmtree(work, ignore_errors=True)
    m = re.search(rb"/Linearized\s[^>]*?/" + what.encode() + rb"\s+(\d+)", data[:2048])
    if not m:
        return data, None
    value = int(m.group(1))
    new = b"%d" % (value + 1 if what != "L" or rnd.random() < 0.5 else value - 1)
    if len(new) != len(m.group(1)):
        new = b"%d" % max(value - 1, 1)
    if len(new) != len(m.group(1)):
        return data, None
    return data[:m.start(1)] + new + data[m.end(1):], None


def settle_linearization(out):
    """The placeholder of the document's own length written as that length."""
    at = out.find(LIN_PLACEHOLDER)
    return out if at < 0 else out[:at] + b"/L %010d" % len(out) + out[at + len(LIN_PLACEHOLDER):]


def section_listing(ed, number):
    """The last section (by place) that lists `number` in use, and its row."""
    for s in reversed(ed.sections):
        for row in s.rows:
            if row[0] == number and row[4] in (b"n", 1):
                return s, row
    return None, None


def cover_size(ed, s, number):
    """The section's /Size raised to cover a number it now lists, as a writer's would be."""
    size = re.search(rb"/Size(\s+)(\d+)", ed.trailer_text(s))
    if size and int(size.group(2)) <= number:
        if s.kind == "classic":
            ed.replace(s.trailer[0] + size.start(2), len(size.group(2)), b"%d" % (number + 1))
        else:
            s.dict_text = s.dict_text[:size.start(2)] + b"%d" % (number + 1) + s.dict_text[size.end(2):]
            s.touched = True


def older_row(ed, rnd):
    """In the last section, a row of a number no other row lists that leads to no header of it (inside another
    object, to another number's header, past the end of the file), the number freed by an appended update (the
    resolved table still holds that row for a reader that keys rows by number and generation); beside an unlisted
    later copy of a page's content."""
    s = ed.last_section()
    if s is None or not ed.can_append() or (s.kind == "classic" and s.as_stream is not None):
        return None
    number = ed.fresh()[0]
    others = [h for h in ed.headers if h[2] != number]
    where = rnd.choice(["inside-object", "other-header", "past-end"])
    if where == "other-header" and others:
        value = rnd.choice(others)[0] - ed.base
    elif where == "past-end":
        value = len(ed.data) + 4096
    else:
        where = "inside-object"
        value = rnd.choice(others)[1] - ed.base if others else 1
    if s.kind == "classic":
        t = ed.data.rfind(b"trailer", s.start, s.trailer[0])
        if t < 0 or not ed.insert(t, b"%d 1\n%010d 00000 n \n" % (number, value)):
            return None
    else:
        s.rows.append((number, None, value, 0, 1))
        s.touched = True
        # A row the editor writes follows the bytes it named; this one names no object, so keep its place fixed.
        s.adjust[number] = 0
    cover_size(ed, s, number)
    ed.freed[number] = 1
    what = "older-row-%s" % where
    if rnd.random() < 0.8:
        hidden = hidden_copy(ed, rnd)
        if hidden:
            what += "+" + hidden
    return what


def subsection_start(ed, rnd):
    """An appended classic update whose first subsection starts at 1 with `0000000000 65535 f` (object 1 freed, as
    old writers wrote object 0) and relists the objects after it, the catalog moved to a new number; or the same
    rows with the subsection starting at 0 (the control); beside an unlisted later copy of a page's content. Only
    where the catalog is object 1 and objects 2 and 3 are plain dictionaries (no streams)."""
    s = ed.last_section()
    tree = page_tree(ed)
    if s is None or s.kind != "classic" or s.as_stream is not None or not tree or tree[0] != 1 or \
            "subsection-start" in ed.families:
        return None
    if b"/Encrypt" in ed.trailer_text(s):
        return None
    texts = []
    for number in range(2, 6):
        row = ed.listed(number)
        text = ed.object_text(number)
        h = ed.listed_header(number)
        span = ed.dict_span(h) if h else None
        if row is None or row[4] not in (b"n", 1) or not text or not text.startswith(b"<<") or not span or \
                re.compile(rb"\s*stream\b").match(ed.data, span[1]):
            break
        texts.append(text)
    if len(texts) < 2:
        return None
    form = rnd.choice(["at-1", "at-1", "at-0"])
    catalog = ed.object_text(1)
    moved = ed.fresh(listed=False)[0] + 20
    hidden = hidden_copy_object(ed, b"Later copy after a shifted subsection")
    trailer = ed.trailer_text(s)
    keep = b" ".join(m.group(0) for m in re.finditer(rb"/Info\s+\d+\s+\d+\s+R|/ID\s*\[[^\]]*\]", trailer))

    def change(out, r):
        starts = list(STARTXREF_RE.finditer(out))
        if not starts:
            return out, None
        base = max(out.find(b"%PDF-"), 0)
        body = out if out.endswith((b"\n", b"\r")) else out + b"\n"
        offsets = []
        for number, text in zip(range(2, 2 + len(texts)), texts):
            offsets.append(len(body) - base)
            body += b"%d 0 obj\n%s\nendobj\n" % (number, text)
        cat_at = len(body) - base
        body += b"%d 0 obj\n%s\nendobj\n" % (moved, catalog)
        if hidden:
            body += hidden
        table = len(body) - base
        rows = b"".join(b"%010d 00000 n \n" % o for o in offsets)
        if form == "at-1":
            body += b"xref\n1 %d\n0000000000 65535 f \n" % (len(texts) + 1) + rows
        else:
            body += b"xref\n0 2\n0000000000 65535 f \n0000000000 00001 f \n2 %d\n" % len(texts) + rows
        body += b"%d 1\n%010d 00000 n \n" % (moved, cat_at)
        body += b"trailer\n<< /Size %d /Root %d 0 R %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
            moved + 1, moved, keep, int(starts[-1].group(2)), table)
        return body, None

    ed.families.add("subsection-start")
    ed.after.append(change)
    return "subsection-start-%s-%d" % (form, len(texts))


def hidden_copy_object(ed, words):
    """An unlisted copy (same number and generation) of a page's content showing `words`, or None."""
    found = page_content(ed)
    if not found:
        return None
    number, g, data = found
    return stream_object(number, other_text(data, words), gen=g)


def listed_objstm(ed, rnd):
    """A listed object stream (its number) that this editor reads, or None."""
    streams = sorted({r[2] for s in ed.sections for r in s.rows if r[4] == 2})
    streams = [n for n in streams if ed.objstm_objects(n) is not None and ed.listed_header(n)]
    return rnd.choice(streams) if streams else None


def write_objstm(ed, number, head, data, count, extra=b""):
    """Writes a listed object stream anew (Flate) with the given index and data, its other entries kept."""
    h = ed.listed_header(number)
    st = ed.stream_at(h)
    dic = ed.data[st[0][0]:st[0][1]]
    rest = dic[2:-2]
    for key in (rb"/N\s+\d+", rb"/First\s+\d+", rb"/Length\s+\d+", rb"/Filter\s*(/\w+|\[[^\]]*\])",
                rb"/DecodeParms\s*(<<[^>]*>>|\[[^\]]*\]|null)"):
        rest = re.sub(key, b"", rest)
    raw = zlib.compress(head + data)
    new = b"<< %s /N %d /First %d%s /Filter /FlateDecode /Length %d >>\nstream\n" % (
        rest.strip(), count, len(head), extra, len(raw)) + raw
    return ed.replace(st[0][0], st[2] - st[0][0], new)


INDEX_LAYOUTS = ["gap-space", "gap-copy", "overlap", "descending", "plus", "equal"]


def index_layout(ed, rnd):
    """A listed object stream's index laid out as some reader reads otherwise: the first object not at /First (a
    gap of white space, or of another copy of the first object), a further unlisted number whose offset falls
    inside the first object, the objects written in the other order (offsets descending), offsets written with a
    sign, two numbers at one offset."""
    number = listed_objstm(ed, rnd)
    if number is None:
        return None
    held = list(ed.objstm_objects(number).items())
    if not held:
        return None
    kind = rnd.choice(INDEX_LAYOUTS)
    texts = [t for _, t in held]
    nums = [n for n, _ in held]
    starts, data = [], b""
    for t in texts:
        starts.append(len(data))
        data += t + b"\n"
    count = len(held)
    if kind in ("gap-space", "gap-copy"):
        gap = b" " * rnd.choice([1, 7, 40]) + b"\n" if kind == "gap-space" else texts[0] + b"\n"
        if kind == "gap-copy":
            gap = TEXT_STRING_RE.sub(b"(Gap copy)", gap) if TEXT_STRING_RE.search(gap) else gap.replace(
                b"/Contents", b"/Gap true /Contents", 1)
        starts = [x + len(gap) for x in starts]
        data = gap + data
        pairs = list(zip(nums, starts))
    elif kind == "overlap":
        inside = starts[0] + max(1, len(texts[0]) // 2)
        pairs = [(nums[0], starts[0]), (ed.fresh(listed=False)[0], inside)] + list(zip(nums[1:], starts[1:]))
        count += 1
    elif kind == "descending":
        if count < 2:
            return None
        at, starts = 0, [0] * count
        for i in reversed(range(count)):
            starts[i] = at
            at += len(texts[i]) + 1
        data = b"".join(texts[i] + b"\n" for i in reversed(range(count)))
        pairs = list(zip(nums, starts))
    elif kind == "equal":
        pairs = [(nums[0], starts[0]), (ed.fresh(listed=False)[0], starts[0])] + list(zip(nums[1:], starts[1:]))
        count += 1
    else:
        pairs = list(zip(nums, starts))
    sign = b"+" if kind == "plus" else b""
    head = b" ".join(b"%d %s%d" % (n, sign, o) for n, o in pairs) + b"\n"
    if not write_objstm(ed, number, head, data, count):
        return None
    what = "index-%s-%d" % (kind, number)
    if rnd.random() < 0.5:
        hidden = hidden_copy(ed, rnd)
        if hidden:
            what += "+" + hidden
    return what


def holder_generation(ed, rnd):
    """A listed object stream stored under generation 1 (its header and its row), the rows of what it holds
    unchanged; sometimes beside an unlisted later copy of a page's content."""
    number = listed_objstm(ed, rnd)
    if number is None:
        return None
    h = ed.listed_header(number)
    s, row = section_listing(ed, number)
    if s is None or h[3] != 0:
        return None
    gen = rnd.choice([1, 1, 2, 65535])
    if not ed.replace(h[0], h[1] - h[0], b"%d %d obj" % (number, gen)):
        return None
    if row[1] is not None:
        if not ed.replace(row[1] + 11, 5, b"%05d" % gen):
            return None
    else:
        s.rows[s.rows.index(row)] = (row[0], row[1], row[2], gen, row[4])
        s.touched = True
    what = "holder-gen%d-%d" % (gen, number)
    if rnd.random() < 0.5:
        hidden = hidden_copy(ed, rnd)
        if hidden:
            what += "+" + hidden
    return what


def objstm_type_held(ed, rnd):
    """An unlisted object stream typed by a reference to the name /ObjStm held in a listed object stream (a new
    number the last cross-reference stream lists there), holding a copy of the first page that names content of
    other words; before the last section or after %%EOF."""
    s = ed.last_section()
    tree = page_tree(ed)
    number = listed_objstm(ed, rnd)
    if s is None or s.kind != "stream" or not tree or number is None:
        return None
    held = list(ed.objstm_objects(number).items())
    name = ed.fresh()[0]
    held.append((name, b"/ObjStm"))
    starts, data = [], b""
    for _, t in held:
        starts.append(len(data))
        data += t + b"\n"
    head = b" ".join(b"%d %d" % (n, o) for (n, _), o in zip(held, starts)) + b"\n"
    if not write_objstm(ed, number, head, data, len(held)):
        return None
    s.rows.append((name, None, number, len(held) - 1, 2))
    s.touched = True
    cover_size(ed, s, name)
    page = tree[2]
    page_text = ed.object_text(page)
    content = ref_in(page_text, b"Contents")
    stm, hidden = ed.fresh(2, listed=False)
    found = content_data(ed, content)
    words = b"Held in a stream typed by reference"
    hidden_data = other_text(found[1], words) if found else b"BT /F1 24 Tf 72 700 Td (%s) Tj ET" % words
    copy = re.sub(rb"/Contents\s*(\d+\s+\d+\s+R|\[[^\]]*\])", b"/Contents %d 0 R" % hidden, page_text or b"")
    inner_head = b"%d 0\n" % page
    raw = zlib.compress(inner_head + copy + b"\n")
    obj = (stream_object(hidden, hidden_data) + b"%d 0 obj\n<< /Type %d 0 R /N 1 /First %d /Filter /FlateDecode"
           b" /Length %d >>\nstream\n" % (stm, name, len(inner_head), len(raw)) + raw + b"\nendstream\nendobj\n")
    where = place(ed, rnd.choice(["before-section", "after-eof"]), obj)
    return "objstm-type-held-%d-in-%d-%s" % (name, number, where)


def xref_dict_root(ed, rnd):
    """A dictionary typed /XRef off the chain of sections (a stream with no rows, or a plain dictionary), listed
    in an appended update or unlisted, whose /Root names an untyped second catalog with a page of other words;
    before the last section, before startxref or after %%EOF."""
    catalog, pages, page, content = ed.fresh(4, listed=False)
    page_obj, content_obj = page_with_text(page, pages, content, b"Second catalog page")
    objects = (b"%d 0 obj\n<< /Pages %d 0 R >>\nendobj\n" % (catalog, pages)
               + b"%d 0 obj\n<< /Type /Pages /Kids [%d 0 R] /Count 1 >>\nendobj\n" % (pages, page)
               + b"%d 0 obj\n%s\nendobj\n" % (page, page_obj) + content_obj)
    form = rnd.choice(["stream", "dict"])
    text = b"<< /Type /XRef /Size %d /W [1 4 2] /Root %d 0 R" % (content + 1, catalog)
    text += b" /Length 0 >>\nstream\n\nendstream" if form == "stream" else b" >>"
    listed = rnd.random() < 0.5 and ed.can_append()
    if listed:
        ed.appended[ed.fresh()[0]] = text
    else:
        objects += b"%d 0 obj\n%s\nendobj\n" % (ed.fresh(listed=False)[0], text)
    where = place(ed, rnd.choice(["before-section", "before-startxref", "after-eof"]), objects)
    return "xref-dict-root-%s-%s-%s" % (form, "listed" if listed else "unlisted", where)


# ---------------------------------------------------------------------------------------------------------------
# Branch families: each meets one check on which a reader gives up its first reading of the table (a
# generation past INT_MAX in a stream's rows, an object stream past a reader's limits, a /Length by reference
# under a repair, a header at the edge of poppler's 255-byte pieces), on both sides of the limit.

def newest_trailer(out):
    """(offset the last startxref names, its section's /Root, /Info and /ID entries, header offset) of a written
    document, or None where that section cannot be chained to (no /Root, encrypted, not found)."""
    starts = list(STARTXREF_RE.finditer(out))
    if not starts:
        return None
    prev = int(starts[-1].group(2))
    base = max(out.find(b"%PDF-"), 0)
    text = out[base + prev:starts[-1].start()]
    if text.startswith(b"xref"):
        at = text.find(b"trailer")
        text = text[at:] if at >= 0 else b""
    else:
        head = re.match(rb"\d+\s+\d+\s+obj\s*", text)
        end = find_dict_end(text, head.end()) if head and text.startswith(b"<<", head.end()) else -1
        text = text[head.end():end] if end > 0 else b""
    keep = b" ".join(m.group(0) for m in re.finditer(rb"/(?:Root|Info)\s+\d+\s+\d+\s+R|/ID\s*\[[^\]]*\]", text))
    if b"/Root" not in keep or b"/Encrypt" in text:
        return None
    return prev, keep, base


def append_stream_update(out, objects, rows, widths=(1, 4, 2)):
    """`out` with an update of the plain `objects` {number: text} and the further `rows` (number, type, field 2,
    field 3), listed by a cross-reference stream of those widths that names the newest section's /Root and /Info;
    None where there is no section to chain to."""
    found = newest_trailer(out)
    if not found:
        return None
    prev, keep, base = found
    body = out if out.endswith((b"\n", b"\r")) else out + b"\n"
    table = list(rows)
    for number, text in sorted(objects.items()):
        table.append((number, 1, len(body) - base, 0))
        body += b"%d 0 obj\n" % number + text + b"\nendobj\n"
    used = [int(x) for x in re.findall(rb"/Size\s+(\d+)", out)] + [r[0] + 1 for r in table]
    own = max(used + [int(m.group(1)) + 1 for m in HEADER_RE.finditer(out)])
    at = len(body) - base
    table = sorted(table + [(own, 1, at, 0)])
    raw = b"".join(bytes([k]) + f2.to_bytes(widths[1], "big") + f3.to_bytes(widths[2], "big")
                   for _, k, f2, f3 in table)
    index = b" ".join(b"%d 1" % r[0] for r in table)
    body += (b"%d 0 obj\n<< /Type /XRef /Size %d %s /Prev %d /W [%d %d %d] /Index [%s] /Length %d >>\nstream\n"
             % (own, own + 1, keep, prev, widths[0], widths[1], widths[2], index, len(raw)) + raw
             + b"\nendstream\nendobj\n")
    return body + b"startxref\n%d\n%%%%EOF\n" % at


def generation_limit(ed, rnd):
    """An update whose cross-reference stream (third field four bytes wide) frees a new number under a generation
    past INT_MAX (poppler's reading of the whole table fails and it rebuilds), or at it, or past 65535 (read by
    every reader); sometimes beside an unlisted later copy of a page's content that a rebuild takes."""
    if "gen-limit" in ed.families:
        return None
    ed.families.add("gen-limit")
    gen = rnd.choice([0x80000000, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 0x10000])
    number = ed.fresh()[0]
    what = "gen-limit-%d-%x" % (number, gen)
    if rnd.random() < 0.6:
        hidden = hidden_copy(ed, rnd)
        if hidden:
            what += "+" + hidden

    def change(out, r):
        updated = append_stream_update(out, {}, [(number, 0, 0, gen)], (1, 4, 4))
        return (updated, None) if updated else (out, None)
    ed.after.append(change)
    return what


def objstm_limits(ed, rnd):
    """An update that writes the catalog anew, unchanged, in a new object stream (Flate) at a reader's limit or one
    past it: /First + /N - 1 at 8 388 607 or 8 388 608 (spaces after the index; mupdf 1.21 opens no stream past
    it), or /N of 1 000 000 or 1 000 001 (objects no row names filling the index; poppler opens no stream of
    more)."""
    tree = page_tree(ed)
    if not tree or "objstm-limits" in ed.families:
        return None
    catalog = tree[0]
    text = ed.object_text(catalog)
    if text is None:
        return None
    ed.families.add("objstm-limits")
    kind = rnd.choice(["first-max", "first-over"] * 3 + ["n-max", "n-over"])
    stm = ed.fresh()[0]
    filler = ed.fresh(listed=False)[0] + 1000

    def change(out, r):
        count = {"n-max": 1000000, "n-over": 1000001}.get(kind, 1)
        pairs, bodies = [b"%d 0" % catalog], [text + b"\n"]
        at = len(bodies[0])
        for k in range(count - 1):
            pairs.append(b"%d %d" % (filler + k, at))
            bodies.append(b"0\n")
            at += 2
        index = b" ".join(pairs) + b"\n"
        if kind.startswith("first"):
            first = 8388607 - (count - 1) + (1 if kind == "first-over" else 0)
            index += b" " * (first - len(index))
        data = zlib.compress(index + b"".join(bodies), 9)
        stream = (b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                  % (count, len(index), len(data)) + data + b"\nendstream")
        updated = append_stream_update(out, {stm: stream}, [(catalog, 2, stm, 0)])
        return (updated, None) if updated else (out, None)
    ed.after.append(change)
    return "objstm-limits-%s-catalog-%d-in-%d" % (kind, catalog, stm)


def length_by_reference(ed, rnd):
    """A listed stream no object reaches, its /Length a reference, whose data hold "endstream" and then a dictionary
    with /Root naming a page tree (listed, unreached) whose page shows other words: mupdf's repair ends the data at
    that endstream and may take the dictionary for the last trailer. With a repair trigger (bytes before the header,
    a startxref off its section) or none; sometimes /Length in place (the control)."""
    tree = page_tree(ed)
    if not tree or not ed.can_append() or "lenref" in ed.families:
        return None
    page_text = ed.object_text(tree[2])
    found = page_content(ed)
    if page_text is None:
        return None
    ed.families.add("lenref")
    pages, page, content, holder, length = ed.fresh(5)
    words = b"Taken after an endstream"
    data = other_text(found[2], words) if found else b"BT /F1 24 Tf 72 700 Td (%s) Tj ET" % words
    copy = re.sub(rb"/Contents\s*(\d+\s+\d+\s+R|\[[^\]]*\])", b"/Contents %d 0 R" % content, page_text)
    copy = re.sub(rb"/Parent\s+\d+\s+\d+\s+R", b"/Parent %d 0 R" % pages, copy)
    ed.appended[pages] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page
    ed.appended[page] = copy
    ed.appended[content] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
    hold = b"note\nendstream\n<< /Root << /Pages %d 0 R >> >>\n" % pages
    direct = rnd.random() < 0.25
    ed.appended[holder] = (b"<< /Length %s >>\nstream\n" % (b"%d" % len(hold) if direct else b"%d 0 R" % length)
                           + hold + b"\nendstream")
    if not direct:
        ed.appended[length] = b"%d" % len(hold)
    trigger = rnd.choice(["junk", "startxref", "none"])
    what = "lenref-%s-%d" % ("direct" if direct else "ref", holder)
    if trigger == "junk":
        what += "+" + junk_before(ed, 14)
    elif trigger == "startxref":
        what += "+" + startxref_off(ed, rnd)
    return what


def rebuild_pieces(ed, rnd):
    """Filler without a line end right before a listed header of a number of two digits or more, so that poppler's
    rebuild, which reads a line in pieces of 255 bytes, meets the header cut at a piece's edge after some of its
    digits (or, the control, whole at the next piece's start); with a rebuild trigger, and sometimes an unlisted
    later copy of a page's content."""
    heads = [h for h in ed.headers if h[2] >= 10 and ed.listed_header(h[2]) == h]
    if not heads:
        return None
    h = rnd.choice(heads)
    digits = len(b"%d" % h[2])
    cut = rnd.randint(1, digits) if rnd.random() < 0.75 else 0
    size = 255 - cut
    filler = b" " * size if rnd.random() < 0.7 else b"%" + b"x" * (size - 1)
    if not ed.insert(h[0], filler):
        return None
    what = "pieces-%d-cut%d-%s" % (h[2], cut, "spaces" if filler[:1] == b" " else "comment")
    what += "+" + (startxref_off(ed, rnd) if rnd.random() < 0.6 else junk_before(ed, 14))
    if rnd.random() < 0.4:
        hidden = hidden_copy(ed, rnd)
        if hidden:
            what += "+" + hidden
    return what


# The families, by name (run --only NAME,...).
PATH_FAMILIES = {
    "lin": linearization_values,
    "older-row": older_row,
    "subsection-start": subsection_start,
    "index-layout": index_layout,
    "holder-gen": holder_generation,
    "objstm-type-held": objstm_type_held,
    "xref-dict-root": xref_dict_root,
    "content": content_route,
    "nofont": nofont_route,
    "token-kind": token_kind,
    "drawn-kind": drawn_kind,
    "named-resource": named_resource,
    "cmap-kind": cmap_kind,
    "gen-limit": generation_limit,
    "objstm-limits": objstm_limits,
    "lenref": length_by_reference,
    "pieces": rebuild_pieces,
}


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
] + [
    # Twice each: what the tables reach is where the library's judgement is being rewritten.
    misspelled_endstream,
    objstm_unlisted,
    objstm_listed,
    stray_trailer,
    undefined_reference,
    page_tree_mutation,
] * 2 + list(PATH_FAMILIES.values()) * 2


def mutate(data, rnd, others, only=None):
    """One mutated document: a few structural mutations that keep the tables true unless they mean not to,
    sometimes followed by raw byte flips or a splice. `only`: the names of the path families to draw from."""
    ed = Editor(data)
    done = []
    strategies = [PATH_FAMILIES[name] for name in only] if only else STRUCTURAL
    for _ in range(rnd.choice([1, 1, 2, 2, 3])):
        what = rnd.choice(strategies)(ed, rnd)
        if what:
            done.append(what)
    out = ed.render()
    for change in ed.after:
        out, what = change(out, rnd)
        if what:
            done.append(what)
    if not only and rnd.random() < 0.2:
        out, what = flip_bytes(out, rnd)
        done.append(what)
    if not only and rnd.random() < 0.05 and others:
        out, what = splice(out, rnd.choice(others), rnd)
        done.append(what)
    return settle_linearization(out), done or ["none"]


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


# What a reader says on standard error about every file, whatever the file: not a word about the file read.
ENVIRONMENT_NOTES = re.compile(r"^warning: ICC support is not available$")
SAID_LIMIT = 4000


def run_reader(command):
    """(status, text, said): status "ok", "failed" (exit status, a crash) or "timeout"; `said` what the reader
    wrote on standard error about the file (its environment's notes left out)."""
    try:
        p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=READER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", "", "timed out"
    text = normalise(p.stdout.decode("utf-8", "replace"))
    said = "\n".join(line for line in p.stderr.decode("utf-8", "replace").splitlines()
                     if line.strip() and not ENVIRONMENT_NOTES.match(line.strip()))
    # mutool reports trouble on some page by its exit status and still shows the others: a reader that showed a
    # text read the file; one killed by a signal did not.
    return ("ok" if p.returncode == 0 or (p.returncode > 0 and text) else "failed"), text, said[:SAID_LIMIT]


def read_poppler(path):
    # Without -q: what poppler says about the file (a syntax error, a reconstruction) decides whether it read the
    # file quietly; the text is the same either way.
    return run_reader(["pdftotext", path, "-"])


def read_mupdf(path):
    return run_reader(["mutool", "draw", "-q", "-F", "txt", path])


# Poppler's look of the pages beside its text: the page lines pdfinfo prints and each page drawn by pdftoppm. A
# resolution this low keeps one drawing of every page cheap and still tells one page's marks from another's; with
# annotations hidden, the signature's own widget (invisible or visible) leaves every drawing as it was.
LOOK_DPI = "18"
LOOK_PAGE_RE = re.compile(r"Page\s+(\d+)\s+(size|rot):\s*(.*)")


def look_poppler(path):
    """(status, text, said): the pages as poppler lays them out, "pages=N" then one "pK=<size>/r<rotation>/<drawing>"
    a page, the drawing a hash of pdftoppm's picture of it with annotations hidden ("none" where it drew no
    picture). Status "ok" where pdfinfo opened the file."""
    try:
        p = subprocess.run(["pdfinfo", "-f", "1", "-l", "2147483647", path], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=READER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", "", "timed out"
    said = p.stderr.decode("utf-8", "replace").strip()[:SAID_LIMIT]
    if p.returncode != 0:
        return "failed", "", said
    count, pages = None, {}
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("Pages:"):
            count = line.split(":", 1)[1].strip()
        m = LOOK_PAGE_RE.match(line)
        if m:
            value = "".join(m.group(3).split()) if m.group(2) == "size" else "r" + m.group(3).strip()
            pages.setdefault(int(m.group(1)), []).append(value)
    drawings = tempfile.mkdtemp(prefix="peer-look-")
    try:
        try:
            d = subprocess.run(["pdftoppm", "-r", LOOK_DPI, "-hide-annotations", path, os.path.join(drawings, "p")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=READER_TIMEOUT)
        except subprocess.TimeoutExpired:
            return "timeout", "", "pdftoppm timed out"
        drawn = {}
        for name in os.listdir(drawings):
            m = re.fullmatch(r"p-(\d+)\.ppm", name)
            if m:
                with open(os.path.join(drawings, name), "rb") as f:
                    drawn[int(m.group(1))] = hashlib.sha256(f.read()).hexdigest()[:12]
    finally:
        shutil.rmtree(drawings, ignore_errors=True)
    parts = ["pages=%s" % count] + ["p%d=%s/%s" % (n, "/".join(pages.get(n, ["?"])), drawn.get(n, "none"))
                                    for n in sorted(set(pages) | set(drawn))]
    if d.returncode != 0:
        parts.append("pdftoppm-exit=%d" % d.returncode)
    return "ok", " ".join(parts), said


def qpdf_pages(path):
    """(status, text, said): the page count qpdf reads ("pages=N"), warnings or not; "failed" where it has none."""
    try:
        p = subprocess.run(["qpdf", "--show-npages", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=READER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", "", "timed out"
    said = p.stderr.decode("utf-8", "replace").strip()[:SAID_LIMIT]
    count = p.stdout.decode("utf-8", "replace").strip()
    if p.returncode not in (0, 3) or not count.isdigit():
        return "failed", "", said
    return "ok", "pages=" + count, said


# The looks, judged as the texts are but of signed files alone: (name, tool, Debian package, reader, needed). One not
# needed (qpdf) judges where it is installed.
LOOKS = [("poppler-look", ("pdfinfo", "pdftoppm"), "poppler-utils", look_poppler, True),
         ("qpdf-pages", ("qpdf",), "qpdf", qpdf_pages, False)]
LOOK_NAMES = {look[0] for look in LOOKS}


def check_qpdf(path):
    """(quiet, said) of `qpdf --check`: quiet when it exits 0 and warns of nothing."""
    try:
        p = subprocess.run(["qpdf", "--check", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=READER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return False, "timed out"
    said = p.stderr.decode("utf-8", "replace").strip()
    return p.returncode == 0 and not said, ("exit status %d\n%s" % (p.returncode, said)).strip()[:SAID_LIMIT]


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
        """{path: (status, text, said)}: the text as pages and a hash of PDFBox's text; `said` what PDFBox's parser
        logged of the file ("" for nothing, None where the judge does not tell)."""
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
                return {paths[0]: ("failed", "", None)}
            result = {}
            for path in paths:  # a crash or a hang on one file: read each alone
                result.update(self.read([path]))
            return result
        result = {}
        for path, line in zip(paths, lines):
            # After a tab, what the parser logged: "warned=<count> <the first record>".
            line, _, note = line.partition("\t")
            w = re.match(r"warned=(\d+) ?(.*)", note)
            said = None if not w else "" if w.group(1) == "0" else "%s records: %s" % w.groups()
            m = re.match(r"\s*pdfbox:\s+pages=(\d+) text=([0-9a-f]+) ?(.*)", line)
            # A text of white space only is no text, as for the other readers.
            result[path] = (("ok", "pages=%s text=%s | %s" % m.groups() if m.group(3).strip() else "", said) if m
                            else ("failed", "", said))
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
    show the check's text, is left out and named in `missing` with the reason, never dropped in silence. The looks
    likewise: poppler's in `missing`, qpdf's (judged where installed) in `unlooked`."""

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
        seen = pdfbox.read([check]).get(check, ("failed", "", None))
        why = pdfbox.why or self.misread(seen, os.path.relpath(pdfbox_source or PDFBOX_JUDGE))
        if why:
            self.missing.append(("pdfbox", why))
        else:
            self.pdfbox = pdfbox
        # The looks: each must lay out the check document as one page, and poppler's must draw it.
        self.looks, self.unlooked = [], []
        for name, tools, package, read, needed in LOOKS:
            absent = [tool for tool in tools if not shutil.which(tool)]
            if absent:
                why = "%s not found on PATH (Debian's %s)" % (", ".join(absent), package)
            else:
                status, text, _ = read(check)
                why = None if status == "ok" and text.split(" ")[0] == "pages=1" and "/none" not in text else \
                    "%s did not lay out the check document as one page (%s: %r)" % (name, status, text[:60])
            if why:
                (self.missing if needed else self.unlooked).append((name, why))
            else:
                self.looks.append((name, read))
        # Those that say whether they read a file quietly, for REFUSED-CLEAN: qpdf --check (not a reader that
        # judges texts, so never asked for by --every-reader), and PDFBox where its judge reports its parser's log.
        self.qpdf = shutil.which("qpdf")
        self.pdfbox_says = bool(self.pdfbox and seen[2] is not None)

    @staticmethod
    def misread(seen, what):
        status, text = seen[:2]
        if status != "ok" or CHECK_TEXT not in text:
            return "%s did not show the check document's text (%s: %r)" % (what, status, text[:60])
        return None

    def names(self):
        """The readers whose texts are judged."""
        return [name for name, _ in self.lines] + (["pdfbox"] if self.pdfbox else [])

    def judges(self):
        """Every judge: the texts' readers and the looks."""
        return self.names() + [name for name, _ in self.looks]

    def say(self):
        print("judged by: %s" % (", ".join(self.judges()) or "no reader"), flush=True)
        for name, why in self.missing + self.unlooked:
            print("%s: not judged: %s" % (name, why), flush=True)

    def quiet_names(self):
        return [name for name, _ in self.lines] + (["pdfbox"] if self.pdfbox_says else []) + (
            ["qpdf"] if self.qpdf else [])

    def quiet_line(self):
        """Who judges whether a file was read quietly (REFUSED-CLEAN), and who does not and why."""
        line = "quiet readings (REFUSED-CLEAN) judged by %s" % ", ".join(self.quiet_names())
        if not self.qpdf:
            line += "; not by qpdf: qpdf not found on PATH (Debian's qpdf)"
        if self.pdfbox and not self.pdfbox_says:
            line += "; not by pdfbox: its judge does not report its parser's log"
        return line

    def say_quiet(self):
        print(self.quiet_line(), flush=True)

    def summary(self):
        line = "judged by %s" % (", ".join(self.judges()) or "no reader")
        for name, why in self.missing + self.unlooked:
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


def judge_pairs(args, readers, cases, clean=False):
    """cases: [(input, output, visible)] → [verdict dict] (signing each, reading input and output). With `clean`,
    an input the host refused that every reader read quietly is REFUSED-CLEAN."""
    results = []
    for src, dst, visible in cases:
        rc, host_text = sign(args, src, dst, visible)
        results.append({"input": src, "output": dst, "visible": visible, "rc": rc, "host": host_text.strip()[-400:],
                        "written": os.path.exists(dst), "before": {}, "after": {}, "said": {}})
    for r in results:
        for name, read in readers.lines:
            status, text, r["said"][name] = read(r["input"])
            r["before"][name] = (status, text)
            if r["rc"] == 0:
                status, text, _ = read(r["output"])
                r["after"][name] = (status, without_mark(text) if r["visible"] else text)
        # The looks of a signed file alone: a refusal leaves nothing to compare.
        for name, read in readers.looks if r["rc"] == 0 else []:
            r["before"][name] = read(r["input"])[:2]
            r["after"][name] = read(r["output"])[:2]
    if readers.pdfbox:
        paths = [r["input"] for r in results] + [r["output"] for r in results if r["rc"] == 0]
        seen = readers.pdfbox.read(paths)
        for r in results:
            status, text, r["said"]["pdfbox"] = seen.get(r["input"], ("failed", "", None))
            r["before"]["pdfbox"] = (status, text)
            if r["rc"] == 0:
                r["after"]["pdfbox"] = seen.get(r["output"], ("failed", "", None))[:2]
    for r in results:
        verdict(r)
        if clean and r["verdict"] == "refused" and not refused_request(r) and quietly_read(readers, r):
            r["verdict"] = "REFUSED-CLEAN"
            with open(r["input"], "rb") as f:
                r["unaccounted"] = unaccounted(f.read())
    return results


LOOSE_HEADER_RE = re.compile(rb"(?<![0-9])(\d+)\s+(\d+)\s+obj(?![A-Za-z])")


def unaccounted(data):
    """What a scan finds that the tables do not account for: headers at a line's start that no row names
    ("object"), the same words anywhere else, in a comment, a name or a string ("loose object"), trailers outside
    every section, object streams no row names as a container, and numbers whose copy the latest row names is not
    their last. A REFUSED-CLEAN finding with none is a refusal of a file the tables account for whole, even to the
    loosest scan."""
    ed = Editor(data)
    rows = [(r[0], ed.base + r[2]) for sec in ed.sections for r in sec.rows if r[4] in (b"n", 1)]
    containers = {r[2] for sec in ed.sections for r in sec.rows if r[4] == 2}
    at_line = {h[0] for h in ed.headers}
    found = []
    for m in LOOSE_HEADER_RE.finditer(data):
        n, g = int(m.group(1)), int(m.group(2))
        if not any(n == number and abs(m.start() - at) <= 3 for number, at in rows):
            found.append("%s %d %d at %d" % ("object" if m.start() in at_line else "loose object", n, g, m.start()))
        elif n not in containers and re.match(rb"\s*<<[^>]{0,200}/ObjStm\b", data[m.end():m.end() + 220]):
            found.append("object stream %d no row names" % n)
    for m in re.finditer(rb"(?<![A-Za-z])trailer\s*<<", data):
        if not any(sec.kind == "classic" and sec.start <= m.start() < sec.end for sec in ed.sections):
            found.append("trailer at %d" % m.start())
    for n in sorted({h[2] for h in ed.headers}):
        row = ed.listed(n)
        if row is None or row[4] not in (b"n", 1, 2):
            continue
        # A compressed object's copy stands where its object stream does.
        container = ed.listed_header(row[2]) if row[4] == 2 else None
        at = container[0] if container else ed.base + row[2] if row[4] != 2 else None
        if at is None:
            continue
        later = [m.start() for m in LOOSE_HEADER_RE.finditer(data) if int(m.group(1)) == n and m.start() > at + 3]
        if later:
            found.append("object %d listed at %d, a later copy at %d" % (n, at, later[-1]))
    return found


# Refusals of what the oracle asked, not of the file: the visible signature's rectangle on a page too small for it.
REQUEST_REFUSALS = ("Signature rectangle out of bounds",)


def refused_request(r):
    return r["visible"] and any(said in r["host"] for said in REQUEST_REFUSALS)


def quietly_read(readers, r):
    """Every reader read the input and said nothing of it: poppler and mupdf nothing on standard error, PDFBox's
    parser logged no warning and mended nothing (where its judge tells), qpdf --check exited 0 without a warning
    (where qpdf is installed; run only here, once per such input)."""
    for name in readers.names():
        if r["before"][name][0] != "ok":
            return False
        if r["said"].get(name) != "" and (name != "pdfbox" or readers.pdfbox_says):
            return False
    if readers.qpdf:
        quiet, r["said"]["qpdf"] = check_qpdf(r["input"])
        return quiet
    return True


# Words a page paints through a tiling pattern are drawn by every reader but shown in mupdf's text alone:
# poppler's Gfx::doPatternFill returns at once for an output device that needs no drawing but text, as
# pdftotext's TextOutputDev says of itself (its comment: patterns "almost certainly don't contain any text"),
# while pdftoppm paints the cell; PDFBox's text stripper registers no path-painting operator, so a pattern fill
# never runs in it. Their texts lacking exactly those words split no readers.
PATTERN_TEXT_BLIND = ("poppler", "pdfbox")
TILING_RE = re.compile(rb"/PatternType\s*1(?![0-9.])")
LITERAL_RE = re.compile(rb"\(((?:[^()\\]|\\.)*)\)")


def pattern_words(data):
    """The words of the literal strings in the cells of the file's tiling patterns: plain stream objects with a
    direct /Length, their data as written or Flate-inflated. A cell the oracle cannot read gives no words."""
    words = set()
    for h in HEADER_RE.finditer(data):
        at = h.end()
        while data[at:at + 1] in (b" ", b"\t", b"\r", b"\n", b"\f"):
            at += 1
        end = find_dict_end(data, at) if data.startswith(b"<<", at) else -1
        if end <= 0 or not TILING_RE.search(data, at, end):
            continue
        s = re.compile(rb"\s*stream\r?\n").match(data, end)
        length = re.search(rb"/Length\s+(\d+)(?!\s+\d+\s+R)", data[at:end])
        if not s or not length:
            continue
        cell = data[s.end():s.end() + int(length.group(1))]
        if b"/Filter" in data[at:end]:
            try:
                cell = zlib.decompress(cell)
            except zlib.error:
                continue
        for m in LITERAL_RE.finditer(cell):
            words.update(m.group(1).decode("latin-1").split())
    return words


def text_key(text):
    """What readers' texts are compared by: PDFBox's line holds only the start of its text, and readers space
    words differently."""
    return "".join(text.split(" | ", 1)[-1].split())[:40]


def pattern_blind(r):
    """{reader: why} of the readers whose text of the input is mupdf's less the words of tiling pattern cells, where
    mupdf shows every word of those cells."""
    status, text = r["before"].get("mupdf", ("failed", ""))
    if status != "ok":
        return {}
    try:
        with open(r["input"], "rb") as f:
            words = pattern_words(f.read())
    except OSError:
        return {}
    # A cell mupdf shows only in part (its data ended early to mupdf) is no artefact of text extraction: the
    # readers may draw different words there.
    if not words or not words <= set(text.split(" ")):
        return {}
    rest = text_key(" ".join(w for w in text.split(" ") if w not in words))
    return {name: "its text leaves out tiling pattern cells" for name in PATTERN_TEXT_BLIND
            if r["before"].get(name, ("", ""))[0] == "ok" and text_key(r["before"][name][1]) == rest != text_key(text)}


def verdict(r):
    before, after = r["before"], r["after"]
    r["excused"] = pattern_blind(r)
    shown, unread = set(), False
    for name, (status, text) in before.items():
        if name in LOOK_NAMES or name in r["excused"]:
            continue
        if status == "ok":
            shown.add(text_key(text))
        else:
            unread = True
    # One reader that cannot open what another shows splits them as surely as two texts do (a page only one
    # reader's table reaches).
    split = len(shown) > 1 or (unread and any(shown))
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

    def change(name):
        """What the reader showed and shows; of a look, its first part that differs (the page count, or a page's
        size, rotation or drawing)."""
        before, after = r["before"][name], r["after"].get(name, ("failed", ""))
        if name in LOOK_NAMES and before[0] == after[0] == "ok":
            a, b = before[1].split(" "), after[1].split(" ")
            for x, y in zip(a + [""] * (len(b) - len(a)), b + [""] * (len(a) - len(b))):
                if x != y:
                    return "%s: %s -> %s" % (name, x or "-", y or "-")
        return "%s: %s -> %s" % (name, shown(*before), shown(*after))

    if r["changed"]:
        line += " " + ", ".join(change(n) for n in r["changed"])
    if r["repaired"]:
        line += "; repair: " + " ".join(r["repaired"])
    if r.get("unaccounted"):
        line += "; unaccounted: " + ", ".join(r["unaccounted"][:3]) + (" ..." if len(r["unaccounted"]) > 3 else "")
    if r["split"]:
        line += "; split: " + " ".join("%s=%r" % (n, t[:30]) if s == "ok" else "%s=%s" % (n, s)
                                       for n, (s, t) in sorted(r["before"].items()) if n not in LOOK_NAMES)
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


def anticipate(args, data, workdir):
    """`data` with the placeholder /L written as the length the host's signed output of it has: signed once with
    its own length in place (same width, so the output's length does not change with the value), then set."""
    at = data.find(LIN_ANTICIPATED)
    trial = data[:at] + b"/L %010d" % len(data) + data[at + len(LIN_ANTICIPATED):]
    src, dst = os.path.join(workdir, "anticipate-in.pdf"), os.path.join(workdir, "anticipate-out.pdf")
    with open(src, "wb") as f:
        f.write(trial)
    rc, _ = sign(args, src, dst, False)
    length = os.path.getsize(dst) if rc == 0 and os.path.exists(dst) else None
    for path in (src, dst):
        if os.path.exists(path):
            os.remove(path)
    if length is None:
        return trial, "anticipated-unknown"
    return data[:at] + b"/L %010d" % length + data[at + len(LIN_ANTICIPATED):], "anticipated-%d" % length


def command_run(args):
    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "pairs"), exist_ok=True)
    readers = Readers(args.pdfbox_java, out)
    readers.say()
    refused = readers.refuse(args)
    if refused:
        return refused
    readers.say_quiet()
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
                mutated, what = mutate(data, r, others, args.only)
            except Exception as e:  # a mutation that trips on an odd seed: the seed as it is, noted
                mutated, what = data, ["mutator-error-" + type(e).__name__]
            case = os.path.join(out, "pairs", "%06d" % i)
            os.makedirs(case, exist_ok=True)
            if LIN_ANTICIPATED in mutated:
                mutated, anticipated = anticipate(args, mutated, case)
                what = what + [anticipated]
            with open(os.path.join(case, "in.pdf"), "wb") as f:
                f.write(mutated)
            with open(os.path.join(case, "mutation.txt"), "w") as f:
                f.write("%s\n%s\n" % (name, " ".join(what)))
            cases.append((os.path.join(case, "in.pdf"), os.path.join(case, "out.pdf"), r.random() < 0.25, name, what))
        results = judge_pairs(args, readers, [c[:3] for c in cases], clean=True)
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
    print("%d REFUSED-CLEAN (%d of files the tables account for whole); %s; %s"
          % (counts.get("REFUSED-CLEAN", 0), counts.get("REFUSED-CLEAN-whole", 0), readers.quiet_line(),
             readers.summary()))
    return 0


def keep(out, r, log, counts):
    kind = r["verdict"]
    if kind == "kept" and r["split"]:
        kind = "split-signed"
    counts[kind] = counts.get(kind, 0) + 1
    if kind == "REFUSED-CLEAN" and not r.get("unaccounted"):
        # Of a file the tables account for whole: no part of it outside them even to the loosest scan.
        counts["REFUSED-CLEAN-whole"] = counts.get("REFUSED-CLEAN-whole", 0) + 1
    case = os.path.dirname(r["input"])
    with open(os.path.join(case, "verdict.json"), "w") as f:
        json.dump(r, f, indent=1)
    log.write("%s\t%s\t%s\t%s\t%s\n" % (os.path.basename(case), kind, os.path.basename(r["seed"]),
                                        " ".join(r["mutation"]), describe(r)))
    log.flush()
    if kind in ("CHANGED", "WROTE", "split-signed", "REFUSED-CLEAN"):
        target = os.path.join(out, "findings", kind, os.path.basename(case))
        shutil.copytree(case, target, dirs_exist_ok=True)
        for when in ("before", "after"):
            for name, (status, text) in r[when].items():
                with open(os.path.join(target, "%s.%s.txt" % (name, when)), "w") as f:
                    f.write("%s\n%s\n" % (status, text))
        if kind == "REFUSED-CLEAN":
            for name, said in r["said"].items():
                with open(os.path.join(target, "%s.stderr.txt" % name), "w") as f:
                    f.write("" if said is None else said + "\n")
            with open(os.path.join(target, "host.txt"), "w") as f:
                f.write("exit status %d\n%s\n" % (r["rc"], r["host"]))
            with open(os.path.join(target, "unaccounted.txt"), "w") as f:
                f.write("".join(part + "\n" for part in r.get("unaccounted", [])))
        print("%s %s %s: %s" % (kind, os.path.basename(case), " ".join(r["mutation"]), describe(r)), flush=True)


def command_make(args):
    os.makedirs(args.out, exist_ok=True)
    seeds = seed_files(args.seeds)
    others = [d for _, d in seeds]
    for i in range(args.count):
        r = random.Random("%d-%d" % (args.seed, i))
        name, data = r.choice(seeds)
        try:
            mutated, what = mutate(data, r, others, args.only)
        except Exception as e:
            mutated, what = data, ["mutator-error-" + type(e).__name__]
        # No signer here: the length a signature's output would have is not known, the document's own is written.
        at = mutated.find(LIN_ANTICIPATED)
        if at >= 0:
            mutated = mutated[:at] + b"/L %010d" % len(mutated) + mutated[at + len(LIN_ANTICIPATED):]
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
        if args.refused_clean:
            readers.say_quiet()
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
            results = judge_pairs(args, readers, cases, clean=args.refused_clean)
            for r in results:
                if r["output"] and os.path.exists(r["output"]) and not args.keep:
                    os.remove(r["output"])
            return results

        failed, clean = 0, 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for results in pool.map(one, enumerate(chunks)):
                for r in results:
                    if r["verdict"] in ("CHANGED", "WROTE"):
                        failed += 1
                    clean += r["verdict"] == "REFUSED-CLEAN"
                    print("%s: %s" % (os.path.basename(r["input"]), describe(r)), flush=True)
        if args.refused_clean:
            print("%d of %d documents CHANGED or written on refusal, %d refused though read quietly; %s"
                  % (failed, len(files), clean, readers.summary()))
            return 1 if failed or clean else 0
        print("%d of %d documents CHANGED or written on refusal; %s" % (failed, len(files), readers.summary()))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def shard(text):
    m = re.fullmatch(r"(\d+)/(\d+)", text)
    if not m or int(m.group(1)) >= int(m.group(2)):
        raise argparse.ArgumentTypeError("K/N with 0 <= K < N, not %r" % text)
    return int(m.group(1)), int(m.group(2))


def families(text):
    names = [n for n in text.split(",") if n]
    unknown = [n for n in names if n not in PATH_FAMILIES]
    if unknown or not names:
        raise argparse.ArgumentTypeError("path families are %s, not %r" % (", ".join(sorted(PATH_FAMILIES)), text))
    return names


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
    r.add_argument("--only", type=families, help="draw only from these path families (comma-separated: %s)"
                   % ",".join(sorted(PATH_FAMILIES)))
    r.add_argument("seeds", nargs="*", help="seed files or directories (default fuzz/corpus)")
    m = sub.add_parser("make", help="write mutated documents")
    m.add_argument("--out", required=True)
    m.add_argument("--count", type=int, default=100)
    m.add_argument("--seed", type=int, default=1)
    m.add_argument("--only", type=families, help="draw only from these path families")
    m.add_argument("seeds", nargs="+")
    s = sub.add_parser("sweep", help="write the sweep table's documents")
    s.add_argument("--out", required=True)
    s.add_argument("--trigger", action="append", choices=sorted(TRIGGERS))
    s.add_argument("root", help="fixture root (holding pdf-shapes/ and pdf-repair/)")
    j = sub.add_parser("judge", help="sign and judge files")
    signer(j)
    j.add_argument("--visible", action="store_true")
    j.add_argument("--keep", action="store_true")
    j.add_argument("--refused-clean", action="store_true",
                   help="a refusal of a file every reader read quietly (qpdf --check too) is a finding")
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
