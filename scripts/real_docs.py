#!/usr/bin/python3
"""Deep mode on documents written by office programs. Builds a corpus of
Word documents and workbooks in the folder it is given:

- every LibreOffice template and sample converted headless to .docx (two
  filters: "MS Word 2007 XML" and "Office Open XML Text") or .xlsx ("Calc MS
  Excel 2007 XML" and "Calc Office Open XML");
- documents written by python-docx and openpyxl holding many features at
  once, and the same documents saved again by LibreOffice;
- documents LibreOffice writes from small flat ODF files (.fodt, .fods)
  holding headers and footers, notes, comments, tracked changes, fields,
  text boxes, nested tables, hyperlinks, named expressions, validations,
  a pivot table and document properties;
- the converted templates loaded and saved again by python-docx and
  openpyxl with items planted in their body, header and properties;
- a large document (40,000 paragraphs before the planted places);
- odd forms of every planted document, as other writers make them: other
  namespace prefixes, strict namespaces, absolute or "./" relationship
  targets, upper-case content type names, prefixed package namespaces,
  empty parts.

Every planted item is distinct (one per place, of the engine's kinds in
turn). Conversions are kept in the folder and reused by the next run; the
folder is the caller's to remove. Then veilwright-cli runs over the corpus
in the default and the deep mode, and the checks are:
 (a) deep mode refuses (error/skipped) no file that the default accepts;
 (b) no deep record has a residual;
 (c) no planted item is left in any entry of a deep copy (entries read as
     stored and with markup taken out);
 (d) every deep copy converts in LibreOffice where its original does.
Prints a table of figures; exits 1 on any failure.

Usage: scripts/real_docs.py FOLDER [BUILD_DIR]
"""
import glob
import json
import os
import posixpath
import re
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_office import convertible, entry_texts, soffice, verdict  # noqa: E402

import docx  # noqa: E402
import openpyxl  # noqa: E402
from docx.opc.constants import RELATIONSHIP_TYPE as RT  # noqa: E402
from docx.opc.packuri import PackURI  # noqa: E402
from docx.opc.part import Part  # noqa: E402
from docx.oxml.ns import qn  # noqa: E402
from docx.shared import Pt  # noqa: E402
from openpyxl.chart import BarChart, Reference  # noqa: E402
from openpyxl.comments import Comment  # noqa: E402
from openpyxl.workbook.defined_name import DefinedName  # noqa: E402
from openpyxl.worksheet.datavalidation import DataValidation  # noqa: E402

SHARE = "/usr/lib/libreoffice/share"
WORD_FILTERS = {"mso": 'docx:MS Word 2007 XML', "ooxml": 'docx:Office Open XML Text'}
CALC_FILTERS = {"mso": 'xlsx:Calc MS Excel 2007 XML', "ooxml": 'xlsx:Calc Office Open XML'}
CONFIG = {"rules": {"enable_cn_resident_id": True, "enable_bank_card": True}}


def luhn(digits):
    total = 0
    for i, d in enumerate(reversed(digits)):
        n = int(d) * (2 if i % 2 == 0 else 1)
        total += n - 9 if n > 9 else n
    return digits + str((10 - total % 10) % 10)


def resident_id(n):
    body = f"1101051990{(n % 12) + 1:02d}{(n % 28) + 1:02d}{n % 1000:03d}"
    weights = (7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2)
    return body + "10X98765432"[sum(int(c) * w for c, w in zip(body, weights)) % 11]


# The engine's kinds: (the text planted, the text a copy must not hold).
# Only a password assignment keeps its name: the value is the item.
ITEMS = {
    "email": lambda n: f"p{n}.person@example.com",
    "phone": lambda n: f"139{n:08d}",
    "ipv4": lambda n: f"10.{n // 256 % 256}.{n % 256}.{100 + n % 100}",
    "aws": lambda n: f"AKIA{n:06d}QWERTYUIOP",
    "api": lambda n: f"sk-{n:06d}abcdefghijklmnopq",
    "jwt": lambda n: f"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi{n:06d}J9.c2lnbmF0dXJl{n:06d}",
    "resident_id": resident_id,
    "bank_card": lambda n: luhn(f"6222021{n:08d}"),
}


def make_item(kind, n):
    if kind == "password":
        return f"password=Hunter{n}zz", f"Hunter{n}zz"
    item = ITEMS[kind](n)
    return item, item


KINDS = ["email", "phone", "ipv4", "aws", "api", "jwt", "password", "resident_id", "bank_card"]


