// The names of the input the game reads: keys, axes and buttons. Device back-ends write these
// names and game code reads them, so both sides use the constants rather than spelling them.
#pragma once

#include <string_view>

namespace lk {

/// Key names used across the game: "Escape" is the back key.
namespace keys {
inline constexpr std::string_view kEscape = "Escape";
inline constexpr std::string_view kSpace = "Space";
inline constexpr std::string_view kLeftShift = "LeftShift";
inline constexpr std::string_view kRightShift = "RightShift";
/// Held while a mouse button or a finger is down (the HUD brings its touch buttons back).
inline constexpr std::string_view kPointer = "Pointer";
}  // namespace keys

/// Axis names. [Limit: -1..1]
namespace axes {
inline constexpr std::string_view kHorizontal = "Horizontal";  ///< steering: right is positive
inline constexpr std::string_view kVertical = "Vertical";      ///< throttle: forward is positive
}  // namespace axes

/// Button names.
namespace buttons {
inline constexpr std::string_view kJump = "Jump";      ///< the hand brake while riding
inline constexpr std::string_view kSubmit = "Submit";  ///< press in menus
inline constexpr std::string_view kCancel = "Cancel";  ///< back in menus
inline constexpr std::string_view kNitro = "Nitro";
}  // namespace buttons

}  // namespace lk
