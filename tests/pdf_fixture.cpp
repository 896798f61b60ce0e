/*
 * Builds PDF bytes for tests. The content-stream helpers write Helvetica text operators. make_pdf
 * lays out a catalog, a page tree, a font, and then a page and a content stream for each entry.
 * make_pdf_objects numbers any list of objects from 1 and appends a cross-reference table with
 * computed byte offsets, plus a trailer. When passwords are given, an Rc4Security is built first:
 * it derives the O and U entries and the file key. Each content stream is then encrypted under its
 * own object number, and the encryption dictionary and /ID are added last, so the object count is
 * final before the trailer is written.
 */
#include "tests/pdf_fixture.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "handlers/pdf/marked_content.h"

namespace veilwright::testing_util {

namespace {

// Wraps text as a literal string, putting a backslash before each parenthesis and backslash, so
// "a(b" becomes "(a\(b)" and unbalanced brackets cannot end the string early.
std::string pdf_string(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string hex(const std::string& bytes) { return hex_string_token(bytes); }

// Returns the raw 16-byte digest rather than hex. Both key derivations below cut it to 5 or 10
// bytes.
std::string md5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 unavailable");
  return std::string(reinterpret_cast<char*>(digest), len);
}

// RC4 is gone from OpenSSL's default provider; the cipher is a few lines.
std::string rc4(const std::string& key, const std::string& data) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    // The key schedule indexes key[i % key.size()]. In this file the key is always a 5- or 10-byte
    // cut of an MD5 digest, so it is never empty.
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 255;
    std::swap(s[i], s[j]);
  }
  std::string out = data;
  // i and j carry on across the whole output, so the keystream continues through the data rather
  // than restarting for each byte.
  for (std::size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 255]);
  }
  return out;
}

const std::string kPad(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

// Brings a password to exactly 32 bytes. A longer password keeps its first 32 bytes, and an empty
// one becomes kPad itself.
std::string padded(const std::string& password) { return (password + kPad).substr(0, 32); }

// The standard security handler, revision 2 (40-bit key).
struct Rc4Security {
  std::string o, u, file_key, id;
  std::int32_t permissions = -20;  // everything but copying text

  // The steps run in this order because file_key hashes o, which must exist first. The permissions
  // are fed in as four little-endian bytes: -20 is 0xFFFFFFEC, giving EC FF FF FF. When there is
  // no owner password, the owner key comes from the user password.
  explicit Rc4Security(const PdfPasswords& pw) : id(16, '\x5A') {
    const std::string owner = pw.owner.empty() ? pw.user : pw.owner;
    o = rc4(md5(padded(owner)).substr(0, 5), padded(pw.user));
    auto p = static_cast<std::uint32_t>(permissions);
    std::string p_bytes{static_cast<char>(p & 255), static_cast<char>((p >> 8) & 255),
                        static_cast<char>((p >> 16) & 255), static_cast<char>(p >> 24)};
    file_key = md5(padded(pw.user) + o + p_bytes + id).substr(0, 5);
    u = rc4(file_key, kPad);
  }

  // The per-object key is the 5-byte file key, then the object number's three low bytes, then two
  // zero bytes for generation 0. Its MD5 is cut to 10 bytes (5 + 5). For object 5 the bytes
  // appended are 05 00 00 00 00.
  std::string encrypt(int object, const std::string& data) const {
    std::string key = file_key;
    key += static_cast<char>(object & 255);
    key += static_cast<char>((object >> 8) & 255);
    key += static_cast<char>((object >> 16) & 255);
    key += std::string(2, '\0');  // generation 0
    return rc4(md5(key).substr(0, 10), data);
  }
};

}  // namespace

// Example: {"a", "b"} gives "BT /F1 12 Tf 14 TL 72 740 Td (a) Tj T* (b) Tj T* ET\n". Each T* moves
// down by the 14 pt leading. An empty list yields an empty text block.
std::string pdf_text_lines(const std::vector<std::string>& lines) {
  std::string s = "BT /F1 12 Tf 14 TL 72 740 Td";
  for (const auto& line : lines) {
    s += ' ';
    s += pdf_string(line);
    s += " Tj T*";
  }
  return s + " ET\n";
}

// %g drops trailing zeros, so (72.5, 700) is written as "72.5 700 Td ".
std::string pdf_text_at(double x, double y, const std::string& text) {
  char pos[64];
  std::snprintf(pos, sizeof pos, "%g %g Td ", x, y);
  return "BT /F1 12 Tf " + std::string(pos) + pdf_string(text) + " Tj ET\n";
}

std::string make_pdf(const std::vector<std::string>& page_contents,
                     const std::optional<PdfPasswords>& passwords,
                     const std::string& page_entries) {
  std::optional<Rc4Security> security;
  if (passwords) security.emplace(*passwords);

  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content
  // stream per page, then the encryption dictionary.
  std::vector<std::string> objects(3);
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  std::string kids;
  for (const auto& content : page_contents) {
    // Objects are numbered from 1, so the next page is size() + 1. The first page is 4 with its
    // content at 5, and a second page is 6 with its content at 7.
    int page = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_entries +
                      (page_entries.empty() ? "" : " ") +
                      "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(page + 1) + " 0 R >>");
    // The content is encrypted under its own object number, page + 1, and /Length is the size of
    // the encrypted data.
    std::string data = security ? security->encrypt(page + 1, content) : content;
    objects.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                      "\nendstream");
  }
  // The page tree is filled in last, because kids only lists every page number once the loop has
  // finished.
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_contents.size()) + " >>";
  std::string trailer_extra;
  if (security) {
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O " + hex(security->o) + " /U " +
                      hex(security->u) + " /P " + std::to_string(security->permissions) + " >>");
    // The encryption dictionary was pushed just before, so objects.size() is its object number.
    // The same ID is written as both /ID entries because the key derivation used it.
    trailer_extra = " /Encrypt " + std::to_string(objects.size()) + " 0 R /ID [" +
                    hex(security->id) + " " + hex(security->id) + "]";
  }

  return make_pdf_objects(objects, trailer_extra);
}

std::string make_pdf_objects(const std::vector<std::string>& objects,
                             const std::string& trailer_extra) {
  // The second line is a comment made of high bytes, which marks the file as binary.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the free-list head. Each entry is exactly 20 bytes: ten offset digits, a space,
  // five generation digits, a space, "n", a space and a newline. /Size counts this extra entry, so
  // it is one more than the number of objects.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    out += entry;
  }
  // startxref holds the byte offset where "xref" begins, which was measured before the table was
  // appended.
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" +
         trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace veilwright::testing_util
