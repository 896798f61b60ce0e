/*
 * Wraps one Tcl interpreter with Tk loaded. Strings enter through new_obj and leave through
 * text_from_tcl, which convert between UTF-8 and Tcl's internal form. Each C++ callable registered
 * with create_command lives in a heap holder that the interpreter frees when the command is
 * deleted; run_command turns its result or exception into a Tcl result. Timers share one
 * dispatcher command made in the constructor and keyed by ids in a map. Each variable wrapper owns
 * one uniquely named global, which it unsets on destruction. The list and integer helpers need the
 * Tcl library but no interpreter.
 */
#include "ui/tk.h"

#include <tcl.h>
#include <tk.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "core/utf8.h"

#ifndef TCL_SIZE_MAX
using Tcl_Size = int;
#endif

namespace veilwright {
namespace {

// Tcl needs its library located once per process before any interpreter or
// list function is used.
void ensure_tcl_library() {
  static std::once_flag once;
  // call_once runs this only on the first call, however many entry points call it.
  std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
}

// Tcl reads its strings as UTF-8 with NUL written as C0 80; bytes that are
// not valid UTF-8 can make it read past a string's end, so they become
// U+FFFD before they reach Tcl.
Tcl_Obj* new_obj(std::string_view s) {
  // Valid UTF-8 without NUL goes to Tcl unchanged.
  if (is_valid_utf8(s) && s.find('\0') == std::string_view::npos)
    return Tcl_NewStringObj(s.data(), static_cast<Tcl_Size>(s.size()));
  std::string safe;
  // The text is sanitized first, then each NUL becomes C0 80: "a\0b" is sent as a, C0, 80, b.
  for (char c : sanitize_utf8(s)) {
    if (c == '\0')
      safe += "\xC0\x80";
    else
      safe += c;
  }
  return Tcl_NewStringObj(safe.data(), static_cast<Tcl_Size>(safe.size()));
}

// The ten bits a surrogate half written as three bytes at `at` carries, or
// -1 when there is none; `marker` is 0xA0 for a high half, 0xB0 for a low one.
int surrogate_bits(std::string_view s, std::size_t at, unsigned marker) {
  // A tail shorter than three bytes holds no half.
  if (at + 3 > s.size()) return -1;
  const auto b0 = static_cast<unsigned char>(s[at]), b1 = static_cast<unsigned char>(s[at + 1]),
             b2 = static_cast<unsigned char>(s[at + 2]);
  // Lead byte ED with second byte A0–AF is a high half, with B0–BF a low half. The payload is the
  // low four bits of the second byte and the low six of the third.
  if (b0 != 0xED || (b1 & 0xF0) != marker || (b2 & 0xC0) != 0x80) return -1;
  return static_cast<int>((b1 & 0x0Fu) << 6 | (b2 & 0x3Fu));
}

// Tcl hands its strings out in its own form: NUL as C0 80 and a character
// beyond U+FFFF that a \u escape pair made as two three-byte surrogate halves.
// Neither is UTF-8; both become the character itself, a lone half and
// anything else that is not UTF-8 become U+FFFD.
std::string text_from_tcl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // C0 80 turns back into a real NUL byte.
    if (s[i] == '\xC0' && i + 1 < s.size() && s[i + 1] == '\x80') {
      out += '\0';
      ++i;
      continue;
    }
    const int high = surrogate_bits(s, i, 0xA0), low = surrogate_bits(s, i + 3, 0xB0);
    if (high >= 0 && low >= 0) {
      // Example: ED A0 BD gives high 0x3D and ED B8 80 gives low 0x200, so 0x10000 + (0x3D << 10 |
      // 0x200) = U+1F600.
      append_utf8(out, static_cast<char32_t>(0x10000 + (high << 10 | low)));
      // Together with the loop's ++i, this skips all six bytes of the pair.
      i += 5;
      continue;
    }
    // A lone half becomes one U+FFFD, and its three bytes are skipped.
    if (high >= 0 || surrogate_bits(s, i, 0xB0) >= 0) {  // half a pair stands for nothing
      append_utf8(out, 0xFFFD);
      i += 2;
      continue;
    }
    out += s[i];
  }
  // Other invalid bytes were copied through unchanged, so the final check sanitizes them.
  return is_valid_utf8(out) ? out : sanitize_utf8(out);
}