class Plants:
    """Distinct items per source and place, kept in the folder's manifest
    so that a later run over the cached corpus knows them."""

    def __init__(self):
        self.n = 0
        self.by_source = {}

    def item(self, source, place, kinds=None):
        kinds = kinds or KINDS
        self.n += 1
        kind = kinds[self.n % len(kinds)]
        text, needle = make_item(kind, self.n)
        self.by_source.setdefault(source, []).append([place, kind, needle])
        return text

    def split(self, source, place):
        """An e-mail address in two halves, for runs formatted apart."""
        text = self.item(source, place, ["email"])
        at = text.index("@") + 1
        return text[:at], text[at:]


# ---------------------------------------------------------------- flat ODF

ODF_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/" '
    'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.3"')


def odf_meta(p, src):
    return ("<office:meta>"
            f"<dc:title>Title {p.item(src, 'meta title')}</dc:title>"
            f"<dc:subject>Subject {p.item(src, 'meta subject')}</dc:subject>"
            f"<dc:description>About {p.item(src, 'meta description')}</dc:description>"
            f"<meta:keyword>{p.item(src, 'meta keyword')}</meta:keyword>"
            f"<meta:initial-creator>{p.item(src, 'meta creator', ['email'])}</meta:initial-creator>"
            f"<dc:creator>{p.item(src, 'meta modifier', ['email'])}</dc:creator>"
            '<meta:user-defined meta:name="Contact" meta:value-type="string">'
            f"{p.item(src, 'meta custom')}</meta:user-defined></office:meta>")


