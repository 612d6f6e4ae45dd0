// The keys of the player's progress in the preference store, with the default every reader uses.
// A folder of its own because the session, the ad manager and the cross-promotion all read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace progress {

struct Key {
  std::string_view name;
  std::int32_t defaultValue;
};

inline constexpr Key kNOS{"NOS", 1};                                 ///< points counter; never decreases
inline constexpr Key kTotalWatchedVideos{"TotalWatchedVideos", 0};   ///< rewarded videos paid out
inline constexpr Key kUnlock{"Unlock", 0};                           ///< highest unlocked bike index
inline constexpr Key kSound{"Sound", 1};                             ///< 1: sound on, anything else muted
inline constexpr Key kAdForFuel{"AdForFuel", 0};                     ///< next video pays fuel
inline constexpr Key kAdForCar{"AdForCar", 0};                       ///< next video pays a bike step
inline constexpr Key kNpa{"npa", 1};                                 ///< 1: non-personalised adverts
inline constexpr Key kPolicyCheck{"PolicyCheck", 0};                 ///< consent screen answered
inline constexpr Key kArrestsTotal{"ArrestsTotal", 0};              ///< suspects stopped, over every ride
inline constexpr Key kPursuitsEscaped{"PursuitsEscaped", 0};        ///< suspects that got away
inline constexpr Key kYesPrivacy{"yesprivacy", 0};                   ///< consent given (read without default)

/// Rotation position of cross-promotion screen `screen` (1 to 5).
inline std::string AdSlotKey(int screen) { return "IAS_ADSlot_" + std::to_string(screen - 1); }

}  // namespace progress
