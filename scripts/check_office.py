#!/usr/bin/env python3
"""Builds small Word documents and workbooks with planted items, runs
veilwright-cli over them in the default and the deep mode, and checks the
copies the way a person would: every copy must convert in LibreOffice
(headless) wherever its original does, and in deep mode no planted item may
remain in any entry of a copy (the entries of an embedded workbook
included), not even split over formatted runs: an entry's text is also read
with its markup taken out. Standard library only.

Usage: scripts/check_office.py BUILD_DIR
"""
import glob
import io
import os
import re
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
    # Split over two runs of a chart title, three runs of a text box.
    "charttitle": "chart.title@example.com",
    "textbox": "box.person@example.com",
    # A cell of the workbook a Word chart draws from, cached in the chart.
    "embedded": "embedded.person@example.com",
}

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" ' \
    'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" ' \
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
CORE = ('<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
        'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>{}</dc:creator>'
        '</cp:coreProperties>')


A = "http://schemas.openxmlformats.org/drawingml/2006/main"
C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
CHART_TYPE = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"
XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"


def para(text):
    return f"<w:p><w:r><w:t>{text}</w:t></w:r></w:p>"


def chart_xml():
    """A bar chart whose title is split over two formatted runs and whose
    category comes from the embedded workbook (cached here as well)."""
    title = ITEMS["charttitle"]
    at = title.index("@") + 1
    return (f'<c:chartSpace xmlns:c="{C}" xmlns:a="{A}" xmlns:r="{REL}"><c:chart>'
            '<c:title><c:tx><c:rich><a:bodyPr/><a:p>'
            f'<a:r><a:rPr lang="en-US" b="1"/><a:t>By {title[:at]}</a:t></a:r>'
            f'<a:r><a:rPr lang="en-US" i="1"/><a:t>{title[at:]}</a:t></a:r>'
            '</a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/>'
            '<c:plotArea><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
            '<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f>'
            '<c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>Sales</c:v></c:pt></c:strCache>'
            '</c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2</c:f><c:strCache>'
            f'<c:ptCount val="1"/><c:pt idx="0"><c:v>{ITEMS["embedded"]}</c:v></c:pt>'
            '</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache>'
            '<c:formatCode>General</c:formatCode><c:ptCount val="1"/><c:pt idx="0"><c:v>4.3</c:v>'
            '</c:pt></c:numCache></c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/>'
            '</c:barChart><c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/>'
            '</c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>'
            '<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
            '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea>'
            '</c:chart><c:externalData r:id="rId1"><c:autoUpdate val="0"/></c:externalData>'
            '</c:chartSpace>')


SML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
CORE_REL = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"


def write_workbook_parts(z, sheet_name, sheet_xml, overrides="", package_rels=""):
    """The parts every workbook here has: content types (with `overrides`),
    package relationships (with `package_rels`), the workbook with one
    sheet and its relationships, and the sheet itself."""
    z.writestr("[Content_Types].xml", f'<Types xmlns="{CT}">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
               + overrides + '</Types>')
    z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG_REL}">'
               f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/>'
               + package_rels + '</Relationships>')
    z.writestr("xl/workbook.xml", f'<workbook xmlns="{SML}" xmlns:r="{REL}"><sheets>'
               f'<sheet name="{sheet_name}" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG_REL}">'
               f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
               '</Relationships>')
    z.writestr("xl/worksheets/sheet1.xml", sheet_xml)