def fodt(p, src):
    a, b = p.split(src, "split body")
    c, d = p.split(src, "split footnote")
    it = lambda place, kinds=None: p.item(src, place, kinds)  # noqa: E731
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {ODF_NS} office:mimetype="application/vnd.oasis.opendocument.text">
{odf_meta(p, src)}
<office:automatic-styles>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic" fo:color="#c00000"/></style:style>
<style:style style:name="Hid" style:family="text"><style:text-properties text:display="none"/></style:style>
<style:style style:name="fr1" style:family="graphic"><style:graphic-properties style:wrap="none" fo:border="0.5pt solid #000000"/></style:style>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" style:print-orientation="portrait"/>
<style:header-style><style:header-footer-properties fo:min-height="0.5cm"/></style:header-style>
<style:footer-style><style:header-footer-properties fo:min-height="0.5cm"/></style:footer-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p>Header {it('header')}</text:p></style:header>
<style:header-left><text:p>Even header {it('even header')}</text:p></style:header-left>
<style:header-first><text:p>First header {it('first header')}</text:p></style:header-first>
<style:footer><text:p>Footer {it('footer')} page <text:page-number text:select-page="current">1</text:page-number></text:p></style:footer>
</style:master-page></office:master-styles>
<office:body><office:text>
<text:tracked-changes>
<text:changed-region text:id="ct1"><text:deletion><office:change-info><dc:creator>Editor</dc:creator><dc:date>2024-01-02T10:00:00</dc:date></office:change-info><text:p>deleted {it('tracked deletion')} text</text:p></text:deletion></text:changed-region>
<text:changed-region text:id="ct2"><text:insertion><office:change-info><dc:creator>Editor</dc:creator><dc:date>2024-01-02T10:00:00</dc:date></office:change-info></text:insertion></text:changed-region>
</text:tracked-changes>
<text:p>Contact {it('body')} today, or <text:span text:style-name="B">{a}</text:span><text:span text:style-name="I">{b}</text:span> later.</text:p>
<text:p>Removed:<text:change text:change-id="ct1"/> added: <text:change-start text:change-id="ct2"/>inserted {it('tracked insertion')} text<text:change-end text:change-id="ct2"/>.</text:p>
<text:p>A note<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Footnote {it('footnote')} and <text:span text:style-name="B">{c}</text:span>{d}</text:p></text:note-body></text:note> and an endnote<text:note text:id="edn1" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>Endnote {it('endnote')}</text:p></text:note-body></text:note>.</text:p>
<text:p>Reviewed<office:annotation><dc:creator>Reviewer</dc:creator><dc:date>2024-01-02T10:00:00</dc:date><text:p>Comment {it('comment')}</text:p></office:annotation> here.</text:p>
<text:p>Write to <text:a xlink:type="simple" xlink:href="mailto:{it('mailto link', ['email'])}">us</text:a> or see <text:a xlink:type="simple" xlink:href="https://example.org/user?key={it('url link', ['api', 'aws'])}">the site</text:a>.</text:p>
<text:p>Input <text:text-input text:description="Hint">typed {it('input field')}</text:text-input> and <text:placeholder text:placeholder-type="text" text:description="Placeholder">&lt;fill {it('placeholder field')}&gt;</text:placeholder>.</text:p>
<text:p>Hidden <text:span text:style-name="Hid">secret {it('hidden text')}</text:span> end.</text:p>
<text:p>Variable <text:variable-decls/><text:user-field-get text:name="x">x</text:user-field-get></text:p>
<text:p><draw:frame draw:style-name="fr1" draw:name="Box" text:anchor-type="paragraph" svg:width="8cm" svg:height="2cm"><draw:text-box><text:p>Text box {it('text box')}</text:p></draw:text-box><svg:title>Box {it('frame title')}</svg:title><svg:desc>Box {it('frame description')}</svg:desc></draw:frame>Anchor</text:p>
<text:p><draw:custom-shape text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm" draw:name="Shape"><svg:desc>Shape {it('shape description')}</svg:desc><text:p>Shape text {it('shape text')}</text:p><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="rectangle" draw:enhanced-path="M 0 0 L 21600 0 21600 21600 0 21600 0 0 Z N"/></draw:custom-shape>Shape anchor</text:p>
<table:table table:name="Outer"><table:table-column table:number-columns-repeated="2"/>
<table:table-row><table:table-cell office:value-type="string"><text:p>Cell {it('table cell')}</text:p></table:table-cell>
<table:table-cell office:value-type="string"><table:table table:name="Inner"><table:table-column/><table:table-row><table:table-cell office:value-type="string"><text:p>Inner {it('nested table')}</text:p></table:table-cell></table:table-row></table:table></table:table-cell></table:table-row>
</table:table>
<text:section text:name="Sec1"><text:p>Section {it('section')}</text:p></text:section>
<text:list><text:list-item><text:p>Item {it('list')}</text:p></text:list-item></text:list>
<text:p>Choice <text:drop-down text:name="dd"><text:label text:value="opt {it('drop-down', ['email'])}"/><text:label text:value="other"/></text:drop-down>.</text:p>
</office:text></office:body></office:document>
"""


def fods(p, src):
    a, b = p.split(src, "split cell")
    it = lambda place, kinds=None: p.item(src, place, kinds)  # noqa: E731
    rows = "".join(
        f'<table:table-row><table:table-cell office:value-type="string"><text:p>{name}</text:p></table:table-cell>'
        f'<table:table-cell office:value-type="float" office:value="{amount}"><text:p>{amount}</text:p></table:table-cell>'
        f'<table:table-cell table:content-validation-name="val1" office:value-type="string"><text:p>a</text:p></table:table-cell>'
        '</table:table-row>'
        for name, amount in ((it("cell"), 10), (it("pivot source cell"), 20), ("plain", 30)))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {ODF_NS} office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
{odf_meta(p, src)}
<office:automatic-styles>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
<style:style style:name="ta1" style:family="table" style:master-page-name="Default"><style:table-properties table:display="true"/></style:style>
<style:page-layout style:name="pm1"><style:page-layout-properties/><style:header-style/><style:footer-style/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1">
<style:header><style:region-left><text:p>Left {it('sheet header')}</text:p></style:region-left><style:region-center><text:p>Sheet</text:p></style:region-center></style:header>
<style:footer><text:p>Footer {it('sheet footer')}</text:p></style:footer>
</style:master-page></office:master-styles>
<office:body><office:spreadsheet>
<table:content-validations><table:content-validation table:name="val1" table:condition="of:cell-content-is-in-list(&quot;a&quot;;&quot;b&quot;)" table:allow-empty-cell="true" table:base-cell-address="Data.C2">
<table:help-message table:title="Help {it('validation title', ['email'])}" table:display="true"><text:p>Prompt {it('validation prompt')}</text:p></table:help-message>
<table:error-message table:message-type="stop" table:title="Error" table:display="true"><text:p>Error {it('validation error')}</text:p></table:error-message>
</table:content-validation></table:content-validations>
<table:table table:name="Data" table:style-name="ta1">
<table:shapes><draw:frame draw:name="Box" svg:width="6cm" svg:height="2cm" svg:x="8cm" svg:y="1cm"><draw:text-box><text:p>Box {it('sheet text box')}</text:p></draw:text-box><svg:title>T {it('sheet box title')}</svg:title><svg:desc>D {it('sheet box description')}</svg:desc></draw:frame></table:shapes>
<table:table-column table:number-columns-repeated="4"/>
<table:table-row><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Amount</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Choice</text:p></table:table-cell>
<table:table-cell office:value-type="string"><office:annotation><dc:creator>Reviewer</dc:creator><dc:date>2024-01-02T10:00:00</dc:date><text:p>Note {it('cell comment')}</text:p></office:annotation><text:p>Noted</text:p></table:table-cell></table:table-row>
{rows}
<table:table-row><table:table-cell office:value-type="string"><text:p><text:a xlink:type="simple" xlink:href="mailto:{it('cell hyperlink', ['email'])}">Mail {it('hyperlink display')}</text:a></text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>Split <text:span text:style-name="B">{a}</text:span><text:span text:style-name="I">{b}</text:span></text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Pivot" table:style-name="ta1"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell/></table:table-row></table:table>
<table:named-expressions>
<table:named-range table:name="DataRange" table:base-cell-address="$Data.$A$1" table:cell-range-address="$Data.$A$1:.$B$4"/>
<table:named-expression table:name="Contact" table:base-cell-address="$Data.$A$1" table:expression="of:=&quot;{it('defined name', ['email', 'phone', 'ipv4'])}&quot;"/>
</table:named-expressions>
<table:data-pilot-tables><table:data-pilot-table table:name="Pivot1" table:target-range-address="Pivot.A1:Pivot.B6" table:buttons="Pivot.A1">
<table:source-cell-range table:cell-range-address="Data.A1:Data.B4"/>
<table:data-pilot-field table:source-field-name="Name" table:orientation="row"/>
<table:data-pilot-field table:source-field-name="Amount" table:orientation="data" table:function="sum"/>
</table:data-pilot-table></table:data-pilot-tables>
</office:spreadsheet></office:body></office:document>
"""


