// The key names the keyboard back-end can give (KeyNameOf), for checking names that come from
// outside, such as a script's `key` and `hold` lines.
#pragma once

#include <string_view>

namespace lk {

/// True when some key of the keyboard has this name ("Up", "A", "F5", "LeftShift" ...).
bool IsKeyName(std::string_view name);

}  // namespace lk