def embedded_workbook():
    """The workbook the chart draws from, as the bytes of an .xlsx."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        write_workbook_parts(z, "Sheet1", f'<worksheet xmlns="{SML}"><sheetData>'
                             '<row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c>'
                             '<c r="B1" t="inlineStr"><is><t>Sales</t></is></c></row>'
                             f'<row r="2"><c r="A2" t="inlineStr"><is><t>{ITEMS["embedded"]}</t></is></c>'
                             '<c r="B2"><v>4.3</v></c></row></sheetData></worksheet>')
    return out.getvalue()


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
                   f'<Default Extension="xlsx" ContentType="{XLSX_TYPE}"/>'
                   f'<Override PartName="/word/charts/chart1.xml" ContentType="{CHART_TYPE}"/>'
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
                   f'<Relationship Id="rCh" Type="{REL}/chart" Target="charts/chart1.xml"/>'
                   '</Relationships>')
        z.writestr("word/document.xml", f"<w:document {W}><w:body>"
                   + para("Contact " + ITEMS["body"] + " today")
                   + '<w:p><w:r><w:t xml:space="preserve">Note </w:t></w:r>'
                   '<w:r><w:footnoteReference w:id="1"/></w:r>'
                   '<w:commentRangeStart w:id="0"/><w:r><w:t>commented</w:t></w:r>'
                   '<w:commentRangeEnd w:id="0"/><w:r><w:commentReference w:id="0"/></w:r></w:p>'
                   f'<w:p><m:oMath><m:r><m:t>{ITEMS["math"]}</m:t></m:r></m:oMath></w:p>'
                   '<w:p><w:r><w:drawing><wp:inline><wp:extent cx="4572000" cy="2743200"/>'
                   '<wp:docPr id="1" name="Chart 1"/>'
                   f'<a:graphic xmlns:a="{A}"><a:graphicData uri="{C}">'
                   f'<c:chart xmlns:c="{C}" r:id="rCh"/></a:graphicData></a:graphic>'
                   '</wp:inline></w:drawing></w:r></w:p>'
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
        z.writestr("word/charts/chart1.xml", chart_xml())
        z.writestr("word/charts/_rels/chart1.xml.rels", f'<Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/package" '
                   'Target="../embeddings/Microsoft_Excel_Worksheet.xlsx"/></Relationships>')
        z.writestr("word/embeddings/Microsoft_Excel_Worksheet.xlsx", embedded_workbook())
        z.writestr("docProps/core.xml", CORE.format(ITEMS["core"]))


def text_box_drawing():
    """A workbook drawing: a text box whose item is split over three runs."""
    X = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
    item = ITEMS["textbox"]
    dot, at = item.index(".") + 1, item.index("@") + 1
    runs = "".join(f'<a:r><a:rPr lang="en-US"{attr}/><a:t>{text}</a:t></a:r>' for attr, text in (
        (' b="1"', "Call " + item[:dot]), (' i="1"', item[dot:at]), ("", item[at:])))
    return (f'<xdr:wsDr xmlns:xdr="{X}" xmlns:a="{A}"><xdr:twoCellAnchor>'
            '<xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
            '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>6</xdr:col><xdr:colOff>0'
            '</xdr:colOff><xdr:row>5</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            '<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="TextBox 1"/>'
            '<xdr:cNvSpPr txBox="1"/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/>'
            '<a:ext cx="1828800" cy="762000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
            f'</a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/><a:p>{runs}</a:p>'
            '</xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>')


def write_xlsx(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        write_workbook_parts(
            z, "Data", f'<worksheet xmlns="{SML}" xmlns:r="{REL}"><sheetData>'
            f'<row r="1"><c r="A1" t="inlineStr"><is><t>{ITEMS["cell"]}</t></is></c>'
            '<c r="B1"><v>19444.444444444445</v></c><c r="C1"><f>B1*2</f><v>38888.88888888889</v></c></row>'
            f'</sheetData><headerFooter><oddHeader>{ITEMS["sheetheader"]}</oddHeader></headerFooter>'
            '<drawing r:id="rId2"/></worksheet>',
            '<Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>'
            '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
            '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>',
            f'<Relationship Id="rId2" Type="{CORE_REL}" Target="docProps/core.xml"/>')
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", f'<Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/comments" Target="../comments1.xml"/>'
                   f'<Relationship Id="rId2" Type="{REL}/drawing" Target="../drawings/drawing1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/drawings/drawing1.xml", text_box_drawing())
        z.writestr("xl/comments1.xml", f'<comments xmlns="{SML}"><authors><author>Reviewer</author></authors>'
                   f'<commentList><comment ref="A1" authorId="0"><text><t>{ITEMS["cellcomment"]}</t></text>'
                   '</comment></commentList></comments>')
        z.writestr("docProps/core.xml", CORE.format(ITEMS["core"]))


def entry_texts(z, prefix=""):
    """(name, text) of every entry of an open package, an embedded
    workbook's entries after it as "{workbook}!{entry}"; each text once as
    stored and once with its markup taken out, so that runs join."""
    for entry in z.namelist():
        data = z.read(entry)
        text = data.decode("utf-8", "replace")
        yield prefix + entry, text
        yield prefix + entry, re.sub(r"<[^>]*>", "", text)
        if entry.lower().endswith(".xlsx"):
            with zipfile.ZipFile(io.BytesIO(data)) as inner:
                yield from entry_texts(inner, prefix + entry + "!")


def planted_items(paths):
    """The items found in any entry of the originals: all of them, unless a
    fixture above lost one."""
    found = set()
    for path in paths:
        with zipfile.ZipFile(path) as z:
            for _, text in entry_texts(z):
                found.update(place for place, item in ITEMS.items() if item in text)
    return found


def soffice(paths, target, outdir, profile):
    """Converts the files to `target` ("pdf", "docx:<filter>", ...) into
    `outdir` in one headless LibreOffice that uses its own profile, so that
    no other running instance takes the work. Names must differ by stem.
    Raises subprocess.TimeoutExpired when LibreOffice hangs."""
    os.makedirs(outdir, exist_ok=True)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{os.path.abspath(profile)}",
                    "--headless", "--norestore", "--convert-to", target, "--outdir", outdir]
                   + list(paths), capture_output=True, timeout=120 + 10 * len(paths))


def convertible(paths, outdir):
    """The files of `paths` that LibreOffice converts to PDF headless, in
    batches of files whose names differ, each into a folder of its own
    below `outdir`. A file that takes LibreOffice down (or makes it hang)
    ends its batch: the first file of a batch left without a PDF is tried
    on its own and the rest as a batch again."""
    os.makedirs(outdir, exist_ok=True)
    profile = os.path.join(outdir, "lo-profile")
    batches = []
    for path in paths:
        stem = os.path.splitext(os.path.basename(path))[0]
        batch = next((b for b in batches if stem not in b), None)
        if batch is None:
            batch = {}
            batches.append(batch)
        batch[stem] = path
    ok = []
    for batch in batches:
        target = tempfile.mkdtemp(dir=outdir, prefix="pdf-")
        try:
            soffice(batch.values(), "pdf", target, profile)
        except subprocess.TimeoutExpired:
            pass
        pdfs = {stem: os.path.join(target, stem + ".pdf") for stem in batch}
        converted = [stem for stem, pdf in pdfs.items()
                     if os.path.exists(pdf) and os.path.getsize(pdf) > 0]
        ok += [batch[stem] for stem in converted]
        missing = [path for stem, path in batch.items() if stem not in converted]
        if len(batch) > 1 and missing:
            ok += convertible(missing[:1], outdir) + convertible(missing[1:], outdir)
    return ok


def verdict(name, failures):
    """Prints each failure and the check's verdict; the exit status."""
    for f in failures:
        print("FAIL", f)
    print(f"{name}:", "failed" if failures else "passed")
    return 1 if failures else 0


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
        missing = set(ITEMS) - planted_items([os.path.join(src, d) for d in os.listdir(src)])
        failures += [f"the {place} item is not planted" for place in sorted(missing)]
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
                if convertible([original], pdfs) and not convertible([copy], pdfs):
                    failures.append(f"{name}: LibreOffice converts {doc} but not its copy")
                if name == "deep":
                    with zipfile.ZipFile(copy) as z:
                        kept = {(entry, place) for entry, text in entry_texts(z)
                                for place, item in ITEMS.items() if item in text}
                    for entry, place in sorted(kept):
                        failures.append(f"deep: {doc}:{entry} keeps the {place} item")
            print(f"{name}: checked {len(glob.glob(os.path.join(pdfs, 'pdf-*')))} conversions")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return verdict("check-office", failures)


if __name__ == "__main__":
    sys.exit(main())