# ----------------------------------------------------- python-docx, openpyxl

COMMENTS_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def add_hyperlink(paragraph, url, text):
    part = paragraph.part
    rid = part.relate_to(url, RT.HYPERLINK, is_external=True)
    link = paragraph._p.makeelement(qn("w:hyperlink"), {qn("r:id"): rid})
    run = paragraph.add_run(text)
    link.append(run._r)
    paragraph._p.append(link)


def add_comment(document, paragraph, text):
    """A comments part (python-docx writes none itself) and its anchor."""
    xml = (f'<w:comments xmlns:w="{W_NS}"><w:comment w:id="0" w:author="Reviewer" w:initials="R">'
           f'<w:p><w:r><w:t>{text}</w:t></w:r></w:p></w:comment></w:comments>')
    part = Part(PackURI("/word/comments.xml"), COMMENTS_TYPE, xml.encode(), document.part.package)
    document.part.relate_to(part, RT.COMMENTS)
    run = paragraph.add_run()
    ref = run._r.makeelement(qn("w:commentReference"), {qn("w:id"): "0"})
    run._r.append(ref)


def plant_docx(document, p, src, full):
    """Items in the body, a split run pair, a table and the properties; with
    `full`, also headers of three kinds, nested tables, a hyperlink and a
    comment."""
    it = lambda place, kinds=None: p.item(src, place, kinds)  # noqa: E731
    document.add_paragraph(f"Contact {it('body')} now")
    a, b = p.split(src, "split body")
    para = document.add_paragraph("Split ")
    para.add_run(a).bold = True
    r = para.add_run(b)
    r.italic = True
    r.font.size = Pt(13)
    table = document.add_table(rows=1, cols=2)
    table.cell(0, 0).text = f"Cell {it('table cell')}"
    cp = document.core_properties
    cp.author = it("core author", ["email"])
    cp.last_modified_by = it("core last modified by", ["email"])
    cp.title = f"Title {it('core title')}"
    cp.subject = f"Subject {it('core subject')}"
    cp.keywords = it("core keywords")
    cp.comments = f"About {it('core comments')}"
    cp.category = it("core category")
    section = document.sections[0]
    section.header.is_linked_to_previous = False
    section.header.add_paragraph(f"Header {it('header')}")
    if not full:
        return
    section.footer.add_paragraph(f"Footer {it('footer')}")
    section.different_first_page_header_footer = True
    section.first_page_header.add_paragraph(f"First {it('first header')}")
    document.settings.odd_and_even_pages_header_footer = True
    section.even_page_header.add_paragraph(f"Even {it('even header')}")
    inner = table.cell(0, 1).add_table(rows=1, cols=1)
    inner.cell(0, 0).text = f"Inner {it('nested table')}"
    innermost = inner.cell(0, 0).add_table(rows=1, cols=1)
    innermost.cell(0, 0).text = f"Innermost {it('nested table 2')}"
    add_hyperlink(document.add_paragraph("Mail "), "mailto:" + it("mailto link", ["email"]), "here")
    add_comment(document, document.add_paragraph("Commented"), f"Comment {it('comment')}")


