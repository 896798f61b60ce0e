#!/usr/bin/python3
"""Runs the Linux and the Windows command line over the same small mixed
tree (text, Word, Excel, PDF; Chinese names) and compares what they write:
the records in results.json and the copies. Then checks that inputs on two
Windows drives (a second folder mapped as D:) are refused as a whole.

They must be equal apart from what the platforms make differ:
- paths: Windows paths carry a drive and "\\"; relative paths, the records'
  own field, are compared as they are (they use "/" on both);
- times and durations;
- the zip bytes of Word and Excel copies (zlib on Windows, ISA-L on Linux):
  the entries' names and uncompressed contents are compared instead;
- report.html and audit.log end their lines with CR LF on Windows;
- PDFs: this Windows build has no PDF library, so each PDF must be recorded
  as skipped, with a reason, and get no copy.

Usage: scripts/windows/compare_cli.py LINUX-CLI WINDOWS-CLI.exe
(WINEPREFIX set to a prefix whose drive Z: is the root.) Exits 1 on any
difference, printing each.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
DOC_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


def docx(path, paragraphs):
    types = (XML + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    rels = (XML + f'<Relationships xmlns="{REL_NS}"><Relationship Id="rId1" '
            f'Type="{DOC_REL}/officeDocument" Target="word/document.xml"/></Relationships>')
    body = "".join(f'<w:p><w:r><w:t xml:space="preserve">{p}</w:t></w:r></w:p>' for p in paragraphs)
    doc = XML + f'<w:document xmlns:w="{W_NS}"><w:body>{body}</w:body></w:document>'
    write_zip(path, [("[Content_Types].xml", types), ("_rels/.rels", rels),
                     ("word/document.xml", doc)])


def xlsx(path, rows):
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml"
    types = (XML + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             f'<Override PartName="/xl/workbook.xml" ContentType="{ct}.sheet.main+xml"/>'
             f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ct}.worksheet+xml"/>'
             f'<Override PartName="/xl/sharedStrings.xml" ContentType="{ct}.sharedStrings+xml"/>'
             '</Types>')
    rels = (XML + f'<Relationships xmlns="{REL_NS}"><Relationship Id="rId1" '
            f'Type="{DOC_REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    book = (XML + f'<workbook xmlns="{S_NS}" xmlns:r="{DOC_REL}"><sheets>'
            '<sheet name="名单" sheetId="1" r:id="rId1"/></sheets></workbook>')
    book_rels = (XML + f'<Relationships xmlns="{REL_NS}">'
                 f'<Relationship Id="rId1" Type="{DOC_REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                 f'<Relationship Id="rId2" Type="{DOC_REL}/sharedStrings" Target="sharedStrings.xml"/>'
                 '</Relationships>')
    strings, cells = [], ""
    for r, row in enumerate(rows, 1):
        cells += f'<row r="{r}">'
        for c, text in enumerate(row):
            cells += f'<c r="{chr(65 + c)}{r}" t="s"><v>{len(strings)}</v></c>'
            strings.append(text)
        cells += "</row>"
    sheet = XML + f'<worksheet xmlns="{S_NS}"><sheetData>{cells}</sheetData></worksheet>'
    sst = (XML + f'<sst xmlns="{S_NS}" count="{len(strings)}">' +
           "".join(f"<si><t>{s}</t></si>" for s in strings) + "</sst>")
    write_zip(path, [("[Content_Types].xml", types), ("_rels/.rels", rels),
                     ("xl/workbook.xml", book), ("xl/_rels/workbook.xml.rels", book_rels),
                     ("xl/worksheets/sheet1.xml", sheet), ("xl/sharedStrings.xml", sst)])


def minimal_pdf(path):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>"]
    text = b"BT /F1 12 Tf 10 50 Td (mail: li.si@example.org) Tj ET"
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(out.tell())
        out.write(f"{i} 0 obj\n{o}\nendobj\n".encode())
    offsets.append(out.tell())
    out.write(b"4 0 obj\n<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream\nendobj\n")
    offsets.append(out.tell())
    out.write(b"5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 6\n0000000000 65535 f \n")
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def make_tree(first, second):
    """`first` holds every kind of file; `second` holds one more text file
    (and becomes drive D: for the two-drive check)."""
    os.makedirs(os.path.join(first, "文本"))
    os.makedirs(os.path.join(first, "办公", "合同"))
    with open(os.path.join(first, "文本", "客户名单.txt"), "w", encoding="utf-8") as f:
        f.write("张三 手机 13812345678，邮箱 zhang.san@example.com\n"
                "李四 电话 13987654321\n没有敏感信息的一行\n")
    with open(os.path.join(first, "文本", "notes.csv"), "w", encoding="utf-8") as f:
        f.write("name,mail\nwang,wang.wu@example.net\n")
    with open(os.path.join(first, "文本", "gbk.txt"), "wb") as f:
        f.write("赵六 13700001111\n".encode("gb18030"))
    docx(os.path.join(first, "办公", "合同", "劳动合同.docx"),
         ["甲方联系人：王五，手机 13600002222。", "邮箱：wang.wu@example.cn", "第三段无敏感信息。"])
    xlsx(os.path.join(first, "办公", "员工名单.xlsx"),
         [["姓名", "手机", "邮箱"], ["孙七", "13500003333", "sun.qi@example.com"],
          ["周八", "13400004444", "无"]])
    minimal_pdf(os.path.join(first, "办公", "扫描件.pdf"))
    os.makedirs(os.path.join(second, "第二盘"))
    with open(os.path.join(second, "第二盘", "电话.txt"), "w", encoding="utf-8") as f:
        f.write("吴九 13300005555\n")


VOLATILE = {"path", "generated_at", "input_root", "output_dir"}


def normalized(value):
    if isinstance(value, dict):
        return {k: normalized(v) for k, v in value.items() if k not in VOLATILE}
    if isinstance(value, list):
        return [normalized(v) for v in value]
    return value


def zip_contents(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i) for i in z.infolist()}


def copies(out):
    found = {}
    for base, _dirs, files in os.walk(out):
        for name in files:
            full = os.path.join(base, name)
            rel = os.path.relpath(full, out).replace(os.sep, "/")
            if rel in ("results.json", "report.html", "audit.log") or rel.startswith("."):
                continue
            found[rel] = full
    return found


def compare(lin_out, win_out, problems):
    with open(os.path.join(lin_out, "results.json"), encoding="utf-8") as f:
        lin = json.load(f)
    with open(os.path.join(win_out, "results.json"), encoding="utf-8") as f:
        win = json.load(f)
    lin_files = {r["relpath"]: r for r in lin["results"]}
    win_files = {r["relpath"]: r for r in win["results"]}
    if sorted(lin_files) != sorted(win_files):
        problems.append(f"files differ: {sorted(lin_files)} / {sorted(win_files)}")
    for rel in sorted(set(lin_files) & set(win_files)):
        lr, wr = lin_files[rel], win_files[rel]
        if rel.endswith(".pdf"):
            if wr.get("status") != "skipped" or "PDF" not in (wr.get("reason") or ""):
                problems.append(f"{rel}: Windows record should skip the PDF with why: {wr}")
            continue
        if normalized(lr) != normalized(wr):
            problems.append(f"{rel}: records differ\n  linux:   {normalized(lr)}\n"
                            f"  windows: {normalized(wr)}")
    lin_meta, win_meta = normalized(lin["meta"]), normalized(win["meta"])
    if lin_meta != win_meta:
        problems.append(f"run records differ\n  linux:   {lin_meta}\n  windows: {win_meta}")

    lc, wc = copies(lin_out), copies(win_out)
    lc = {k: v for k, v in lc.items() if not k.endswith(".pdf.txt")}
    if sorted(lc) != sorted(wc):
        problems.append(f"copies differ: {sorted(lc)} / {sorted(wc)}")
    for rel in sorted(set(lc) & set(wc)):
        if rel.endswith((".docx", ".xlsx")):
            a, b = zip_contents(lc[rel]), zip_contents(wc[rel])
        else:
            with open(lc[rel], "rb") as f:
                a = f.read()
            with open(wc[rel], "rb") as f:
                b = f.read()
        if a != b:
            problems.append(f"copy {rel} differs")
    if len(lin_files) < 7 or len(wc) < 6:
        problems.append(f"too few records ({len(lin_files)}) or copies ({len(wc)}) to compare")
    print(f"  compared {len(lin_files)} records and {len(wc)} copies")
    with open(os.path.join(win_out, "report.html"), "rb") as f:
        report = f.read()
    if b"\n" in report.replace(b"\r\n", b""):
        problems.append("report.html has a line not ended by CR LF")


def wine_path(path, drive_root, letter):
    return letter + ":\\" + os.path.relpath(path, drive_root).replace("/", "\\")


def main():
    linux_cli, windows_cli = sys.argv[1], sys.argv[2]
    prefix = os.environ["WINEPREFIX"]
    work = tempfile.mkdtemp(prefix="vw-compare-")
    drive_d = os.path.join(prefix, "dosdevices", "d:")
    try:
        first, second = os.path.join(work, "甲"), os.path.join(work, "乙")
        make_tree(first, second)
        lin_out = os.path.join(work, "out-linux")
        subprocess.run([linux_cli, "-q", "-o", lin_out, first, os.path.join(second, "第二盘")],
                       check=True)
        win_out = os.path.join(work, "out-windows")
        run = subprocess.run(["wine", windows_cli, "-q", "-o", wine_path(win_out, "/", "Z"),
                              wine_path(first, "/", "Z"),
                              wine_path(os.path.join(second, "第二盘"), "/", "Z")],
                             capture_output=True)
        if run.returncode != 0:
            sys.stderr.buffer.write(run.stdout + run.stderr)
            print(f"  the Windows run ended with {run.returncode}")
            return 1
        problems = []
        # Inputs on two drives have no common root: the run must refuse
        # them as a whole (status 3), saying why, and touch no file.
        if os.path.lexists(drive_d):
            os.remove(drive_d)
        os.symlink(second, drive_d)
        two_out = os.path.join(work, "out-two-drives")
        run = subprocess.run(["wine", windows_cli, "-q", "-o", wine_path(two_out, "/", "Z"),
                              wine_path(first, "/", "Z"), "D:\\第二盘"], capture_output=True)
        message = (run.stdout + run.stderr).decode("utf-8", "replace")
        if run.returncode != 3 or "不在同一个驱动器上" not in message:
            problems.append(f"two drives: status {run.returncode}, said: {message.strip()}")
        if os.path.exists(os.path.join(two_out, "redacted")):
            problems.append("two drives: copies were written")
        compare(lin_out, win_out, problems)
        for p in problems:
            print("  " + p)
        if problems:
            print(f"  kept for a look: {work}")
            return 1
        print("  Linux and Windows runs agree (records and copies)")
    finally:
        if os.path.lexists(drive_d):
            os.remove(drive_d)
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
