// The byte form of a HandlerResult that a parsing child process sends back
// to the run: every field, optional ones with a presence flag, texts with
// their length (NUL bytes included). Only this program writes and reads it,
// between a parent and the child it forked, so it carries no version beyond
// a fixed leading tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "handlers/handler.h"

namespace veilwright {

// The bytes of `result`.
std::string encode_result(const HandlerResult& result);

// The result held by `bytes`, or nothing when they are not exactly one
// encoded result (cut short, trailing bytes, a wrong tag).
std::optional<HandlerResult> decode_result(std::string_view bytes);

}  // namespace veilwright