def python_docx_doc(p, src, path, filler=0):
    """A document with every place planted; `filler` paragraphs before them
    make a large main part."""
    document = docx.Document()
    document.add_heading("Generated", 1)
    for i in range(filler):
        document.add_paragraph(f"Paragraph {i} of a long report, with nothing to find in it.")
    plant_docx(document, p, src, True)
    document.save(path)


def plant_xlsx(wb, p, src, full):
    it = lambda place, kinds=None: p.item(src, place, kinds)  # noqa: E731
    ws = wb.worksheets[0]
    row = ws.max_row + 2
    ws.cell(row=row, column=1, value=f"Contact {it('cell')}")
    ws.cell(row=row, column=2, value=f"Note {it('commented cell')}").comment = Comment(
        f"Comment {it('cell comment')}", "Reviewer")
    wb.defined_names.append(DefinedName("Contact", attr_text=f'"{it("defined name", ["email"])}"'))
    wb.properties.creator = it("core creator", ["email"])
    wb.properties.title = f"Title {it('core title')}"
    wb.properties.description = f"About {it('core description')}"
    if not full:
        return
    ws.oddHeader.center.text = f"Header {it('sheet header')}"
    ws.oddFooter.left.text = f"Footer {it('sheet footer')}"
    link = ws.cell(row=row + 1, column=1, value="Mail us")
    link.hyperlink = "mailto:" + it("hyperlink target", ["email"])
    link.hyperlink.tooltip = f"Tip {it('hyperlink tooltip')}"
    dv = DataValidation(type="list", formula1='"a,b"', showInputMessage=True, showErrorMessage=True)
    dv.promptTitle = "Pick"
    dv.prompt = f"Prompt {it('validation prompt')}"
    dv.error = f"Error {it('validation error')}"
    ws.add_data_validation(dv)
    dv.add(f"C{row}")
    chart_rows = ws.max_row + 2
    ws.cell(row=chart_rows, column=1, value="Who")
    ws.cell(row=chart_rows, column=2, value="Sales")
    for i in range(3):
        ws.cell(row=chart_rows + 1 + i, column=1, value=f"By {it('chart category')}")
        ws.cell(row=chart_rows + 1 + i, column=2, value=10 * (i + 1))
    chart = BarChart()
    chart.title = f"Chart {it('chart title', ['email'])}"
    chart.add_data(Reference(ws, min_col=2, min_row=chart_rows, max_row=chart_rows + 3),
                   titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=chart_rows + 1, max_row=chart_rows + 3))
    ws.add_chart(chart, "E2")


def openpyxl_book(p, src, path):
    wb = openpyxl.Workbook()
    wb.active.title = "Data"
    wb.active["A1"] = "Generated"
    plant_xlsx(wb, p, src, True)
    wb.save(path)


# ----------------------------------------------------------------- corpus


def unique_copies(paths, folder, prefix):
    """Copies the files under names unique by stem (templates of different
    folders share names)."""
    os.makedirs(folder, exist_ok=True)
    out = []
    for i, path in enumerate(sorted(paths)):
        stem, ext = os.path.splitext(os.path.basename(path))
        dest = os.path.join(folder, f"{prefix}{i:03d}-{stem}{ext}")
        shutil.copyfile(path, dest)
        out.append(dest)
    return out


# ------------------------------------------------------ odd forms of parts

STRICT = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main":
        "http://purl.oclc.org/ooxml/wordprocessingml/main",
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main":
        "http://purl.oclc.org/ooxml/spreadsheetml/main",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships":
        "http://purl.oclc.org/ooxml/officeDocument/relationships",
    "http://schemas.openxmlformats.org/drawingml/2006/main": "http://purl.oclc.org/ooxml/drawingml/main",
    "http://schemas.openxmlformats.org/drawingml/2006/chart": "http://purl.oclc.org/ooxml/drawingml/chart",
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing":
        "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing",
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing":
        "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
}
PREFIXES = ["w", "r", "a", "wp", "v", "o", "m", "c", "xdr", "cp", "dc", "dcterms", "vt"]


