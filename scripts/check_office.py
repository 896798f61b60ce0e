#!/usr/bin/env python3
"""Builds small Word documents and workbooks with planted items, runs
veilwright-cli over them in the default and the deep mode, and checks the
copies the way a person would: every copy must convert in LibreOffice
(headless) wherever its original does, and in deep mode no planted item may
remain in any entry of a copy. Standard library only.

Usage: scripts/check_office.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

ITEMS = {
    "body": "body.person@example.com",
    "header": "header.person@example.com",
    "footnote": "foot.person@example.com",
    "comment": "comment.person@example.com",
    "math": "math.person@example.com",
    "docvar": "docvar.person@example.com",
    "core": "author.person@example.com",
    "cell": "cell.person@example.com",
    "cellcomment": "note.person@example.com",
    "sheetheader": "sheethead.person@example.com",
}

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" ' \
    'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
CORE = ('<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
        'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>{}</dc:creator>'
        '</cp:coreProperties>')


def para(text):
    return f"<w:p><w:r><w:t>{text}</w:t></w:r></w:p>"


def write_docx(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", f'<Types xmlns="{CT}">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                   '<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>'
                   '<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>'
                   '<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>'
                   '<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>'
                   '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="word/document.xml"/>'
                   '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
                   '</Relationships>')
        z.writestr("word/_rels/document.xml.rels", f'<Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rH" Type="{REL}/header" Target="header1.xml"/>'
                   f'<Relationship Id="rF" Type="{REL}/footnotes" Target="footnotes.xml"/>'
                   f'<Relationship Id="rC" Type="{REL}/comments" Target="comments.xml"/>'
                   f'<Relationship Id="rS" Type="{REL}/settings" Target="settings.xml"/>'
                   '</Relationships>')
        z.writestr("word/document.xml", f"<w:document {W}><w:body>"
                   + para("Contact " + ITEMS["body"] + " today")
                   + '<w:p><w:r><w:t xml:space="preserve">Note </w:t></w:r>'
                   '<w:r><w:footnoteReference w:id="1"/></w:r>'
                   '<w:commentRangeStart w:id="0"/><w:r><w:t>commented</w:t></w:r>'
                   '<w:commentRangeEnd w:id="0"/><w:r><w:commentReference w:id="0"/></w:r></w:p>'
                   f'<w:p><m:oMath><m:r><m:t>{ITEMS["math"]}</m:t></m:r></m:oMath></w:p>'
                   '<w:sectPr><w:headerReference w:type="default" r:id="rH"/></w:sectPr>'
                   "</w:body></w:document>")
        z.writestr("word/header1.xml", f"<w:hdr {W}>" + para(ITEMS["header"]) + "</w:hdr>")
        z.writestr("word/footnotes.xml", f"<w:footnotes {W}>"
                   '<w:footnote w:id="1">' + para(ITEMS["footnote"]) + "</w:footnote></w:footnotes>")
        z.writestr("word/comments.xml", f"<w:comments {W}>"
                   '<w:comment w:id="0" w:author="Reviewer" w:initials="R">'
                   + para(ITEMS["comment"]) + "</w:comment></w:comments>")
        z.writestr("word/settings.xml", f"<w:settings {W}><w:docVars>"
                   f'<w:docVar w:name="contact" w:val="{ITEMS["docvar"]}"/></w:docVars></w:settings>')
        z.writestr("docProps/core.xml", CORE.format(ITEMS["core"]))


def write_xlsx(path):
    S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", f'<Types xmlns="{CT}">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>'
                   '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/>'
                   '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
                   '</Relationships>')
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{S}" xmlns:r="{REL}"><sheets>'
                   '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", f'<Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/comments" Target="../comments1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{S}"><sheetData>'
                   f'<row r="1"><c r="A1" t="inlineStr"><is><t>{ITEMS["cell"]}</t></is></c>'
                   '<c r="B1"><v>19444.444444444445</v></c><c r="C1"><f>B1*2</f><v>38888.88888888889</v></c></row>'
                   f'</sheetData><headerFooter><oddHeader>{ITEMS["sheetheader"]}</oddHeader></headerFooter>'
                   '</worksheet>')
        z.writestr("xl/comments1.xml", f'<comments xmlns="{S}"><authors><author>Reviewer</author></authors>'
                   f'<commentList><comment ref="A1" authorId="0"><text><t>{ITEMS["cellcomment"]}</t></text>'
                   '</comment></commentList></comments>')
        z.writestr("docProps/core.xml", CORE.format(ITEMS["core"]))


def converts(path, outdir):
    """True when LibreOffice converts the file to PDF headless (into a
    folder of its own, since an original and its copy share a name)."""
    target = tempfile.mkdtemp(dir=outdir)
    r = subprocess.run(["soffice", "--headless", "--norestore", "--convert-to", "pdf",
                        "--outdir", target, path], capture_output=True, timeout=180)
    return r.returncode == 0 and len(os.listdir(target)) == 1


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    cli = os.path.join(build, "veilwright-cli")
    work = tempfile.mkdtemp(prefix="vw-office-")
    failures = []
    try:
        src = os.path.join(work, "in")
        os.makedirs(src)
        write_docx(os.path.join(src, "planted.docx"))
        write_xlsx(os.path.join(src, "planted.xlsx"))
        deep_supported = "--deep" in subprocess.run([cli, "--help"], capture_output=True,
                                                    text=True).stdout
        modes = [("default", [])] + ([("deep", ["--deep"])] if deep_supported else [])
        for name, extra in modes:
            out = os.path.join(work, "out-" + name)
            r = subprocess.run([cli, "-q", "-o", out] + extra + [src], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append(f"{name}: veilwright-cli exited {r.returncode}: {r.stderr}")
                continue
            pdfs = os.path.join(work, "pdf-" + name)
            os.makedirs(pdfs)
            for doc in ("planted.docx", "planted.xlsx"):
                original, copy = os.path.join(src, doc), os.path.join(out, "redacted", doc)
                if converts(original, pdfs) and not converts(copy, pdfs):
                    failures.append(f"{name}: LibreOffice converts {doc} but not its copy")
                if name == "deep":
                    with zipfile.ZipFile(copy) as z:
                        for entry in z.namelist():
                            text = z.read(entry).decode("utf-8", "replace")
                            for place, item in ITEMS.items():
                                if item in text:
                                    failures.append(f"deep: {doc}:{entry} keeps the {place} item")
            print(f"{name}: checked {len(os.listdir(pdfs))} conversions")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("check-office:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
