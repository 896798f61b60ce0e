#!/usr/bin/env python3
"""Writes COUNT text PDFs of PAGES pages each into FOLDER: 40 lines of plain
words per page with an e-mail address and a phone number on some lines, in
the standard Helvetica font, so that every page has a text layer to read.
Usage: make_text_pdfs.py FOLDER COUNT PAGES"""
import os
import sys


def page_stream(doc, page):
    lines = []
    for line in range(40):
        words = f"document {doc} page {page} line {line} ordinary words for the reader"
        if line % 7 == 0:
            words += f" mail user{doc}x{page}@example.com"
        if line % 11 == 0:
            words += f" tel 1381234{1000 + (doc * 37 + page + line) % 9000:04d}"
        lines.append(f"BT /F1 9 Tf 40 {800 - line * 19} Td ({words}) Tj ET")
    return "\n".join(lines).encode("ascii")


def write_pdf(path, doc, pages):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for p in range(pages):
        stream = page_stream(doc, p)
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        content = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content)
        kids.append(len(objects))
    objects[1] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) +
                  b"] /Count %d >>" % pages)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    folder, count, pages = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    for d in range(count):
        write_pdf(os.path.join(folder, f"doc{d:02d}.pdf"), d, pages)


if __name__ == "__main__":
    main()