def renamed_prefixes(name, text):
    """Other prefixes for the usual namespaces ("w:" -> "ns0w:"), and a
    default namespace of a part's root given a prefix of its own, as XML
    libraries of other programs write them. Prefixes listed in an attribute
    value (mc:Ignorable) are not among those renamed."""
    if name.endswith(".rels") or name == "[Content_Types].xml":
        return text
    for p in PREFIXES:
        text = re.sub(rf"(</?|\s){p}:(?=[A-Za-z_])", rf"\g<1>ns0{p}:", text)
        text = text.replace(f"xmlns:{p}=", f"xmlns:ns0{p}=")
    if text.count('xmlns="') == 1:
        text = re.sub(r"<(/?)([A-Za-z_][\w.-]*)(?=[\s/>])", r"<\1dflt:\2", text)
        text = text.replace('xmlns="', 'xmlns:dflt="')
    return text


def strict_namespaces(name, text):
    """The namespaces of ISO/IEC 29500 strict instead of the transitional."""
    for old, new in STRICT.items():
        text = text.replace(old, new)
    return text


def absolute_targets(name, text):
    """Relationship targets of parts written from the package root
    ("/word/header1.xml") instead of relative to the source."""
    if not name.endswith(".rels"):
        return text
    base = posixpath.dirname(posixpath.dirname(name))

    def absolute(m):
        if "TargetMode=\"External\"" in m.group(0) or m.group(2).startswith("/"):
            return m.group(0)
        return m.group(1) + "/" + posixpath.normpath(posixpath.join(base, m.group(2))) + '"'
    return re.sub(r'(<Relationship\b[^>]*?Target=")([^"]*)"', absolute, text)


def with_empty_parts(name, text):
    """Parts as they are; write_variant adds the empty ones."""
    return text


def odd_package_parts(name, text):
    """Relationship targets written "./name", part names of the content
    types in upper case, and the relationships and content types with a
    prefix for their namespace."""
    if name.endswith(".rels"):
        text = re.sub(r'(<Relationship\b[^>]*?Target=")(?!/|\.\.|[a-z]+:)', r"\1./", text)
    elif name == "[Content_Types].xml":
        text = re.sub(r'PartName="([^"]*)"', lambda m: f'PartName="{m.group(1).upper()}"', text)
    else:
        return text
    text = re.sub(r"<(/?)(?=[A-Za-z])", r"<\1pk:", text)
    return text.replace('xmlns="', 'xmlns:pk="')


VARIANTS = {"ns": renamed_prefixes, "strict": strict_namespaces, "abs": absolute_targets,
            "empty": with_empty_parts, "odd": odd_package_parts}


def write_variant(path, dest, rewrite, empty_parts=False):
    """The package at `path` with every XML entry passed through `rewrite`;
    with `empty_parts`, also an empty custom XML item (named in the content
    types) and a properties part of an XML declaration alone."""
    with zipfile.ZipFile(path) as zin, zipfile.ZipFile(dest, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info)
            if info.filename.endswith((".xml", ".rels")):
                text = rewrite(info.filename, data.decode("utf-8"))
                if empty_parts and info.filename == "[Content_Types].xml":
                    text = text.replace("</Types>", '<Override PartName="/customXml/item9.xml" '
                                        'ContentType="application/xml"/></Types>')
                data = text.encode("utf-8")
            zout.writestr(info.filename, data)
        if empty_parts:
            zout.writestr("customXml/item9.xml", b"")
            zout.writestr("docProps/empty.xml", b'<?xml version="1.0" encoding="UTF-8"?>\n')


def add_variants(corpus, manifest):
    """Odd forms of the planted documents LibreOffice and the libraries
    wrote, those the corpus does not hold yet."""
    sources = [n for n in sorted(manifest)
               if manifest[n] and not n.startswith("re-") and n.split("-")[0] not in VARIANTS]
    for name in sources:
        for tag, rewrite in VARIANTS.items():
            variant = f"{tag}-{name}"
            if variant in manifest:
                continue
            write_variant(os.path.join(corpus, name), os.path.join(corpus, variant), rewrite,
                          tag == "empty")
            manifest[variant] = manifest[name]


