// A thin C++ layer over one Tcl/Tk interpreter.
//
// Every toolkit command is called with an argument vector, never with a
// script assembled from text, so a path or anything the user typed is always
// one argument and never code. C++ callbacks become Tcl commands; timers go
// through Tcl's `after`. The interpreter and everything here belong to the
// thread that created the Tk object: no other thread may call into it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

// A toolkit command failed; the message is the interpreter's result.
class TkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits `text` as a Tcl list; nothing when it is not a well-formed list.
// Needs no interpreter and no display.
std::optional<std::vector<std::string>> split_tcl_list(std::string_view text);

// The Tcl list whose elements are `items`, quoted as Tcl quotes them.
std::string merge_tcl_list(const std::vector<std::string>& items);

// Reads `text` as the toolkit reads an integer variable: a whole number as it
// is, else a real number cut toward zero. Nothing for any other text (an
// empty one included) and for a real number outside the 64-bit range.
std::optional<std::int64_t> tk_int_from_text(std::string_view text);

class Tk {
 public:
  // Result text of a command (what the command returns to the toolkit).
  using Command = std::function<std::string(const std::vector<std::string>& args)>;

  // Creates the interpreter and loads Tk into it (needs a display).
  // Throws TkError when either step fails.
  Tk();
  ~Tk();
  Tk(const Tk&) = delete;
  Tk& operator=(const Tk&) = delete;

  // Runs one command given as its words; returns its result text.
  // Throws TkError with the interpreter's message on failure.
  std::string call(const std::vector<std::string>& argv);
  // As call, but a failure only returns false.
  bool try_call(const std::vector<std::string>& argv, std::string* result = nullptr) noexcept;

  // Registers `fn` as a new Tcl command and returns its unique name. An
  // exception thrown by `fn` becomes a Tcl error carrying its message.
  std::string create_command(const std::string& hint, Command fn);
  void delete_command(const std::string& name);

  // Runs `fn` once after `ms` milliseconds (`after ms`) or when the toolkit is
  // next idle (`after idle`). Returns an id for cancel_timer.
  std::uint64_t after(int ms, std::function<void()> fn);
  std::uint64_t after_idle(std::function<void()> fn);
  void cancel_timer(std::uint64_t id);

  // A fresh global variable name that starts with `hint`.
  std::string unique_name(const std::string& hint);

  // Global variables.
  void set_var(const std::string& name, const std::string& value);
  std::string get_var(const std::string& name);
  void unset_var(const std::string& name) noexcept;
  // Integer reading of a variable (see tk_int_from_text); throws TkError.
  std::int64_t get_int_var(const std::string& name);
  // Boolean reading as Tcl reads one ("1", "true", "yes", "on" ...); throws TkError.
  bool get_bool_var(const std::string& name);

  // Runs the event loop until every window is gone.
  void main_loop();
  // Handles every pending event, idle callbacks included (`update`).
  void update();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A Tk variable holding text, bound to controls by its name.
class StringVar {
 public:
  StringVar(Tk& tk, const std::string& hint, const std::string& initial);
  ~StringVar();
  StringVar(const StringVar&) = delete;
  StringVar& operator=(const StringVar&) = delete;
  const std::string& name() const { return name_; }
  std::string get() const;
  void set(const std::string& value);

 private:
  Tk& tk_;
  std::string name_;
};

// A Tk variable holding a whole number; get() reads it as the toolkit does.
class IntVar {
 public:
  IntVar(Tk& tk, const std::string& hint, std::int64_t initial);
  ~IntVar();
  IntVar(const IntVar&) = delete;
  IntVar& operator=(const IntVar&) = delete;
  const std::string& name() const { return name_; }
  // Throws TkError when the text is no number.
  std::int64_t get() const;
  // Nothing when the text is no number.
  std::optional<std::int64_t> try_get() const;
  std::string text() const;
  void set(std::int64_t value);

 private:
  Tk& tk_;
  std::string name_;
};

// A Tk variable holding true or false (stored as "1" / "0").
class BoolVar {
 public:
  BoolVar(Tk& tk, const std::string& hint, bool initial);
  ~BoolVar();
  BoolVar(const BoolVar&) = delete;
  BoolVar& operator=(const BoolVar&) = delete;
  const std::string& name() const { return name_; }
  // Throws TkError when the text is no boolean.
  bool get() const;
  void set(bool value);

 private:
  Tk& tk_;
  std::string name_;
};

}  // namespace veilwright
