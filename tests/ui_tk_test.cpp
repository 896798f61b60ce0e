// The Tcl/Tk layer: integer reading, list quoting, and commands whose
// arguments are never evaluated as code.
#include <gtest/gtest.h>

#include "tests/ui_window_fixture.h"
#include "ui/messages_zh.h"
#include "ui/tk.h"

namespace veilwright {
namespace {

TEST(TkIntFromText, ReadsWholeThenRealNumbersCutTowardZero) {
  struct Row {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  std::vector<Row> rows = {
      {"3", 3},
      {" 42 ", 42},
      {"-5", -5},
      {"3.9", 3},
      {"-3.9", -3},
      {"250", 250},
      {"1e2", 100},
      {"4294967295", 4294967295LL},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"3a", std::nullopt},
      {"NaN", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(tk_int_from_text(r.text), r.expected);
  }
}

TEST(TclList, MergeAndSplitRoundTripHostileText) {
  std::vector<std::string> items = {"a b",
                                    "[exec rm -rf /]",
                                    "$HOME",
                                    "{",
                                    "}",
                                    "\\",
                                    "",
                                    "中 文",
                                    std::string("nul\0inside", 10),
                                    "\xF0\x9F\x98\x80"};
  auto back = split_tcl_list(merge_tcl_list(items));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, items);
  EXPECT_FALSE(split_tcl_list("{unbalanced"));
}

// Text comes out of Tcl as UTF-8, not in Tcl's own forms of NUL (C0 80) and
// of a character beyond U+FFFF written as an escape pair (two surrogates).
TEST(TclList, ItemsComeOutAsUtf8) {
  const struct {
    std::string list;
    std::vector<std::string> items;
  } rows[] = {
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
      {"\\ud83d\\ude00.txt \\u4e2d", {"\xF0\x9F\x98\x80.txt", "中"}},
      {"\\ud83d x", {"\xEF\xBF\xBD", "x"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.list);
    EXPECT_EQ(split_tcl_list(r.list), std::optional(r.items));
  }
}

using ui_test::WindowTest;

TEST_F(WindowTest, CommandArgumentsAndVariablesAreNeverEvaluated) {
  std::string hostile = "[set ::vw_pwned 1] $::env(HOME) {x";
  EXPECT_EQ(tk().call({"string", "length", hostile}), std::to_string(hostile.size()));
  StringVar v(tk(), "probe", hostile);
  EXPECT_EQ(v.get(), hostile);
  EXPECT_FALSE(tk().try_call({"set", "::vw_pwned"}));
  EXPECT_THROW(tk().call({"no_such_command"}), TkError);

  // A C++ callback receives its arguments as they were given; its exception
  // becomes a Tcl error with the message.
  std::vector<std::string> seen;
  std::string cmd = tk().create_command("probe", [&](const std::vector<std::string>& args) {
    seen = args;
    if (args.size() == 1 && args[0] == "fail") throw std::runtime_error("失败了");
    return std::string("ok");
  });
  EXPECT_EQ(tk().call({cmd, hostile, ""}), "ok");
  EXPECT_EQ(seen, (std::vector<std::string>{hostile, ""}));
  try {
    tk().call({cmd, "fail"});
    ADD_FAILURE() << "no error";
  } catch (const TkError& e) {
    EXPECT_STREQ(e.what(), "失败了");
  }
  tk().delete_command(cmd);
}

TEST_F(WindowTest, TimersRunOnceInOrderAndCanBeCancelled) {
  std::vector<int> ran;
  tk().after(30, [&] { ran.push_back(2); });
  tk().after_idle([&] { ran.push_back(1); });
  auto cancelled = tk().after(10, [&] { ran.push_back(99); });
  tk().cancel_timer(cancelled);
  ASSERT_TRUE(wait_until([&] { return ran.size() >= 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  IntVar n(tk(), "n", 7);
  tk().set_var(n.name(), "7.8");
  EXPECT_EQ(n.get(), 7);
  tk().set_var(n.name(), "seven");
  EXPECT_THROW(n.get(), TkError);
  EXPECT_EQ(n.try_get(), std::nullopt);
  BoolVar b(tk(), "b", true);
  EXPECT_TRUE(b.get());
  tk().set_var(b.name(), "no");
  EXPECT_FALSE(b.get());
}

TEST_F(WindowTest, ToolkitDialogTextsAreChineseWhateverTheLocale) {
  // The texts Tk's own dialogs look up, as their code looks them up.
  auto tk_text = [&](const std::string& key) {
    return call({"namespace", "inscope", "::tk", "::msgcat::mc", key});
  };
  call({"msgcat::mclocale", "C"});
  ASSERT_EQ(tk_text("&Cancel"), "&Cancel");
  use_chinese_tk_messages(tk());
  EXPECT_EQ(tk_text("&Cancel"), "&取消");
  EXPECT_EQ(tk_text("OK"), "确定");
  EXPECT_EQ(tk_text("All Files"), "所有文件");
}

}  // namespace
}  // namespace veilwright
