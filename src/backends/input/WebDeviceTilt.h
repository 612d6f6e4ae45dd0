// The tilt of the device the page runs on (a phone's orientation sensor, through the browser's
// deviceorientation events), as the game's tilt vector: gravity in units of g in the phone's axes
// (x right, y away from the player, z out of the screen), (0, 0, -1) lying flat.
#pragma once

#include "engine/core/Vector3.h"

namespace lk {

/// Starts listening to the device's orientation (once; later calls do nothing).
void StartWebDeviceTilt();
/// The latest reading, false while the device has sent none (a desktop browser never does).
bool WebDeviceTilt(Vector3& tilt);
/// The tilt vector of an orientation: `beta` front-back (+ top edge up), `gamma` left-right
/// (+ right edge down). [deg]
Vector3 TiltFromOrientation(double beta, double gamma);

}  // namespace lk
