/*
 * Parses a saved e-mail with GMime, finds items in the headers people read, in the text bodies and
 * in members, and can write a redacted copy. process_mail parses the bytes and runs one MailWalk:
 * first over the top message's headers, then recursively over its MIME tree. The walk descends
 * multiparts, sends forwarded messages and named or non-text parts to the member handler for their
 * extension through read_member, and decodes and redacts text parts in place. It gathers findings
 * into the shared result, keeps a list of what was not read and sets a changed flag. Only a set
 * flag makes the message get serialised again; otherwise the input bytes are the copy.
 */
#include "handlers/mail/mail.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "core/utf8.h"
#include "handlers/mail/charset.h"

namespace veilwright {

namespace {

// Deleter for GMime's reference-counted objects, so every early return or thrown exception drops
// the reference held; a null pointer is left alone.
struct Unref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Format options are released with their own free function, not by unreferencing them.
struct FreeOptions {
  void operator()(GMimeFormatOptions* p) const { g_mime_format_options_free(p); }
};

// Strings that the GMime header utilities return are released with g_free.
struct FreeText {
  void operator()(char* p) const { g_free(p); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

void init_library() {
  // call_once makes g_mime_init run a single time, even when several threads process mail at once.
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// The headers that carry what people read and write: names, addresses,
// subjects, and the routes that repeat the addresses. Message ids, dates
// and the MIME headers are structure and stay as they are.
const std::set<std::string>& read_headers() {
  // Names are lower-case; the lookup lower-cases each header name before comparing, so "Subject"
  // and "SUBJECT" both match.
  static const std::set<std::string> names = {"from",
                                              "to",
                                              "cc",
                                              "bcc",
                                              "reply-to",
                                              "sender",
                                              "subject",
                                              "comments",
                                              "keywords",
                                              "return-path",
                                              "delivered-to",
                                              "x-original-to",
                                              "received",
                                              "resent-from",
                                              "resent-to",
                                              "resent-cc",
                                              "resent-sender",
                                              "disposition-notification-to",
                                              "thread-topic"};
  return names;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Strips ASCII blanks and line ends from both sides: "  a b \r\n" gives "a b", and an all-blank
// string gives "".
std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A stream without a byte array gives an empty string.
std::string stream_bytes(GMimeStream* stream) {
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return array ? std::string(reinterpret_cast<const char*>(array->data), array->len) : "";
}

// A part's content with its transfer encoding undone.
std::string decoded_content(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return "";
  // The data wrapper undoes base64 or quoted-printable while it writes into the memory stream; a
  // failed write throws instead of returning partial bytes.
  Owned<GMimeStream> mem(g_mime_stream_mem_new());
  if (g_mime_data_wrapper_write_to_stream(content, mem.get()) < 0)
    throw std::runtime_error("邮件部分的内容无法解码");
  return stream_bytes(mem.get());
}

// Gives a part new content; the message writer encodes it with the part's
// transfer encoding, which becomes quoted-printable when 7-bit no longer
// holds it.
void set_content(GMimePart* part, const std::string& bytes) {
  Owned<GMimeStream> mem(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Owned<GMimeDataWrapper> wrapper(
      g_mime_data_wrapper_new_with_stream(mem.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
  const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
  const bool seven_bit =
      encoding == GMIME_CONTENT_ENCODING_DEFAULT || encoding == GMIME_CONTENT_ENCODING_7BIT;
  // For example, a part declared 7bit whose new text holds "é" switches to quoted-printable so the
  // written message stays 7-bit; a base64 part keeps base64.
  if (seven_bit && !is_ascii(bytes))
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
}

std::string message_bytes(GMimeMessage* message, bool crlf) {
  // DOS newlines are chosen only when the caller asks for them, so the copy can keep the line-end
  // style of the input.
  std::unique_ptr<GMimeFormatOptions, FreeOptions> options(g_mime_format_options_new());
  if (crlf) g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  Owned<GMimeStream> mem(g_mime_stream_mem_new());
  if (g_mime_object_write_to_stream(GMIME_OBJECT(message), options.get(), mem.get()) < 0)
    throw std::runtime_error("邮件副本无法写出");
  return stream_bytes(mem.get());
}

// Returns an empty owner when GMime cannot build a message from the bytes; each caller turns that
// into an exception.
Owned<GMimeMessage> parse_message(std::string_view bytes) {
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return Owned<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

// Walks one message, recording findings in the shared result and editing parts in place unless the
// run is dry; it must not outlive the input and result it refers to.
class MailWalk {
 public:
  MailWalk(const HandlerInput& in, MemberHandlerFor handler_for, HandlerResult& result)
      : in_(in), handler_for_(handler_for), result_(result) {}

  // Each header is unfolded, decoded from RFC 2047 words, made valid UTF-8 and trimmed before
  // detection; a header with items gets its value set again, encoded as UTF-8. In a dry run the
  // findings are kept and the header is left untouched.
  void headers(GMimeObject* object) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int n = g_mime_header_list_get_count(list);
    for (int i = 0; i < n; ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
      const char* name = g_mime_header_get_name(header);
      const char* raw = g_mime_header_get_raw_value(header);
      if (!name || !raw || !read_headers().count(ascii_lower(name))) continue;
      OwnedText unfolded(g_mime_utils_header_unfold(raw));
      OwnedText decoded(g_mime_utils_header_decode_text(nullptr, unfolded.get()));
      const std::string text = trimmed(sanitize_utf8(decoded ? decoded.get() : ""));
      std::string redacted;
      // The finding is labelled with the header name as it appears in the message.
      if (!find_items(text, std::string("邮件头 ") + name, redacted)) continue;
      if (in_.dry_run) continue;
      g_mime_header_set_value(header, nullptr, redacted.c_str(), "utf-8");
      changed_ = true;
    }
  }

  void walk(GMimeObject* object) {
    // This check must come before the multipart one, because an encrypted multipart is also a
    // multipart and its encrypted pieces would otherwise be read as noise.
    if (GMIME_IS_MULTIPART_ENCRYPTED(object)) {
      not_read_.push_back("加密部分");
      return;
    }
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      const int n = g_mime_multipart_get_count(multipart);
      for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(multipart, i));
      return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
      inner_message(GMIME_MESSAGE_PART(object));
      return;
    }
    // Anything that is neither a container nor a leaf part is skipped.
    if (!GMIME_IS_PART(object)) return;
    GMimePart* part = GMIME_PART(object);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* filename = g_mime_part_get_filename(part);
    // Any text subtype counts as text; html only chooses the label its findings get.
    const bool text = type && g_mime_content_type_is_type(type, "text", "*");
    // Text without a file name is read as a body, whatever its disposition;
    // anything named is a file for the handler of its extension.
    if (text && !(filename && *filename))
      body(part, type && g_mime_content_type_is_type(type, "text", "html"));
    else
      attachment(part, filename);
  }

  bool changed() const { return changed_; }
  // Moves the list out, so call it once, after the walk.
  std::vector<std::string> take_not_read() { return std::move(not_read_); }

 private:
  // Detects in `text`; false when nothing is there. Otherwise the findings
  // go to the result, named by `where`, and `redacted` holds the new text.
  bool find_items(const std::string& text, const std::string& where, std::string& redacted) {
    // Every finding is tagged with `where` before it joins the result, and the redaction is
    // applied to the whole text at once.
    auto detections = in_.engine.detect(text);
    if (detections.empty()) return false;
    auto [out, findings] = in_.engine.apply_redaction(text, detections);
    for (Finding& f : findings) {
      f.part = where;
      result_.findings.push_back(std::move(f));
    }
    redacted = std::move(out);
    return true;
  }

  void body(GMimePart* part, bool html) {
    const char* declared = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    // A missing charset parameter becomes "", which charset_to_utf8 treats as undeclared.
    const std::string charset = declared ? declared : "";
    const std::string text = charset_to_utf8(decoded_content(part), charset);
    std::string redacted;
    if (!find_items(text, html ? "HTML 正文" : "正文", redacted) || in_.dry_run) return;
    // Written back in the declared charset; in UTF-8, declared so, when
    // that charset cannot hold the redacted text.
    std::optional<std::string> bytes;
    // Example: no charset and ASCII-only redacted text is written as it is, with no parameter
    // added; ISO-8859-1 text that now holds a character outside that set is written as UTF-8, and
    // the parameter becomes utf-8.
    if (!charset.empty())
      bytes = utf8_to_charset(redacted, charset);
    else if (is_ascii(redacted))
      bytes = redacted;
    if (!bytes) {
      bytes = redacted;
      g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    }
    set_content(part, *bytes);
    changed_ = true;
  }

  void attachment(GMimePart* part, const char* filename) {
    // Unnamed members are numbered in walk order, 附件1, 附件2 and so on, and the counter moves only
    // for unnamed parts.
    const std::string label =
        filename && *filename ? sanitize_utf8(filename) : "附件" + std::to_string(++unnamed_);
    const HandlerFunction process = handler_for_(member_extension(label));
    if (!process) {
      // A member no handler reads is kept as it was and listed as not read.
      not_read_.push_back(label);
      return;
    }
    const std::string bytes = decoded_content(part);
    std::optional<std::string> copy = read_member(result_, process, bytes, label, in_, in_.limits);
    // No copy from read_member leaves the part's bytes unchanged.
    if (!copy || in_.dry_run) return;
    set_content(part, *copy);
    changed_ = true;
  }

  // A forwarded message: read as a message of its own, by the handler of
  // ".eml", so that nesting is counted as for any container.
  void inner_message(GMimeMessagePart* part) {
    GMimeMessage* message = g_mime_message_part_get_message(part);
    if (!message) return;
    const HandlerFunction process = handler_for_(".eml");
    // The number is taken before the handler check, so every forwarded message gets its own number
    // even when it is not read.
    const std::string label = "转发的邮件" + std::to_string(++forwarded_) + ".eml";
    if (!process) {
      not_read_.push_back(label);
      return;
    }
    // Serialised with LF line ends and handed to the ".eml" handler as a separate file.
    const std::string bytes = message_bytes(message, false);
    std::optional<std::string> copy = read_member(result_, process, bytes, label, in_, in_.limits);
    if (!copy || in_.dry_run) return;
    // The redacted copy is parsed again and replaces the inner message; a copy that cannot be
    // parsed throws rather than leaving the original in place.
    Owned<GMimeMessage> redacted = parse_message(*copy);
    if (!redacted) throw std::runtime_error("转发的邮件副本无法解析");
    g_mime_message_part_set_message(part, redacted.get());
    changed_ = true;
  }

  const HandlerInput& in_;
  MemberHandlerFor handler_for_;
  HandlerResult& result_;
  // Labels of the members left unread, later passed to list_members_not_read.
  std::vector<std::string> not_read_;
  bool changed_ = false;
  int unnamed_ = 0;
  int forwarded_ = 0;
};

}  // namespace

HandlerResult process_mail(const HandlerInput& in, MemberHandlerFor handler_for) {
  init_library();
  return read_container("邮件", [&](HandlerResult& result) {
    Owned<GMimeMessage> message = parse_message(in.bytes);
    if (!message) throw std::runtime_error("不是可以解析的邮件");
    MailWalk walk(in, handler_for, result);
    walk.headers(GMIME_OBJECT(message.get()));
    // A message with no MIME part has only its headers read.
    if (GMimeObject* body = g_mime_message_get_mime_part(message.get())) walk.walk(body);
    list_members_not_read(result, walk.take_not_read(), in.engine);
    if (in.dry_run) return;
    // A message with nothing to change is copied byte for byte.
    const bool crlf = in.bytes.find("\r\n") != std::string_view::npos;
    result.copy = walk.changed() ? message_bytes(message.get(), crlf) : std::string(in.bytes);
  });
}

}  // namespace veilwright
