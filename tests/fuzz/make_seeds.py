#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets (run once; the output is
kept under tests/fuzz/corpus)."""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'hostile'))
import make_corpus as mc  # noqa: E402

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')


def put(target, name, data):
    os.makedirs(os.path.join(root, target), exist_ok=True)
    with open(os.path.join(root, target, name), 'wb') as f:
        f.write(data.encode() if isinstance(data, str) else data)


def zip_bytes(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


put('engine', 'mixed', '\x00\x00\x33\x05mail ab@example.com 电话13800138000 ip 10.0.0.1\n'
    'password = "hunter22" AKIA1234567890ABCDEF eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.abcdefghijkl\n'
    '-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END EC PRIVATE KEY-----\nsk_live_abcdefghijklmnopqrstuvwx\n')
put('engine', 'placeholders', '\x00\x03\x22\x0a+86 138 0013 8000\nK\u212a@ex.co id 110105199001011234\n')
put('decode', 'cp1252', b'caf\xe9 \x80 \x9f')
put('decode', 'latin1', b'\x81\x8d\xff\xfe')
put('decode', 'utf8bom', '\ufeffhello 中文\r\n')
put('config', 'rules', '{"rules": {"enable_ip": false}, "xlsx": {"column_rules": null}, "max_file_mb": 20.5}')
put('config', 'bad', '{"xlsx": []}')
put('json_roundtrip', 'mixed', '{"a": [1, 2.5, -0.0, 1e300, "x\\u0001\\"/"], "b": {"c": null, "d": true}}')
body = mc.document('<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">mail ab@example.com</w:t>'
                   '<w:tab/><w:t>13800138000</w:t></w:r></w:p>'
                   '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>10.0.0.1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>')
put('docx', 'small.docx', zip_bytes([('[Content_Types].xml', mc.CT_DOCX), ('_rels/.rels', mc.RELS_DOCX),
                                     ('word/document.xml', body)]))
sheet = mc.sheet('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>邮箱</t></is></c></row>'
                 '<row r="2"><c r="A2"><v>13800138000</v></c><c r="B2" t="inlineStr"><is><t>a@b.co</t></is></c>'
                 '<c r="C2"><f>SUM(1,2)</f><v>3</v></c><c r="D2" t="b"><v>1</v></c></row>')
shared = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
          'count="1" uniqueCount="1"><si><r><t>电</t></r><r><t>话</t></r></si></sst>')
put('xlsx', 'small.xlsx', zip_bytes([('[Content_Types].xml', mc.CT_XLSX), ('_rels/.rels', mc.RELS_XLSX),
                                     ('xl/workbook.xml', mc.WORKBOOK), ('xl/_rels/workbook.xml.rels', mc.WORKBOOK_RELS.replace(
                                         '</Relationships>',
                                         '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')),
                                     ('xl/worksheets/sheet1.xml', sheet), ('xl/sharedStrings.xml', shared)]))
content = b'BT /F1 12 Tf 72 700 Td (mail ab@example.com 13800138000) Tj ET'
put('pdf', 'small.pdf', mc.pdf([b'<< /Type /Catalog /Pages 2 0 R >>',
                                b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
                                b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R '
                                b'/Resources << /Font << /F1 5 0 R >> >> >>',
                                b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
                                b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']))


def fixed_zip(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data, compress_type=method)
    return buf.getvalue()


put('zip_package', 'methods.zip', fixed_zip([('[Content_Types].xml', mc.CT_DOCX, zipfile.ZIP_DEFLATED),
                                             ('media/image1.png', b'\x89PNG raw', zipfile.ZIP_STORED),
                                             ('word/document.xml', body, zipfile.ZIP_BZIP2),
                                             ('word/empty.xml', b'', zipfile.ZIP_DEFLATED)]))


def u64(v):
    return v.to_bytes(8, 'little')


def text(s):
    b = s.encode()
    return u64(len(b)) + b


finding = (text('email') + text('EMAIL') + text('ab@***.com') + bytes.fromhex('000000000000f03f') +
           b'\x01' + u64(3) + b'\x00' + b'\x01' + text('Sheet1!B2') + b'\x00')
put('result_wire', 'one_finding', b'VWRESULT1' + u64(1) + finding + text('') + b'\x01' + text('copy bytes') +
    u64(1) + text('残留：note') + b'\x01' + u64(0))
put('result_wire', 'error_only', b'VWRESULT1' + u64(0) + text('PDF 打开失败') + b'\x00' + u64(0) + b'\x00')
put('run_records', 'results.json', '{"meta":{"tool_name":"Veilwright","version":"1.4.0"},'
    '"results":[{"relpath":"a.txt","redacted_relpath":"redacted/a.txt","redacted_pdf_relpath":null}]}')
put('run_records', 'audit.log', '{"tool":"Veilwright","ts":"2026-01-01T00:00:00Z","files":1}\n{"tool":"veil')
