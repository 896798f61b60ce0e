#!/usr/bin/env python3
"""Writes a folder of hostile inputs: zip bombs, entity tricks, dangerous
entry names, huge or degenerate documents, backtracking traps for the
detectors, broken PDFs, odd file names and a folder-link loop.

Usage: make_corpus.py FOLDER
Prints nothing; every file is generated, nothing is downloaded."""
import os
import sys
import warnings
import zipfile
import zlib

CT_DOCX = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
           '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
           '<Default Extension="xml" ContentType="application/xml"/>'
           '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
           '</Types>')
RELS_DOCX = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
             '</Relationships>')
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def document(body, prolog=''):
    return ('<?xml version="1.0" encoding="UTF-8"?>' + prolog +
            '<w:document ' + W + '><w:body>' + body + '</w:body></w:document>')


CT_XLSX = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
           '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
           '<Default Extension="xml" ContentType="application/xml"/>'
           '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
           '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
           '</Types>')
RELS_XLSX = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
             '</Relationships>')
WORKBOOK = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = ('<?xml version="1.0" encoding="UTF-8"?>'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                 '</Relationships>')


def sheet(rows_xml, prolog=''):
    return ('<?xml version="1.0" encoding="UTF-8"?>' + prolog +
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            '<sheetData>' + rows_xml + '</sheetData></worksheet>')


def write_zip(path, entries):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            if isinstance(data, str):
                data = data.encode('utf-8')
            z.writestr(zipfile.ZipInfo(name), data, compress_type=zipfile.ZIP_DEFLATED)


def docx(path, body_xml, extra=()):
    write_zip(path, [('[Content_Types].xml', CT_DOCX), ('_rels/.rels', RELS_DOCX),
                     ('word/document.xml', body_xml)] + list(extra))


def xlsx(path, sheet_xml, extra=()):
    write_zip(path, [('[Content_Types].xml', CT_XLSX), ('_rels/.rels', RELS_XLSX),
                     ('xl/workbook.xml', WORKBOOK), ('xl/_rels/workbook.xml.rels', WORKBOOK_RELS),
                     ('xl/worksheets/sheet1.xml', sheet_xml)] + list(extra))


