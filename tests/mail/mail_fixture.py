#!/usr/bin/env python3
"""Messages for the e-mail tests, and how Python's email package reads one.

make OUT: writes a message with items in the headers people read, in a
GB2312 base64 body, a Big5 quoted-printable HTML body, a text attachment, a
zip attachment, an attachment nobody reads and a forwarded message.

structure FILE: prints, as JSON, the message's tree of parts (content type,
charset, file name), the defects Python found, and the decoded text of
every text part.
"""
import base64
import email
import email.charset
import email.policy
import io
import os
import json
import sys
import zipfile
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import formataddr


def attachment(data, name):
    part = MIMEApplication(data)
    part.add_header("Content-Disposition", "attachment", filename=("utf-8", "", name))
    return part


def make(out):
    msg = MIMEMultipart("mixed")
    msg["From"] = formataddr((str(Header("张三", "utf-8")), "ab@example.com"))
    msg["To"] = "li@example.org"
    msg["Cc"] = '"Wang" <cc@example.net>'
    subject = base64.b64encode("报价 13812345678".encode("gb2312")).decode()
    msg["Subject"] = "=?GB2312?B?" + subject + "?="
    msg["Message-ID"] = "<id.1@mail.example.com>"
    alt = MIMEMultipart("alternative")
    alt.attach(MIMEText("您好，电话 13912345678，其他内容保留。\n", "plain", "gb2312"))
    big5 = email.charset.Charset("big5")
    big5.body_encoding = email.charset.QP
    alt.attach(MIMEText("<p>郵件 big5@example.com 其他內容保留</p>\n", "html", big5))
    msg.attach(alt)
    msg.attach(attachment("名单 13712345678\n".encode("utf-8"), "名单.txt"))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("inner.txt", "zip@example.com\n")
    msg.attach(attachment(buf.getvalue(), "包.zip"))
    msg.attach(attachment(b"\x00\x01 13612345678", "data.bin"))
    inner = MIMEText("转发 fwd@example.com\n", "plain", "utf-8")
    inner["Subject"] = "fwd"
    msg.attach(MIMEMessage(inner))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "wb") as f:
        f.write(msg.as_bytes())


def structure(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    parts, defects, texts = [], [], []
    for part in msg.walk():
        parts.append([part.get_content_type(), part.get_content_charset(), part.get_filename()])
        defects += [type(d).__name__ for d in part.defects]
        if part.get_content_maintype() == "text":
            texts.append(part.get_content())
    headers = {k: str(msg[k]) for k in ("From", "To", "Cc", "Subject")}
    print(json.dumps({"parts": parts, "defects": defects, "texts": texts, "headers": headers},
                     ensure_ascii=False))


if __name__ == "__main__":
    {"make": make, "structure": structure}[sys.argv[1]](sys.argv[2])
