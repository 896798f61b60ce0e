#include "bench/corpus.h"

#include <array>
#include <random>
#include <string_view>

namespace veilwright::bench {

namespace {

constexpr std::array<std::string_view, 48> kChinese = {
    "我们", "今天", "系统", "数据", "用户", "文件", "处理", "需要", "已经", "完成", "报告", "项目",
    "会议", "时间", "问题", "方案", "客户", "服务", "管理", "部门", "安全", "检查", "结果", "分析",
    "重要", "信息", "通知", "公司", "工作", "进行", "发展", "技术", "市场", "产品", "计划", "目标",
    "提供", "支持", "更新", "版本", "配置", "网络", "记录", "内容", "地址", "电话", "联系", "邮件"};

constexpr std::array<std::string_view, 48> kEnglish = {
    "the",     "report", "system",  "data",    "user",       "file",     "process", "needs",
    "already", "done",   "project", "meeting", "time",       "issue",    "plan",    "client",
    "service", "manage", "team",    "review",  "result",     "analysis", "key",     "note",
    "company", "work",   "market",  "product", "target",     "provide",  "support", "update",
    "version", "config", "network", "record",  "content",    "address",  "contact", "mail",
    "with",    "from",   "into",    "about",   "well-known", "draft",    "owner",   "status"};

constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kUpperDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kB64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

class Writer {
 public:
  explicit Writer(std::uint64_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  void chars(std::string& out, std::string_view alphabet, int n) {
    for (int i = 0; i < n; ++i) out += alphabet[pick(static_cast<int>(alphabet.size()))];
  }
  void digits(std::string& out, int n) { chars(out, "0123456789", n); }

  // A sentence without any item: short numbers stay under every detector's
  // digit count and never form dotted quads.
  void sentence(std::string& out) {
    if (chance(55)) {
      int n = 6 + pick(14);
      for (int i = 0; i < n; ++i) {
        out += kChinese[pick(kChinese.size())];
        if (chance(8)) out += "，";
        if (chance(5)) {
          out += std::to_string(1 + pick(99));
          out += "个";
        }
      }
      if (chance(10)) {
        out += "：第";
        out += std::to_string(1 + pick(20));
        out += "章";
      }
      out += chance(85) ? "。" : "！";
    } else {
      int n = 6 + pick(12);
      for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        std::string_view w = kEnglish[pick(kEnglish.size())];
        if (i == 0) {
          out += static_cast<char>(w[0] - 32);
          out.append(w.substr(1));
        } else {
          out += w;
        }
        if (chance(5)) out += ',';
        if (chance(4)) {
          out += ' ';
          out += std::to_string(pick(2000));
          out += " items";
        }
      }
      if (chance(10)) out += ": see 3.5";
      out += ". ";
    }
    if (chance(12)) out += chance(50) ? "\n" : "\r\n";
    if (chance(3)) {
      out += "  count = ";
      out += std::to_string(pick(500));
      out += ";\n";
    }
  }

  void item(std::string& out) {
    switch (pick(10)) {
      case 0:  // e-mail
        out += ' ';
        chars(out, "abcdefghijklmnopqrstuvwxyz", 3 + pick(6));
        if (chance(40)) {
          out += '.';
          chars(out, "abcdefghijklmnopqrstuvwxyz", 2 + pick(5));
        }
        out += '@';
        chars(out, "abcdefghijklmnopqrstuvwxyz", 3 + pick(6));
        out += chance(50) ? ".com" : ".com.cn";
        out += ' ';
        break;
      case 1:  // phone
        switch (pick(3)) {
          case 0:
            out += "电话13";
            digits(out, 9);
            break;
          case 1:
            out += " 138-";
            digits(out, 4);
            out += '-';
            digits(out, 4);
            break;
          default:
            out += " +86 139 ";
            digits(out, 4);
            out += ' ';
            digits(out, 4);
        }
        out += "，";
        break;
      case 2:  // IPv4
        out += " 服务器 ";
        for (int i = 0; i < 4; ++i) {
          if (i) out += '.';
          out += std::to_string(pick(256));
        }
        out += ' ';
        break;
      case 3:  // ID-like
        out += " ID ";
        digits(out, 8);
        out += '-';
        digits(out, 6);
        out += ' ';
        break;
      case 4:  // AWS access key
        out += " AKIA";
        chars(out, kUpperDigits, 16);
        out += ' ';
        break;
      case 5:  // web token
        out += " Bearer eyJ";
        chars(out, kB64, 20 + pick(20));
        out += '.';
        chars(out, kB64, 30 + pick(30));
        out += '.';
        chars(out, kB64, 30 + pick(20));
        out += ' ';
        break;
      case 6:  // API key
        out += chance(50) ? " sk-" : " api_";
        chars(out, kAlnum, 24 + pick(16));
        out += ' ';
        break;
      case 7:  // private key block
        out += "\n-----BEGIN RSA PRIVATE KEY-----\n";
        for (int i = 0; i < 4; ++i) {
          chars(out, kAlnum, 64);
          out += '\n';
        }
        out += "-----END RSA PRIVATE KEY-----\n";
        break;
      default: {  // password assignment
        bool quoted = chance(50);
        out += quoted ? "\npassword = \"" : "\ntoken: ";
        chars(out, kAlnum, 8 + pick(8));
        out += quoted ? "\"\n" : "\n";
        break;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

std::string generate(std::size_t bytes, std::uint64_t seed, int item_every) {
  Writer w(seed);
  std::string out;
  out.reserve(bytes + 1024);
  std::string piece;
  while (true) {
    piece.clear();
    w.sentence(piece);
    if (item_every > 0 && w.pick(item_every) == 0) w.item(piece);
    if (out.size() + piece.size() > bytes) break;
    out += piece;
  }
  return out;
}

}  // namespace

std::string make_mixed_corpus(std::size_t bytes, std::uint64_t seed, int item_every) {
  return generate(bytes, seed, item_every);
}

std::string make_clean_corpus(std::size_t bytes, std::uint64_t seed) {
  return generate(bytes, seed, 0);
}

}  // namespace veilwright::bench