def build_corpus(folder):
    """Builds the corpus (or reuses the one the folder holds) and returns
    {corpus file name: [[place, kind, needle], ...]}."""
    manifest_path = os.path.join(folder, "manifest.json")
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
        add_variants(os.path.join(folder, "corpus"), manifest)
        with open(manifest_path, "w") as f:
            json.dump(manifest, f, indent=1)
        return manifest
    profile = os.path.join(folder, "lo-profile")
    corpus = os.path.join(folder, "corpus")
    src = os.path.join(folder, "sources")
    gen = os.path.join(folder, "generated")
    os.makedirs(corpus, exist_ok=True)
    os.makedirs(gen, exist_ok=True)
    p = Plants()

    templates = glob.glob(f"{SHARE}/**/*.ott", recursive=True) + glob.glob(
        f"{SHARE}/**/*.odt", recursive=True)
    sheets = glob.glob(f"{SHARE}/**/*.ots", recursive=True)
    word_src = unique_copies(templates, os.path.join(src, "word"), "lo")
    calc_src = unique_copies(sheets, os.path.join(src, "calc"), "lo")
    for i in range(6):
        name = os.path.join(src, "word", f"flatdoc{i}.fodt")
        with open(name, "w") as f:
            f.write(fodt(p, f"flatdoc{i}"))
        word_src.append(name)
        name = os.path.join(src, "calc", f"flatbook{i}.fods")
        with open(name, "w") as f:
            f.write(fods(p, f"flatbook{i}"))
        calc_src.append(name)
    python_docx_doc(p, "pydocxbig", os.path.join(gen, "pydocxbig.docx"), 40000)
    for i in range(6):
        python_docx_doc(p, f"pydocx{i}", os.path.join(gen, f"pydocx{i}.docx"))
        openpyxl_book(p, f"pyxl{i}", os.path.join(gen, f"pyxl{i}.xlsx"))

    def collect(outdir, tag, ext):
        for path in glob.glob(os.path.join(outdir, "*." + ext)):
            stem = os.path.splitext(os.path.basename(path))[0]
            shutil.move(path, os.path.join(corpus, f"{stem}.{tag}.{ext}"))

    for filters, sources, ext in ((WORD_FILTERS, word_src, "docx"), (CALC_FILTERS, calc_src, "xlsx")):
        for tag, target in filters.items():
            out = os.path.join(folder, "conv", ext + "-" + tag)
            for batch in (sources, sorted(glob.glob(os.path.join(gen, "*." + ext)))):
                try:
                    soffice(batch, target, out, profile)
                except subprocess.TimeoutExpired:
                    print(f"note: LibreOffice timed out converting to {target}")
            collect(out, tag, ext)
    manifest = {}
    for path in sorted(glob.glob(os.path.join(corpus, "*"))):
        name = os.path.basename(path)
        manifest[name] = p.by_source.get(name.split(".")[0], [])
    # The programs' own files, and the converted templates saved again by
    # python-docx and openpyxl with items planted.
    for path in sorted(glob.glob(os.path.join(gen, "*"))):
        name = os.path.basename(path)
        shutil.copyfile(path, os.path.join(corpus, name))
        manifest[name] = p.by_source[name.split(".")[0]]
    for path in sorted(glob.glob(os.path.join(corpus, "lo*.*"))):
        name = "re-" + os.path.basename(path)
        try:
            if path.endswith(".docx"):
                document = docx.Document(path)
                plant_docx(document, p, name, False)
                document.save(os.path.join(corpus, name))
            else:
                wb = openpyxl.load_workbook(path)
                plant_xlsx(wb, p, name, False)
                wb.save(os.path.join(corpus, name))
        except Exception as e:  # a library that cannot read the file: no variant
            print(f"note: {name} not written: {type(e).__name__}: {e}")
            continue
        manifest[name] = p.by_source[name]
    add_variants(corpus, manifest)
    shutil.rmtree(os.path.join(folder, "conv"), ignore_errors=True)
    shutil.rmtree(profile, ignore_errors=True)
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def run_cli(cli, corpus, out, extra, config):
    shutil.rmtree(out, ignore_errors=True)
    r = subprocess.run([cli, "-q", "-c", config, "-o", out] + extra + [corpus],
                       capture_output=True, text=True)
    if r.returncode not in (0,):
        print(f"veilwright-cli {' '.join(extra)} exited {r.returncode}: {r.stderr[-2000:]}")
    with open(os.path.join(out, "results.json")) as f:
        results = json.load(f)
    return {os.path.basename(rec["relpath"]): rec for rec in results["results"]}


