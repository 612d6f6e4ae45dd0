/*
 * Builds a spark-pool entry, silent at first; Particle stays null without an emitter.
 */
#include "traffic/TrafficData.h"

SparkData::SparkData(lk::SceneObject& InObj) : Obj(InObj) {
  lk::ParticleSystem* p = InObj.GetComponentInChildren<lk::ParticleSystem>(true);
  Particle = p;
  if (p) p->Stop(true);
}
