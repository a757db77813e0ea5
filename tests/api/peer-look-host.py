#!/usr/bin/env python3
"""A stand-in for the example host, for the peer oracle's own test: `sign --in A --out B` writes A with the change
PEER_LOOK_CHANGE names, in bytes of the same length so that the cross-reference data stay right:
  move   page 2's text drawn 60 points lower: every reader's text is the same, only the page's look differs
  none   A as it is
  refuse-rectangle
         nothing written: refused as the host refuses a visible signature whose rectangle the page cannot hold
"""
import os
import sys

args = sys.argv[1:]
data = open(args[args.index("--in") + 1], "rb").read()
if os.environ.get("PEER_LOOK_CHANGE") == "refuse-rectangle":
    print("[ERROR] PDFSigAppVisible: Error 3 | Additional information: Signature rectangle out of bounds")
    print("signing failed (0x87860003): A value given for the document is invalid or out of range.")
    sys.exit(1)
if os.environ.get("PEER_LOOK_CHANGE") == "move":
    moved = data.replace(b"72 760 Td (Page 2", b"72 700 Td (Page 2", 1)
    if moved == data:
        sys.exit("peer-look-host: no page 2 text to move")
    data = moved
with open(args[args.index("--out") + 1], "wb") as f:
    f.write(data)