std::string obj_text(Tcl_Obj* obj) {
  Tcl_Size len = 0;
  const char* p = Tcl_GetStringFromObj(obj, &len);
  // The length from Tcl is used, so the text is not cut at a byte that only looks like an end.
  return text_from_tcl(std::string_view(p, static_cast<std::size_t>(len)));
}

// Owns one reference to a Tcl object.
class ObjRef {
 public:
  // Fresh Tcl objects start with no references, so this pair frees a temporary object at the end
  // of its scope.
  explicit ObjRef(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
  ~ObjRef() { Tcl_DecrRefCount(obj_); }
  ObjRef(const ObjRef&) = delete;
  ObjRef& operator=(const ObjRef&) = delete;
  Tcl_Obj* get() const { return obj_; }

 private:
  Tcl_Obj* obj_;
};

struct CommandHolder {
  Tk::Command fn;
};

int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* holder = static_cast<CommandHolder*>(data);
  std::vector<std::string> args;
  // objv[0] is the command's own name, so `args` holds only the arguments.
  args.reserve(objc > 0 ? static_cast<std::size_t>(objc - 1) : 0);
  for (int i = 1; i < objc; ++i) args.push_back(obj_text(objv[i]));
  try {
    // A copy keeps the callable alive even if it deletes its own command.
    Tk::Command fn = holder->fn;
    std::string result = fn(args);
    Tcl_SetObjResult(interp, new_obj(result));
    return TCL_OK;
  } catch (const std::exception& e) {
    // The message of any std::exception becomes the Tcl error result.
    Tcl_SetObjResult(interp, new_obj(e.what()));
    return TCL_ERROR;
  }
}

// Tcl calls this when the command is deleted, including when the interpreter goes, and it frees
// the holder made by create_command.
void delete_holder(ClientData data) { delete static_cast<CommandHolder*>(data); }

}  // namespace

std::optional<std::vector<std::string>> split_tcl_list(std::string_view text) {
  ensure_tcl_library();
  ObjRef obj(new_obj(text));
  Tcl_Size n = 0;
  Tcl_Obj** elems = nullptr;
  // With no interpreter, a malformed list leaves no message and gives nothing. `elems` belongs to
  // `obj`, so the elements are copied out before `obj` is released.
  if (Tcl_ListObjGetElements(nullptr, obj.get(), &n, &elems) != TCL_OK) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Tcl_Size i = 0; i < n; ++i) out.push_back(obj_text(elems[i]));
  return out;
}

std::string merge_tcl_list(const std::vector<std::string>& items) {
  ensure_tcl_library();
  ObjRef list(Tcl_NewListObj(0, nullptr));
  // The list takes a reference to each new element, so the elements need no release of their own.
  for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, list.get(), new_obj(item));
  // The text carries Tcl's quoting: {"a b", "c"} becomes "{a b} c".
  return obj_text(list.get());
}