def deflate_block(data):
    """A byte-aligned, non-final deflate block sequence that refers to no
    earlier data, so that copies of it can be concatenated."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush(zlib.Z_FULL_FLUSH)


def bomb_entry(path, name, inflated_mb, head, tail, wrap):
    """A zip whose entry `name` inflates to about `inflated_mb` MiB of blanks
    inside a valid XML shell, while its header claims 1 KB."""
    blank = b' ' * (1 << 20)
    blank_block = deflate_block(blank)
    data = deflate_block(head.encode()) + blank_block * inflated_mb + deflate_block(tail.encode()) + b'\x03\x00'
    crc = zlib.crc32(head.encode())
    for _ in range(inflated_mb):
        crc = zlib.crc32(blank, crc)
    crc = zlib.crc32(tail.encode(), crc)
    size = len(head.encode()) + inflated_mb * len(blank) + len(tail.encode())
    # Build the archive by hand so the declared sizes can lie (claim 1 KB).
    entries = wrap(name)
    with open(path, 'wb') as f:
        offsets = []
        for ename, payload, method, ecrc, usize in entries(data, crc, size):
            offsets.append(f.tell())
            nb = ename.encode()
            f.write(b'PK\x03\x04' + (20).to_bytes(2, 'little') + (0).to_bytes(2, 'little') +
                    method.to_bytes(2, 'little') + b'\0\0\0\0' + ecrc.to_bytes(4, 'little') +
                    len(payload).to_bytes(4, 'little') + min(usize, 1024).to_bytes(4, 'little') +
                    len(nb).to_bytes(2, 'little') + b'\0\0' + nb + payload)
        cd_start = f.tell()
        for (ename, payload, method, ecrc, usize), off in zip(entries(data, crc, size), offsets):
            nb = ename.encode()
            f.write(b'PK\x01\x02' + (20).to_bytes(2, 'little') + (20).to_bytes(2, 'little') +
                    (0).to_bytes(2, 'little') + method.to_bytes(2, 'little') + b'\0\0\0\0' +
                    ecrc.to_bytes(4, 'little') + len(payload).to_bytes(4, 'little') +
                    min(usize, 1024).to_bytes(4, 'little') + len(nb).to_bytes(2, 'little') +
                    b'\0\0' + b'\0\0' + b'\0\0' + b'\0\0' + b'\0\0\0\0' + off.to_bytes(4, 'little') + nb)
        cd_end = f.tell()
        n = len(offsets)
        f.write(b'PK\x05\x06' + b'\0\0\0\0' + n.to_bytes(2, 'little') + n.to_bytes(2, 'little') +
                (cd_end - cd_start).to_bytes(4, 'little') + cd_start.to_bytes(4, 'little') + b'\0\0')


def stored(name, text):
    b = text.encode()
    return (name, b, 0, zlib.crc32(b), len(b))


def make_bombs(root):
    def docx_wrap(name):
        return lambda data, crc, size: [stored('[Content_Types].xml', CT_DOCX),
                                        stored('_rels/.rels', RELS_DOCX),
                                        (name, data, 8, crc, size)]

    def xlsx_wrap(name):
        return lambda data, crc, size: [stored('[Content_Types].xml', CT_XLSX),
                                        stored('_rels/.rels', RELS_XLSX),
                                        stored('xl/workbook.xml', WORKBOOK),
                                        stored('xl/_rels/workbook.xml.rels', WORKBOOK_RELS),
                                        (name, data, 8, crc, size)]
    bomb_entry(os.path.join(root, 'bomb.docx'), 'word/document.xml', 1400,
               '<?xml version="1.0"?><w:document ' + W + '><w:body><w:p><w:r><w:t>',
               '</w:t></w:r></w:p></w:body></w:document>', docx_wrap)
    bomb_entry(os.path.join(root, 'bomb.xlsx'), 'xl/worksheets/sheet1.xml', 1400,
               '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>',
               '</t></is></c></row></sheetData></worksheet>', xlsx_wrap)
    # Nested: the inner archive is just another entry; it must not be opened.
    inner = os.path.join(root, 'inner.tmp')
    docx(inner, document('<w:p><w:r><w:t>inner</w:t></w:r></w:p>'))
    with open(inner, 'rb') as f:
        inner_bytes = f.read()
    os.remove(inner)
    docx(os.path.join(root, 'nested.docx'), document('<w:p><w:r><w:t>outer</w:t></w:r></w:p>'),
         [('word/embeddings/inner.docx', inner_bytes * 50)])


def make_entity_tricks(root):
    laughs = '<!DOCTYPE w:document [<!ENTITY lol "lol">' + ''.join(
        '<!ENTITY lol%d "%s">' % (i, ('&lol%d;' % (i - 1) if i > 1 else '&lol;') * 10) for i in range(1, 10)) + ']>'
    docx(os.path.join(root, 'laughs.docx'), document('<w:p><w:r><w:t>&lol9;</w:t></w:r></w:p>', laughs))
    xxe = '<!DOCTYPE w:document [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>'
    docx(os.path.join(root, 'xxe.docx'), document('<w:p><w:r><w:t>&xxe;</w:t></w:r></w:p>', xxe))
    xlsx(os.path.join(root, 'laughs.xlsx'),
         sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>&lol9;</t></is></c></row>',
               laughs.replace('w:document', 'worksheet')))


def make_bad_names(root):
    body = document('<w:p><w:r><w:t>a@example.com</w:t></w:r></w:p>')
    docx(os.path.join(root, 'traversal.docx'), body,
         [('../../escaped.txt', 'x'), ('/tmp/veilwright-abs.txt', 'x'), ('C:\\x.txt', 'x')])
    with zipfile.ZipFile(os.path.join(root, 'duplicates.docx'), 'w') as z:
        for name, data in [('[Content_Types].xml', CT_DOCX), ('_rels/.rels', RELS_DOCX),
                           ('word/document.xml', body), ('word/document.xml', body)]:
            z.writestr(name, data)
    xlsx(os.path.join(root, 'traversal.xlsx'),
         sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>b@example.com</t></is></c></row>'),
         [('../../escaped2.txt', 'x')])


def make_degenerate(root):
    docx(os.path.join(root, 'million_runs.docx'), document('<w:p>' + '<w:r/>' * 1000000 + '</w:p>'))
    cells = ''.join('<c r="A%d"/>' % i for i in range(1, 1000001))
    xlsx(os.path.join(root, 'million_cells.xlsx'), sheet('<row r="1">' + '<c/>' * 10 + '</row>' + cells[:0] +
                                                         ''.join('<row r="%d"><c r="A%d"/></row>' % (i, i) for i in range(2, 1000002))))
    xlsx(os.path.join(root, 'far_cell.xlsx'),
         sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>'
               '<row r="1048576"><c r="XFD1048576" t="inlineStr"><is><t>y</t></is></c></row>'))
    xlsx(os.path.join(root, 'bad_ref.xlsx'),
         sheet('<row r="1"><c r="??" t="s"><v>99999</v></c></row>'))
    docx(os.path.join(root, 'truncated_xml.docx'), document('<w:p><w:r><w:t>x')[:-10])
    with open(os.path.join(root, 'not_a_zip.docx'), 'wb') as f:
        f.write(b'PK\x03\x04 this is not really a zip' * 10)
    with open(os.path.join(root, 'not_a_zip.xlsx'), 'wb') as f:
        f.write(os.urandom(4096))


def make_text_traps(root):
    with open(os.path.join(root, 'single_line_19mb.txt'), 'w') as f:
        unit = 'lorem ipsum 数据 '
        f.write(unit * (19 * 1024 * 1024 // len(unit.encode())))
    traps = {
        'digits_1mb.txt': '7' * (1 << 20),
        'at_1mb.txt': 'a@' * (1 << 19),
        'dots_at_1mb.txt': 'a.a.a.@' * ((1 << 20) // 7),
        'eyj_1mb.txt': 'eyJ-' * (1 << 18),
        'password_1mb.txt': 'password=' * ((1 << 20) // 9),
        'begin_1mb.txt': '-----BEGIN PRIVATE KEY-----\n' * ((1 << 20) // 28),
        'begin_no_end.txt': '-----BEGIN' * ((1 << 20) // 10),
        'ip_dots.txt': '1.' * (1 << 19),
        'phone_groups.txt': '+86 (010) 1234-' * ((1 << 20) // 15),
    }
    for name, text in traps.items():
        with open(os.path.join(root, name), 'w') as f:
            f.write(text)


def pdf(objects, trailer_root=1):
    out = b'%PDF-1.4\n'
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for off in offsets:
        out += b'%010d 00000 n \n' % off
    out += b'trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, trailer_root, xref)
    return out


def make_pdfs(root):
    # Pages whose kid is the page tree itself.
    loop = pdf([b'<< /Type /Catalog /Pages 2 0 R >>',
                b'<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>',
                b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>'])
    with open(os.path.join(root, 'self_reference.pdf'), 'wb') as f:
        f.write(loop)
    garbage = pdf([b'<< /Type /Catalog /Pages 2 0 R >>',
                   b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
                   b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
                   b'<< /Length 40 >>\nstream\n\x00\xff BT Tj Tj ET q Q Q Q (((( [[[[ \nendstream'])
    with open(os.path.join(root, 'garbage_content.pdf'), 'wb') as f:
        f.write(garbage)
    with open(os.path.join(root, 'truncated.pdf'), 'wb') as f:
        f.write(garbage[:len(garbage) // 2])
    with open(os.path.join(root, 'not_a.pdf'), 'wb') as f:
        f.write(b'hello, I am plain text')


def make_odd_names(root):
    for name in ['new\nline.txt', 'quote"s\'.txt', 'amp&<tag>.txt', b'bad\xff\xfe.txt']:
        path = os.path.join(root.encode() if isinstance(name, bytes) else root, name)
        with open(path, 'wb') as f:
            f.write(b'mail c@example.com\n')
    loop = os.path.join(root, 'loop')
    os.makedirs(loop, exist_ok=True)
    os.symlink('..', os.path.join(loop, 'up'))
    os.symlink('loop', os.path.join(root, 'loop_again'))


def main():
    warnings.simplefilter('ignore')
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    make_bombs(root)
    make_entity_tricks(root)
    make_bad_names(root)
    make_degenerate(root)
    make_text_traps(root)
    make_pdfs(root)
    make_odd_names(root)


if __name__ == '__main__':
    main()