def leftover_needles(path, needles):
    """(entry, needle) of every planted needle some entry of the file holds."""
    with zipfile.ZipFile(path) as z:
        return sorted({(entry, n) for entry, text in entry_texts(z) for n in needles if n in text})


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    folder = os.path.abspath(sys.argv[1])
    build = sys.argv[2] if len(sys.argv) > 2 else "build"
    cli = os.path.abspath(os.path.join(build, "veilwright-cli"))
    os.makedirs(folder, exist_ok=True)
    manifest = build_corpus(folder)
    corpus = os.path.join(folder, "corpus")
    config = os.path.join(folder, "config.json")
    with open(config, "w") as f:
        json.dump(CONFIG, f)
    default = run_cli(cli, corpus, os.path.join(folder, "out-default"), [], config)
    deep = run_cli(cli, corpus, os.path.join(folder, "out-deep"), ["--deep"], config)

    failures = []
    names = sorted(manifest)
    word = [n for n in names if n.endswith(".docx")]
    accepted = [n for n in names if default.get(n, {}).get("status") == "scanned"]
    refused = [n for n in accepted if deep.get(n, {}).get("status") != "scanned"]
    failures += [f"(a) deep refuses {n}: {deep.get(n, {}).get('reason')}" for n in refused]
    residual = [n for n in names if deep.get(n, {}).get("residual_count", 0)]
    failures += [f"(b) {n}: residual_count {deep[n]['residual_count']}" for n in residual]

    planted = present = left = default_kept = 0
    for n in names:
        needles = [needle for _, _, needle in manifest[n]]
        planted += len(needles)
        in_original = {needle for _, needle in leftover_needles(os.path.join(corpus, n), needles)}
        present += len(in_original)
        rec = deep.get(n, {})
        if rec.get("status") != "scanned" or not rec.get("redacted_relpath"):
            continue
        copy = os.path.join(folder, "out-deep", rec["redacted_relpath"])
        for entry, needle in leftover_needles(copy, in_original):
            place = next(pl for pl, _, nd in manifest[n] if nd == needle)
            failures.append(f"(c) {n}:{entry} keeps the {place} item {needle}")
            left += 1
        drec = default.get(n, {})
        if drec.get("redacted_relpath"):
            dcopy = os.path.join(folder, "out-default", drec["redacted_relpath"])
            default_kept += len({nd for _, nd in leftover_needles(dcopy, in_original)})

    # (d): originals once (kept in the folder), deep copies every run.
    pdf_cache = os.path.join(folder, "originals-convert.json")
    converts = {}
    if os.path.exists(pdf_cache):
        with open(pdf_cache) as f:
            converts = json.load(f)
    new = [n for n in names if n not in converts]
    ok = {os.path.basename(x) for x in convertible(
        [os.path.join(corpus, n) for n in new], os.path.join(folder, "pdf"))}
    converts.update({n: n in ok for n in new})
    with open(pdf_cache, "w") as f:
        json.dump(converts, f, indent=1)
    originals_ok = {n for n in names if converts[n]}
    copies = {os.path.join(folder, "out-deep", deep[n]["redacted_relpath"]): n
              for n in names if n in originals_ok and deep.get(n, {}).get("redacted_relpath")}
    copies_ok = {copies[x] for x in convertible(list(copies), os.path.join(folder, "pdf"))}
    not_converted = sorted(set(copies.values()) - copies_ok)
    failures += [f"(d) LibreOffice converts {n} but not its deep copy" for n in not_converted]
    shutil.rmtree(os.path.join(folder, "pdf"), ignore_errors=True)

    def count(status, records):
        return sum(1 for n in names if records.get(n, {}).get("status") == status)

    rows = [
        ("files (Word / Excel)", f"{len(names)} ({len(word)} / {len(names) - len(word)})"),
        ("default: scanned / skipped / error",
         f"{count('scanned', default)} / {count('skipped', default)} / {count('error', default)}"),
        ("deep: scanned / skipped / error",
         f"{count('scanned', deep)} / {count('skipped', deep)} / {count('error', deep)}"),
        ("findings default / deep", f"{sum(r['findings_count'] for r in default.values())} / "
                                    f"{sum(r['findings_count'] for r in deep.values())}"),
        ("(a) accepted by default, refused by deep", f"{len(refused)}"),
        ("(b) deep files with residuals", f"{len(residual)}"),
        ("(c) planted / in originals / left in deep copies", f"{planted} / {present} / {left}"),
        ("    control: left in default copies", f"{default_kept}"),
        ("(d) originals converting / deep copies converting",
         f"{len(originals_ok)} / {len(copies_ok)} of {len(copies)}"),
    ]
    width = max(len(k) for k, _ in rows)
    for k, v in rows:
        print(f"{k.ljust(width)}  {v}")
    return verdict("real-docs", failures)


if __name__ == "__main__":
    sys.exit(main())