std::optional<std::int64_t> tk_int_from_text(std::string_view text) {
  ensure_tcl_library();
  ObjRef obj(new_obj(text));
  Tcl_WideInt w = 0;
  // A whole number is tried first; otherwise a real is cut toward zero, so "3.9" gives 3 and
  // "-2.5" gives -2.
  if (Tcl_GetWideIntFromObj(nullptr, obj.get(), &w) == TCL_OK) return static_cast<std::int64_t>(w);
  double d = 0;
  if (Tcl_GetDoubleFromObj(nullptr, obj.get(), &d) != TCL_OK) return std::nullopt;
  d = std::trunc(d);
  // Both bounds lie inside the 64-bit range, so the cast is defined; NaN fails the test and gives
  // nothing.
  if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

struct Tk::Impl {
  Tcl_Interp* interp = nullptr;
  // Both counters are pre-incremented before use, so the first name and the first timer id are 1.
  std::uint64_t next_name = 0;
  std::uint64_t next_timer = 0;
  std::string timer_command;
  struct Timer {
    std::function<void()> fn;
    std::string token;
  };
  // Pending timers by id; `token` is the id that `after` returned, which cancel_timer needs.
  std::map<std::uint64_t, Timer> timers;

  std::string result() const { return obj_text(Tcl_GetObjResult(interp)); }
};

Tk::Tk() : impl_(std::make_unique<Impl>()) {
  ensure_tcl_library();
  impl_->interp = Tcl_CreateInterp();
  if (Tcl_Init(impl_->interp) != TCL_OK || Tk_Init(impl_->interp) != TCL_OK) {
    // The error message is read before the interpreter is deleted.
    std::string msg = impl_->result();
    Tcl_DeleteInterp(impl_->interp);
    impl_->interp = nullptr;
    throw TkError("无法启动图形界面：" + msg);
  }
  // One dispatcher serves every timer; the callable lives in `timers` until it
  // runs or is cancelled, so no script ever carries more than an id.
  Impl* impl = impl_.get();
  impl_->timer_command = create_command("timer", [impl](const std::vector<std::string>& args) {
    if (args.empty()) return std::string();
    // Non-numeric text makes stoull throw, and run_command turns that into a Tcl error.
    std::uint64_t id = std::stoull(args[0]);
    auto it = impl->timers.find(id);
    if (it == impl->timers.end()) return std::string();
    // The entry is erased before fn runs, so fn may schedule or cancel timers, and a repeated
    // firing of the same id does nothing.
    std::function<void()> fn = std::move(it->second.fn);
    impl->timers.erase(it);
    fn();
    return std::string();
  });
}

Tk::~Tk() {
  if (impl_->interp) Tcl_DeleteInterp(impl_->interp);
}

std::string Tk::call(const std::vector<std::string>& argv) {
  std::vector<Tcl_Obj*> objs;
  objs.reserve(argv.size());
  for (const auto& a : argv) {
    Tcl_Obj* o = new_obj(a);
    // Each word holds a reference during the evaluation, released right after it.
    Tcl_IncrRefCount(o);
    objs.push_back(o);
  }
  int rc =
      Tcl_EvalObjv(impl_->interp, static_cast<Tcl_Size>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
  // The result is read whatever rc is, so that it serves as the value or as the error message.
  std::string result = impl_->result();
  if (rc != TCL_OK) throw TkError(result);
  return result;
}

bool Tk::try_call(const std::vector<std::string>& argv, std::string* result) noexcept {
  try {
    std::string r = call(argv);
    if (result) *result = std::move(r);
    return true;
  } catch (...) {
    return false;
  }
}

std::string Tk::unique_name(const std::string& hint) {
  // The counter is shared by commands and variables, so names never repeat within one Tk; the
  // constructor's dispatcher is "::vw_timer_1".
  return "::vw_" + hint + "_" + std::to_string(++impl_->next_name);
}

std::string Tk::create_command(const std::string& hint, Command fn) {
  std::string name = unique_name(hint);
  auto* holder = new CommandHolder{std::move(fn)};
  // From here the interpreter owns `holder`, and delete_holder frees it.
  Tcl_CreateObjCommand(impl_->interp, name.c_str(), run_command, holder, delete_holder);
  return name;
}

void Tk::delete_command(const std::string& name) { Tcl_DeleteCommand(impl_->interp, name.c_str()); }

std::uint64_t Tk::after(int ms, std::function<void()> fn) {
  std::uint64_t id = ++impl_->next_timer;
  impl_->timers[id].fn = std::move(fn);
  impl_->timers[id].token =
      call({"after", std::to_string(ms), impl_->timer_command, std::to_string(id)});
  return id;
}

std::uint64_t Tk::after_idle(std::function<void()> fn) {
  std::uint64_t id = ++impl_->next_timer;
  impl_->timers[id].fn = std::move(fn);
  impl_->timers[id].token = call({"after", "idle", impl_->timer_command, std::to_string(id)});
  return id;
}

void Tk::cancel_timer(std::uint64_t id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  // A failed cancel is ignored; the entry is erased either way, so a late firing finds nothing.
  try_call({"after", "cancel", it->second.token});
  impl_->timers.erase(it);
}

void Tk::set_var(const std::string& name, const std::string& value) {
  // On failure, TCL_LEAVE_ERR_MSG leaves the reason in the result that TkError carries.
  if (!Tcl_SetVar2Ex(impl_->interp, name.c_str(), nullptr, new_obj(value),
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
    throw TkError(impl_->result());
}

std::string Tk::get_var(const std::string& name) {
  Tcl_Obj* v =
      Tcl_GetVar2Ex(impl_->interp, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (!v) throw TkError(impl_->result());
  return obj_text(v);
}

void Tk::unset_var(const std::string& name) noexcept {
  // An error such as the variable already being gone is ignored.
  Tcl_UnsetVar2(impl_->interp, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::int64_t Tk::get_int_var(const std::string& name) {
  std::string text = get_var(name);
  auto v = tk_int_from_text(text);
  if (!v) throw TkError("“" + text + "”不是数字");
  return *v;
}

bool Tk::get_bool_var(const std::string& name) {
  Tcl_Obj* v =
      Tcl_GetVar2Ex(impl_->interp, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (!v) throw TkError(impl_->result());
  int b = 0;
  // The boolean is read straight from the Tcl object, so every boolean form Tcl accepts works.
  if (Tcl_GetBooleanFromObj(nullptr, v, &b) != TCL_OK)
    throw TkError("“" + obj_text(v) + "”不是布尔值");
  return b != 0;
}

void Tk::main_loop() { Tk_MainLoop(); }

void Tk::update() { call({"update"}); }

StringVar::StringVar(Tk& tk, const std::string& hint, const std::string& initial)
    : tk_(tk), name_(tk.unique_name(hint)) {
  // The global is created here and unset in the destructor, so a variable must not outlive its Tk.
  tk_.set_var(name_, initial);
}
StringVar::~StringVar() { tk_.unset_var(name_); }
std::string StringVar::get() const { return tk_.get_var(name_); }
void StringVar::set(const std::string& value) { tk_.set_var(name_, value); }

IntVar::IntVar(Tk& tk, const std::string& hint, std::int64_t initial)
    : tk_(tk), name_(tk.unique_name(hint)) {
  set(initial);
}
IntVar::~IntVar() { tk_.unset_var(name_); }
std::int64_t IntVar::get() const { return tk_.get_int_var(name_); }
// An unset variable still throws TkError from text(); only unreadable text gives nothing.
std::optional<std::int64_t> IntVar::try_get() const { return tk_int_from_text(text()); }
std::string IntVar::text() const { return tk_.get_var(name_); }
void IntVar::set(std::int64_t value) { tk_.set_var(name_, std::to_string(value)); }

BoolVar::BoolVar(Tk& tk, const std::string& hint, bool initial)
    : tk_(tk), name_(tk.unique_name(hint)) {
  set(initial);
}
BoolVar::~BoolVar() { tk_.unset_var(name_); }
bool BoolVar::get() const { return tk_.get_bool_var(name_); }
// Stored as "1" or "0", which get_bool_var reads back as Tcl booleans.
void BoolVar::set(bool value) { tk_.set_var(name_, value ? "1" : "0"); }

}  // namespace veilwright
