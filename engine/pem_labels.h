// The private-key blocks that PRIVATE_KEY_BLOCK finds: a line
// "-----BEGIN <label>-----", a body, and a line "-----END <label>-----",
// each label one of PEM_LABELS (the two labels need not be the same). The
// hand-written scanner and the compiled expression both read them here.
#pragma once

#include <array>
#include <string_view>

namespace veilwright {

inline constexpr std::string_view PEM_BEGIN = "-----BEGIN ";
inline constexpr std::string_view PEM_END = "-----END ";
inline constexpr std::string_view PEM_DASHES = "-----";

// The first is the generic label, the one the findings' preview shows.
inline constexpr std::array<std::string_view, 4> PEM_LABELS = {
    "PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY", "OPENSSH PRIVATE KEY"};

}  // namespace veilwright
