/*
 * Turns stored numbers into the text a user reads. builtin_date_style and
 * date_style_of_format_code give each format a DateStyle. number_text writes plain numbers, and
 * serial_text writes a serial as ISO date or time text for that style. The serial is rounded to
 * the whole second before it is split into days and a time of day. The functions share no state.
 */
#include "handlers/xlsx/number_format.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veilwright {

DateStyle builtin_date_style(std::uint32_t id) {
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) ||
      id == 57 || id == 58)
    return DateStyle::date;
  if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47 || id == 55 ||
      id == 56)
    return DateStyle::time;
  if (id == 22) return DateStyle::date_time;
  if (id == 46) return DateStyle::elapsed_time;
  return DateStyle::none;
}

DateStyle date_style_of_format_code(std::string_view code) {
  // One flag per date or time letter seen outside quotes, escapes and brackets.
  bool y = false, d = false, m = false, h = false, s = false, elapsed = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    // Only the first section counts: "yyyy;@" stops at the ";".
    if (c == ';') break;
    if (c == '"') {
      std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      std::string_view inner = code.substr(i + 1, close - i - 1);
      // A bracket holding only h, m and s letters ("[h]", "[mm]") marks elapsed time. Colours like
      // "[Red]" and conditions like "[>100]" hold other characters and are passed over; "[]"
      // counts for nothing.
      bool all_time = !inner.empty();
      for (char k : inner) {
        char l = static_cast<char>(k | 0x20);
        if (l != 'h' && l != 'm' && l != 's') all_time = false;
      }
      if (all_time) elapsed = true;
      i = close;
    } else {
      switch (c | 0x20) {
        case 'y':
          y = true;
          break;
        case 'd':
          d = true;
          break;
        case 'm':
          m = true;
          break;
        case 'h':
          h = true;
          break;
        case 's':
          s = true;
          break;
        case 'a':
          // Only "AM/PM" or "A/P" mark a clock time without an h; any other "a" is ignored.
          if (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm" ||
              code.substr(i, 3) == "A/P" || code.substr(i, 3) == "a/p")
            h = true;
          break;
        default:
          break;
      }
    }
  }
  // An m next to h or s is read as minutes: "h:mm" gives time, "mm:ss" gives time, "yyyy-mm-dd
  // hh:mm" gives date_time, "[h]:mm" gives elapsed_time.
  bool date = y || d || (m && !h && !s && !elapsed);
  bool time = h || s || elapsed;
  if (elapsed && !date) return DateStyle::elapsed_time;
  if (date && time) return DateStyle::date_time;
  if (date) return DateStyle::date;
  if (time) return DateStyle::time;
  return DateStyle::none;
}

std::string number_text(double value) {
  // Below 2^53 every whole double is exact, so these print as integers without ".0".
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    long long whole = static_cast<long long>(value);
    return std::to_string(whole);  // -0.0 becomes "0"
  }
  // The shortest digits that read back, from the scientific form; written
  // out in full unless the exponent is extreme.
  char buf[64];
  // With no precision given, to_chars writes the shortest digits that read back: 1234.5 gives
  // "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e = sci.find('e');
  // atoi reads the sign too: "+03" gives 3 and "-05" gives -5.
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  if (exponent < -7 || exponent >= 21) return std::string(sci);
  bool negative = sci[0] == '-';
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  std::string out = negative ? "-" : "";
  // Traces: "1.2345e+03" gives point 4, so "1234.5". "1e-01" gives point 0, so "0.1". "1.5e-05"
  // gives point -4, so "0.000015". "1e+20" gives point 21, so "1" is followed by 20 zeros.
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::optional<std::string> serial_text(double serial, DateStyle style, bool date1904) {
  using namespace std::chrono;
  // Written as !(serial >= 0.0) so that NaN is rejected too.
  if (style == DateStyle::none || !(serial >= 0.0) || serial >= 2958466.0) return std::nullopt;
  // Rounding the whole serial first lets 1.99999999 become 172800 seconds, which is day 2 at
  // 00:00:00, rather than a time of 24:00:00.
  long long total = std::llround(serial * 86400.0);
  long long days = total / 86400;
  long long secs = total % 86400;
  char time_buf[32];
  std::snprintf(time_buf, sizeof time_buf, "%02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60,
                secs % 60);
  if (style == DateStyle::elapsed_time) {
    // Hours are counted over the whole total: serial 1.5 gives "36:00:00".
    std::snprintf(time_buf, sizeof time_buf, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return std::string(time_buf);
  }
  if (style == DateStyle::time) return std::string(time_buf);

  std::string date;
  // Days 0 and 60 of the 1900 system fall on no real calendar day, so they get fixed text.
  if (!date1904 && days == 0) {
    date = "1900-01-00";
  } else if (!date1904 && days == 60) {
    date = "1900-02-29";
  } else {
    // Excel counts 1900 as a leap year, so serials up to 59 sit one day later
    // than the common epoch suggests.
    sys_days epoch = date1904    ? sys_days{year{1904} / 1 / 1}
                     : days < 60 ? sys_days{year{1899} / 12 / 31}
                                 : sys_days{year{1899} / 12 / 30};
    // Serial 59 from the 1899-12-31 epoch lands on 1900-02-28, and serial 61 from 1899-12-30 on
    // 1900-03-01, skipping the fictitious day 60.
    year_month_day ymd{epoch + std::chrono::days{days}};
    // A year past four digits gives nothing rather than a wider field.
    if (static_cast<int>(ymd.year()) > 9999) return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    date = buf;
  }
  if (style == DateStyle::date) return date;
  return date + " " + time_buf;
}

}  // namespace veilwright
