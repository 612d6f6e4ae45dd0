/*
 * Adds a fixed turn each Update, so the spin speed follows the frame rate.
 */
#include "session/Rotater.h"

#include "engine/scene/SceneObject.h"

void Rotater::Update() { GetTransform().Rotate({Value, 0.0f, 0.0f}, lk::Space::Self); }
