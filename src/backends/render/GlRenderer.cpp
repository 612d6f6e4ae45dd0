#include "backends/render/GlRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "backends/ui/UiDrawList.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/SceneObject.h"

namespace lk {

namespace {

const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
uniform vec4 uColor;
// Each output is set up again for every triangle on a software rasteriser's main thread: only
// what the kind reads (a normal when lit, an alpha when transparent).
out vec3 vWorld;
#ifdef LIT
out vec3 vNormal;
#endif
#ifdef TRANSPARENT
out vec4 vColor;
#else
out vec3 vColor;
#endif
void main() {
  vec4 world = uModel * vec4(aPos, 1.0);
  vWorld = world.xyz;
#ifdef LIT
  vNormal = uNormalMatrix * aNormal;
#endif
  // Both colours arrive linear (the vertex colours decoded at upload, the material's per draw);
  // the decode of a product is the product of the decodes.
#ifdef TRANSPARENT
  vColor = uColor * aColor;
#else
  vColor = uColor.rgb * aColor.rgb;
#endif
  gl_Position = uViewProjection * world;
}
)";

// Built once per kind: LIT with POINT_LIGHTS (0 to kMaxPointLights), UNLIT, or TRANSPARENT
// (unlit, alpha from colour times vertex colour). On a software rasteriser every instruction per
// pixel shows in the frame time: a loop bounded by a uniform costs dearly even at 0 (a constant
// bound unrolls), a branch on a uniform runs both sides, and transcendentals (pow, exp, log) cost
// several times a square root, so powers are squarings and the sRGB encode is a fit of roots.
const char* kMeshFragment = R"(
in vec3 vWorld;
#ifdef LIT
in vec3 vNormal;
#endif
#ifdef TRANSPARENT
in vec4 vColor;
#else
in vec3 vColor;
#endif
uniform vec3 uEmission;
uniform vec3 uSunDirection;
uniform vec3 uSunColor;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCameraPosition;
uniform vec3 uFogColor;
uniform vec2 uFog;  // start [m], 1 / (end - start) [1/m]
uniform vec4 uLightPosition[4];  // xyz: position [m], w: 1 / range [1/m]
uniform vec3 uLightColor[4];
out vec4 fragColor;

// Emission and fog colour arrive linear (decoded once per draw on the CPU).
vec3 Shoulder(vec3 c) {
  // Soft roll-off above 0.8 keeps lit highlights from clipping to flat white.
  vec3 over = max(c - 0.8, vec3(0.0));
  return min(c, vec3(0.8)) + 0.2 * over / (over + 0.2);
}

// c^(1/2.2) on [0, 1] within half an 8-bit step, from two square roots (a least-squares fit in
// x, x^(1/2) and x^(1/4)).
vec3 EncodeGamma(vec3 c) {
  vec3 r2 = sqrt(c);
  vec3 r4 = sqrt(r2);
  return -0.0784706 * c + 1.0058135 * r2 + 0.0708309 * r4;
}

void main() {
  vec3 albedo = vColor.rgb;
  vec3 toEye = uCameraPosition - vWorld;
  float dd = max(dot(toEye, toEye), 1e-6);
  float invDist = inversesqrt(dd);
  float dist = dd * invDist;
  vec3 color;
#ifdef LIT
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
  float ndl = max(dot(n, uSunDirection), 0.0);
  vec3 light = ambient + uSunColor * ndl;
#if POINT_LIGHTS > 0
  for (int i = 0; i < POINT_LIGHTS; ++i) {
    vec3 l = uLightPosition[i].xyz - vWorld;
    float ll = max(dot(l, l), 1e-6);
    float inv = inversesqrt(ll);
    float reach = clamp(1.0 - ll * inv * uLightPosition[i].w, 0.0, 1.0);  // w: 1 / range
    // Half-wrapped diffuse: point lights in the showroom should model form, not cut it.
    float wrap = max(dot(n, l) * inv * 0.75 + 0.25, 0.0);
    light += uLightColor[i] * (reach * reach * wrap);
  }
#endif
  vec3 h = normalize(uSunDirection + toEye * invDist);
  float s = max(dot(n, h), 0.0);
  float s2 = s * s;
  float s4 = s2 * s2;
  float s8 = s4 * s4;
  float s16 = s8 * s8;
  float spec = s16 * s16 * s16 * 0.18 * ndl;  // s^48
  color = albedo * light + uSunColor * spec + uEmission;
#else
  color = albedo + uEmission;
#endif
  float fog = clamp((dist - uFog.x) * uFog.y, 0.0, 1.0);
  color = mix(color, uFogColor, fog * fog * (3.0 - 2.0 * fog));
#ifdef TRANSPARENT
  fragColor = vec4(EncodeGamma(Shoulder(color)), vColor.a);
#else
  fragColor = vec4(EncodeGamma(Shoulder(color)), 1.0);
#endif
}
)";

// A full-screen triangle; the view ray of each pixel gives the sky colour.
const char* kSkyVertex = R"(
out vec2 vNdc;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  vNdc = p;
  // On the far plane: drawn after the opaque meshes, it only fills pixels that nothing covered.
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(
in vec2 vNdc;
uniform vec3 uRayX;
uniform vec3 uRayY;
uniform vec3 uRayZ;
uniform vec3 uHorizon;
uniform vec3 uZenith;
uniform vec3 uGround;
uniform vec3 uSun;
uniform vec3 uSunColor;
out vec4 fragColor;
void main() {
  vec3 dir = normalize(uRayZ + vNdc.x * uRayX + vNdc.y * uRayY);
  float up = dir.y;
  vec3 c = up >= 0.0 ? mix(uHorizon, uZenith, pow(up, 0.6)) : mix(uHorizon, uGround, clamp(-up * 6.0, 0.0, 1.0));
  float s = max(dot(dir, uSun), 0.0);
  // s^900 and s^12 by squaring: 900 = 512 + 256 + 128 + 4.
  float s2 = s * s;
  float s4 = s2 * s2;
  float s8 = s4 * s4;
  float s128 = s8 * s8;
  s128 *= s128;
  s128 *= s128;
  s128 *= s128;
  float s256 = s128 * s128;
  float s512 = s256 * s256;
  c += uSunColor * (s512 * s256 * s128 * s4 * 1.5 + s8 * s4 * 0.12);
  fragColor = vec4(c, 1.0);
}
)";

const char* kSpriteVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProjection * vec4(aPos, 1.0);
}
)";

// Additive flares carry a negative alpha flag: a hot core and a wide halo. Particles: soft discs.
const char* kSpriteFragment = R"(
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
void main() {
  float r2 = dot(vUv, vUv);
  if (r2 > 1.0) discard;
  if (vColor.a < 0.0) {
    float glow = exp(-r2 * 9.0) + 0.35 * exp(-r2 * 2.5) * (1.0 - r2);
    vec3 core = mix(vColor.rgb, vec3(1.0), exp(-r2 * 40.0) * 0.8);
    fragColor = vec4(core * glow * -vColor.a, 1.0);
  } else {
    fragColor = vec4(vColor.rgb, vColor.a * (1.0 - smoothstep(0.35, 1.0, sqrt(r2))));
  }
}
)";

// The 3D picture drawn at a lower scale, stretched over the window: a full-screen triangle.
const char* kUpscaleVertex = R"(
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* kUpscaleFragment = R"(
in vec2 vUv;
uniform sampler2D uScene;
uniform vec4 uTint;  // a flat colour laid over the picture with its alpha (straight)
out vec4 fragColor;
void main() { fragColor = vec4(mix(texture(uScene, vUv).rgb, uTint.rgb, uTint.a), 1.0); }
)";

Vector3 Rgb(Color c) { return {c.r, c.g, c.b}; }
Vector3 ToLinear(Color c) {
  return {std::pow(std::max(c.r, 0.0f), 2.2f), std::pow(std::max(c.g, 0.0f), 2.2f), std::pow(std::max(c.b, 0.0f), 2.2f)};
}
void Uniform3(int loc, Vector3 v) { glUniform3f(loc, v.x, v.y, v.z); }

}  // namespace

GlRenderer::GlRenderer(Runtime& rt) : rt_(&rt), visibility_(rt) {}

GlRenderer::~GlRenderer() {
  DropSceneTarget();
  if (spriteVbo_) glDeleteBuffers(1, &spriteVbo_);
  if (spriteVao_) glDeleteVertexArrays(1, &spriteVao_);
  if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
}

bool GlRenderer::Init(std::string& error) {
  for (int k = 0; k < kMeshPrograms; ++k) {
    std::string defines, name;
    if (k <= kMaxPointLights) {
      defines = "#define LIT 1\n#define POINT_LIGHTS " + std::to_string(k) + "\n";
      name = "lit mesh with " + std::to_string(k) + " lights";
    } else if (k == kUnlitProgram) {
      defines = "#define UNLIT 1\n";
      name = "unlit mesh";
    } else {
      defines = "#define TRANSPARENT 1\n";
      name = "transparent mesh";
    }
    if (!meshPrograms_[k].Build(name, kMeshVertex, kMeshFragment, error, defines)) return false;
  }
  if (!skyProgram_.Build("sky", kSkyVertex, kSkyFragment, error)) return false;
  if (!spriteProgram_.Build("sprite", kSpriteVertex, kSpriteFragment, error)) return false;
  if (!upscaleProgram_.Build("upscale", kUpscaleVertex, kUpscaleFragment, error)) return false;
  upscaleScene_ = upscaleProgram_.Uniform("uScene");
  upscaleTint_ = upscaleProgram_.Uniform("uTint");
  // A scaled 3D picture would lose the window's own anti-aliasing: with more than one sample
  // the picture is drawn at full size whatever the tier.
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  windowSamples_ = samples;
  if (!ui_.Init(error)) return false;

  for (int k = 0; k < kMeshPrograms; ++k) {
    GlProgram& m = meshPrograms_[k];
    mu_[k] = {
        m.Uniform("uModel"),         m.Uniform("uNormalMatrix"),   m.Uniform("uViewProjection"),
        m.Uniform("uColor"),         m.Uniform("uEmission"),       m.Uniform("uSunDirection"),
        m.Uniform("uSunColor"),      m.Uniform("uSkyAmbient"),     m.Uniform("uGroundAmbient"),
        m.Uniform("uCameraPosition"), m.Uniform("uFogColor"),      m.Uniform("uFog"),
        m.Uniform("uLightPosition[0]"), m.Uniform("uLightColor[0]")};
  }
  skyRayX_ = skyProgram_.Uniform("uRayX");
  skyRayY_ = skyProgram_.Uniform("uRayY");
  skyRayZ_ = skyProgram_.Uniform("uRayZ");
  skyHorizon_ = skyProgram_.Uniform("uHorizon");
  skyZenith_ = skyProgram_.Uniform("uZenith");
  skyGround_ = skyProgram_.Uniform("uGround");
  skySun_ = skyProgram_.Uniform("uSun");
  skySunColor_ = skyProgram_.Uniform("uSunColor");
  spriteViewProjection_ = spriteProgram_.Uniform("uViewProjection");

  glGenVertexArrays(1, &emptyVao_);
  glGenVertexArrays(1, &spriteVao_);
  glGenBuffers(1, &spriteVbo_);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteVbo_);
  const auto stride = static_cast<GLsizei>(sizeof(SpriteVertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, r)));
  glBindVertexArray(0);
  ready_ = true;
  return true;
}

void GlRenderer::SetViewport(int width, int height) {
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  visibility_.SetAspect(static_cast<float>(width) / static_cast<float>(height));
}

void GlRenderer::DrawSky(const CameraView& view, const RenderSettings& env) {
  const Camera& cam = *view.camera;
  const float tanY = std::tan(Clamp(cam.fieldOfView, 1.0f, 179.0f) * kDeg2Rad * 0.5f);
  const float tanX = tanY * visibility_.Aspect();
  const Vector3 horizon = Rgb(cam.background);
  const Vector3 zenith = Vector3::Scale(horizon, {0.42f, 0.58f, 0.92f});
  const Vector3 ground = Vector3::Scale(horizon, {0.45f, 0.45f, 0.48f});
  skyProgram_.Use();
  Uniform3(skyRayX_, view.rotation * Vector3(tanX, 0, 0));
  Uniform3(skyRayY_, view.rotation * Vector3(0, tanY, 0));
  Uniform3(skyRayZ_, view.forward);
  Uniform3(skyHorizon_, horizon);
  Uniform3(skyZenith_, zenith);
  Uniform3(skyGround_, ground);
  Uniform3(skySun_, env.sunDirection.Normalized());
  Uniform3(skySunColor_, Rgb(env.sunColor) * std::min(env.sunIntensity, 1.0f));
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(emptyVao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats_.drawCalls;
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
}

void GlRenderer::SetFrameUniforms(const CameraView& view, const RenderSettings& env) {
  const float fogEnd = std::min(env.fogEnd, view.camera->farClipPlane);
  const float fogStart = std::min(env.fogStart, fogEnd * 0.8f);
  for (int k = 0; k < kMeshPrograms; ++k) {
    const MeshUniforms& u = mu_[k];
    meshPrograms_[k].Use();
    glUniformMatrix4fv(u.viewProjection, 1, GL_FALSE, view.viewProjection.m);
    Uniform3(u.sunDirection, env.sunDirection.Normalized());
    Uniform3(u.sunColor, ToLinear(env.sunColor) * env.sunIntensity);
    Uniform3(u.skyAmbient, ToLinear(env.skyAmbient));
    Uniform3(u.groundAmbient, ToLinear(env.groundAmbient));
    Uniform3(u.cameraPosition, view.position);
    Uniform3(u.fogColor, ToLinear(view.camera->background));
    glUniform2f(u.fog, fogStart, 1.0f / std::max(fogEnd - fogStart, 1e-3f));
  }
  currentMesh_ = nullptr;
}

bool GlRenderer::IsGroundPiece(const MeshRenderer& r) {
  if (!r.mesh) return false;
  Vector3 lo, hi;
  r.mesh->CachedBounds(lo, hi);
  const Vector3 size = hi - lo;
  // A kerb or a plinth top is a few decimetres high on many metres, and low: ground. A box, a car
  // or a row of lamp heads up on their posts is not.
  return size.y < 0.6f && hi.y < 1.0f && std::max(size.x, size.z) > 8.0f * std::max(size.y, 0.05f);
}

void GlRenderer::GatherLights(const CameraView& view) {
  // A light lights nothing beyond its range: one whose reach is wholly out of view lights no
  // pixel of this picture, and would only take a slot (and a loop per pixel) from one that does.
  frameLights_.clear();
  eye_ = view.position;
  for (const Light* l : visibility_.Lights())
    if (l->intensity > 0 && l->range > 0 && view.frustum.Intersects(l->GetTransform().Position(), l->range))
      frameLights_.push_back(l);
}

void GlRenderer::PickLights(const VisibleMesh& item) {
  // The nearest lights whose reach touches the mesh's bounding sphere, ranked by their distance to the part of the mesh nearest the eye, which is what the picture
  // shows most of: for a hall around the camera, the lamps near the camera, not near its middle.
  lightPick_.clear();
  const Vector3 toEye = eye_ - item.center;
  const float eyeDistance = toEye.Magnitude();
  const Vector3 near = eyeDistance > item.radius ? item.center + toEye * (item.radius / eyeDistance) : eye_;
  for (const Light* l : frameLights_) {
    const Vector3 p = l->GetTransform().Position();
    if (Vector3::Distance(p, item.center) < l->range + item.radius) lightPick_.push_back({Vector3::Distance(p, near), l});
  }
  const auto count = std::min<std::size_t>(lightPick_.size(), static_cast<std::size_t>(maxLights_));
  std::partial_sort(lightPick_.begin(), lightPick_.begin() + static_cast<std::ptrdiff_t>(count), lightPick_.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  lightCount_ = static_cast<int>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Light& l = *lightPick_[i].second;
    const Vector3 p = l.GetTransform().Position();
    const Vector3 c = ToLinear(l.color) * l.intensity;
    lightData_[i * 4 + 0] = p.x, lightData_[i * 4 + 1] = p.y, lightData_[i * 4 + 2] = p.z, lightData_[i * 4 + 3] = 1.0f / l.range;
    lightColors_[i * 3 + 0] = c.x, lightColors_[i * 3 + 1] = c.y, lightColors_[i * 3 + 2] = c.z;
  }
}

void GlRenderer::DrawMesh(const VisibleMesh& item) {
  const MeshRenderer& r = *item.renderer;
  const GlMesh* gpu = meshes_.Get(r.mesh);
  if (!gpu) return;
  const Material fallback;
  const Material& mat = r.material ? *r.material : fallback;

  // Normals go through the inverse transpose: for rotation times scale, each column over its
  // squared length.
  const Matrix4 world = FrustumVisibility::World(item);
  float normal[9];
  for (int c = 0; c < 3; ++c) {
    const Vector3 col{world.At(0, c), world.At(1, c), world.At(2, c)};
    const float sq = col.SqrMagnitude();
    const Vector3 n = sq > 1e-12f ? col / sq : Vector3::Zero();
    normal[c * 3 + 0] = n.x, normal[c * 3 + 1] = n.y, normal[c * 3 + 2] = n.z;
  }
  lightCount_ = 0;
  if (mat.shading == Shading::Lit) PickLights(item);
  const int kind = mat.shading == Shading::Lit ? lightCount_
                   : mat.shading == Shading::Unlit ? kUnlitProgram
                                                   : kTransparentProgram;
  GlProgram& program = meshPrograms_[kind];
  const MeshUniforms& mu = mu_[kind];
  if (currentMesh_ != &program) {
    program.Use();
    currentMesh_ = &program;
  }
  glUniformMatrix4fv(mu.model, 1, GL_FALSE, world.m);
  glUniformMatrix3fv(mu.normalMatrix, 1, GL_FALSE, normal);
  const Vector3 linear = ToLinear(mat.color);
  glUniform4f(mu.color, linear.x, linear.y, linear.z, mat.color.a);
  Uniform3(mu.emission, ToLinear(mat.emission));
  if (lightCount_ > 0) {
    glUniform4fv(mu.lightPosition, lightCount_, lightData_);
    glUniform3fv(mu.lightColor, lightCount_, lightColors_);
  }
  glBindVertexArray(gpu->vao);
  glDrawElements(GL_TRIANGLES, gpu->indexCount, GL_UNSIGNED_INT, nullptr);
  ++stats_.drawCalls;
  ++stats_.meshes;
  stats_.triangles += gpu->indexCount / 3;
}

void GlRenderer::DrawSprites(const CameraView& view) {
  sprites_.clear();
  for (const FlareLight* f : visibility_.Flares()) {
    if (f->brightness <= 0 || f->size <= 0) continue;
    // Bright lights grow a little and saturate in strength, so a dim bar still reads as lit.
    const float strength = 1.0f - std::exp(-2.5f * f->brightness);
    Color c = f->color;
    c.a = strength;
    sprites_.push_back({f->GetTransform().Position(), f->size * std::sqrt(f->brightness), c, true});
  }
  for (const ParticleSystem* emitter : visibility_.Emitters()) {
    const Transform& frame = emitter->GetTransform();
    for (const Particle& p : emitter->Particles()) {
      if (p.color.a <= 0.004f || p.size <= 0) continue;
      sprites_.push_back({emitter->worldSpace ? p.position : frame.TransformPoint(p.position), p.size, p.color, false});
    }
  }
  if (sprites_.empty()) return;

  // Blended particles go first, far to near; additive flares need no order.
  std::stable_sort(sprites_.begin(), sprites_.end(), [&](const Sprite& a, const Sprite& b) {
    if (a.additive != b.additive) return !a.additive;
    if (a.additive) return false;
    return Vector3::Dot(a.position - view.position, view.forward) > Vector3::Dot(b.position - view.position, view.forward);
  });
  const Vector3 right = view.rotation * Vector3::Right(), up = view.rotation * Vector3::Up();
  spriteVertices_.clear();
  std::size_t firstAdditive = sprites_.size();
  for (std::size_t i = 0; i < sprites_.size(); ++i) {
    const Sprite& s = sprites_[i];
    if (s.additive && firstAdditive == sprites_.size()) firstAdditive = i;
    const float half = s.size * 0.5f;
    // Pulled toward the eye by half its size, so a lamp's glow is not cut by its own housing.
    const Vector3 toEye = (view.position - s.position).Normalized();
    const Vector3 c = s.position + toEye * std::min(half, Vector3::Distance(view.position, s.position) * 0.5f);
    const float alpha = s.additive ? -s.color.a : s.color.a;
    const Vector3 corners[4] = {c - right * half - up * half, c + right * half - up * half,
                                c + right * half + up * half, c - right * half + up * half};
    const float uv[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k : {0, 1, 2, 0, 2, 3})
      spriteVertices_.push_back(
          {corners[k].x, corners[k].y, corners[k].z, uv[k][0], uv[k][1], s.color.r, s.color.g, s.color.b, alpha});
  }
  spriteProgram_.Use();
  glUniformMatrix4fv(spriteViewProjection_, 1, GL_FALSE, view.viewProjection.m);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteVbo_);
  const std::size_t bytes = spriteVertices_.size() * sizeof(SpriteVertex);
  if (bytes > spriteCapacity_) spriteCapacity_ = bytes * 2;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(spriteCapacity_), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), spriteVertices_.data());
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  if (firstAdditive > 0) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(firstAdditive * 6));
    ++stats_.drawCalls;
  }
  if (firstAdditive < sprites_.size()) {
    glBlendFunc(GL_ONE, GL_ONE);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(firstAdditive * 6),
                 static_cast<GLsizei>((sprites_.size() - firstAdditive) * 6));
    ++stats_.drawCalls;
  }
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  stats_.sprites = static_cast<int>(sprites_.size());
}

int GlRenderer::SceneWidth() const {
  if (!(sceneScale_ < 1.0f) || windowSamples_ > 1 || sceneTargetFailed_ || width_ <= 0 || height_ <= 0) return width_;
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(width_) * std::max(sceneScale_, 0.25f))));
}

int GlRenderer::SceneHeight() const {
  if (!(sceneScale_ < 1.0f) || windowSamples_ > 1 || sceneTargetFailed_ || width_ <= 0 || height_ <= 0) return height_;
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(height_) * std::max(sceneScale_, 0.25f))));
}

bool GlRenderer::EnsureSceneTarget(int w, int h) {
  if (sceneFbo_ && sceneTargetW_ == w && sceneTargetH_ == h) return true;
  DropSceneTarget();
  glGenTextures(1, &sceneColor_);
  glBindTexture(GL_TEXTURE_2D, sceneColor_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenRenderbuffers(1, &sceneDepth_);
  glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  GLint window = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &window);
  glGenFramebuffers(1, &sceneFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth_);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(window));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    rt_->GetLog().Warning("The 3D picture is drawn at full size: the driver refused a " + std::to_string(w) + "x" +
                          std::to_string(h) + " target (status " + std::to_string(status) + ")");
    DropSceneTarget();
    sceneTargetFailed_ = true;
    return false;
  }
  sceneTargetW_ = w;
  sceneTargetH_ = h;
  return true;
}

void GlRenderer::DropSceneTarget() {
  if (sceneFbo_) glDeleteFramebuffers(1, &sceneFbo_);
  if (sceneDepth_) glDeleteRenderbuffers(1, &sceneDepth_);
  if (sceneColor_) glDeleteTextures(1, &sceneColor_);
  sceneFbo_ = sceneDepth_ = sceneColor_ = 0;
  sceneTargetW_ = sceneTargetH_ = 0;
}

void GlRenderer::DrawScene(const CameraView& view) {
  const auto* own = view.camera->GetComponent<RenderEnvironment>();
  const RenderSettings& env = own && own->Enabled() ? own->settings : settings;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // Meshes from the builder are wound clockwise on screen when seen from outside (see Matrix4).
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  SetFrameUniforms(view, env);
  GatherLights(view);
  transparent_.clear();
  opaque_.clear();
  for (const VisibleMesh& item : visibility_.Visible()) {
    const MaterialRef& mat = item.renderer->material;
    if (mat && mat->shading == Shading::Transparent) {
      transparent_.push_back(&item);
      continue;
    }
    // Within a queue, ground pieces (flat and wide: roads, pavements, floors) go after what
    // stands on them, which then hides their pixels before they are shaded; the rest near to far.
    const int queue = mat ? mat->queue : 0;
    const int rank = queue * 2 + (IsGroundPiece(*item.renderer) ? 1 : 0);
    opaque_.push_back({rank, item.depth - item.radius, &item});
  }
  // Near to far, so the depth test rejects hidden pixels before they are shaded (on a software
  // rasteriser the shading is most of a frame).
  std::stable_sort(opaque_.begin(), opaque_.end(), [](const Opaque& a, const Opaque& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.nearDepth < b.nearDepth;
  });
  for (const Opaque& o : opaque_) DrawMesh(*o.item);
  DrawSky(view, env);
  currentMesh_ = nullptr;
  if (!transparent_.empty()) {
    std::stable_sort(transparent_.begin(), transparent_.end(),
                     [](const VisibleMesh* a, const VisibleMesh* b) { return a->depth > b->depth; });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    for (const VisibleMesh* item : transparent_) DrawMesh(*item);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  DrawSprites(view);
  // Passes of other drawers (a debug overlay) see the finished 3D picture and its depths.
  for (const ScenePass& pass : scenePasses_) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    pass(view);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
  }
  currentMesh_ = nullptr;
}

std::size_t GlRenderer::BackdropTints(const UiDrawList& list, std::vector<Tint>& tints) {
  tints.clear();
  if (list.width <= 0 || list.height <= 0) return 0;
  const float w = static_cast<float>(list.width), h = static_cast<float>(list.height);
  constexpr float kEps = 0.01f;
  float covered = 0.0f;
  std::size_t n = 0;
  for (; n < list.quads.size() && n < kMaxTints; ++n) {
    const UiQuad& q = list.quads[n];
    if (!q.solid || q.texture != kUiAtlasTexture) break;
    float x0 = q.corner[0].x, x1 = x0, y0 = q.corner[0].y, y1 = y0;
    for (const UiVertex& c : q.corner) {
      x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
      y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    // An upright rectangle: every corner on the box's edges, and the two triangles fill it.
    bool upright = true;
    for (const UiVertex& c : q.corner)
      upright = upright && (std::fabs(c.x - x0) < kEps || std::fabs(c.x - x1) < kEps) &&
                (std::fabs(c.y - y0) < kEps || std::fabs(c.y - y1) < kEps);
    float twice = 0.0f;  // the quad's signed area, twice
    for (int k = 0; k < 4; ++k) {
      const UiVertex& a = q.corner[k];
      const UiVertex& b = q.corner[(k + 1) % 4];
      twice += a.x * b.y - b.x * a.y;
    }
    if (!upright || !(x1 > x0 && y1 > y0) || std::fabs(std::fabs(twice) * 0.5f - (x1 - x0) * (y1 - y0)) > 1.0f) break;
    // What lies beyond the window is never drawn.
    x0 = std::max(x0, 0.0f), y0 = std::max(y0, 0.0f), x1 = std::min(x1, w), y1 = std::min(y1, h);
    const float area = (x1 - x0) * (y1 - y0);
    if (!(area > 0.0f)) break;
    bool overlaps = false;
    for (const Tint& t : tints)
      overlaps = overlaps || (x0 < t.x1 - kEps && t.x0 < x1 - kEps && y0 < t.y1 - kEps && t.y0 < y1 - kEps);
    if (overlaps) break;
    tints.push_back({x0, y0, x1, y1, q.color});
    covered += area;
  }
  // Only a set that covers the whole window: then each pixel of the stretch is drawn once.
  if (covered < w * h - 1.0f) {
    tints.clear();
    return 0;
  }
  return n;
}

std::size_t GlRenderer::StretchScene(const UiDrawList* ui) {
  // Every window pixel is written here, so the window's own buffers need no clearing. A full-screen
  // dimmer at the bottom of the UI (and panels beside it) is blended here, in the pass that writes
  // those pixels anyway, instead of once more by the UI.
  const std::size_t taken = ui ? BackdropTints(*ui, tints_) : 0;
  if (taken == 0) tints_.assign(1, {0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_), Color{0, 0, 0, 0}});
  glViewport(0, 0, width_, height_);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  upscaleProgram_.Use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, sceneColor_);
  glUniform1i(upscaleScene_, 0);
  glBindVertexArray(emptyVao_);
  const bool scissor = tints_.size() > 1;
  if (scissor) glEnable(GL_SCISSOR_TEST);
  // List pixels to window pixels (they differ on dense screens); GL's rows count from the bottom.
  const float sx = ui && ui->width > 0 ? static_cast<float>(width_) / static_cast<float>(ui->width) : 1.0f;
  const float sy = ui && ui->height > 0 ? static_cast<float>(height_) / static_cast<float>(ui->height) : 1.0f;
  for (const Tint& t : tints_) {
    if (scissor) {
      // Rounded as the rasteriser covers pixels (by their centres).
      const int x0 = static_cast<int>(std::lround(t.x0 * sx)), x1 = static_cast<int>(std::lround(t.x1 * sx));
      const int y0 = static_cast<int>(std::lround(t.y0 * sy)), y1 = static_cast<int>(std::lround(t.y1 * sy));
      if (x1 <= x0 || y1 <= y0) continue;
      glScissor(x0, height_ - y1, x1 - x0, y1 - y0);
    }
    glUniform4f(upscaleTint_, t.color.r, t.color.g, t.color.b, Clamp(t.color.a, 0.0f, 1.0f));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
  }
  if (scissor) glDisable(GL_SCISSOR_TEST);
  glEnable(GL_CULL_FACE);
  return taken;
}

void GlRenderer::Render() {
  visibility_.Update();
  if (!ready_) return;
  stats_ = {};
  stats_.tested = static_cast<int>(visibility_.Tested());
  const CameraView& view = visibility_.View();

  // The fast tier draws the 3D picture smaller and stretches it over the window; what is drawn
  // after it (lines, the UI) is drawn at the window's own size.
  const int sceneW = SceneWidth(), sceneH = SceneHeight();
  const bool scaled = view.camera && (sceneW != width_ || sceneH != height_) && EnsureSceneTarget(sceneW, sceneH);
  GLint window = 0;
  if (scaled) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &window);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
    glViewport(0, 0, sceneW, sceneH);
  } else {
    glViewport(0, 0, width_, height_);
  }
  glDepthMask(GL_TRUE);
  if (view.camera) {
    const Color bg = view.camera->background;
    glClearColor(bg.r, bg.g, bg.b, 1);
  } else {
    glClearColor(0.02f, 0.03f, 0.05f, 1);
  }
  // With a camera every pixel is drawn over (by a mesh or the sky), so only depth needs clearing.
  glClear(view.camera ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  if (view.camera) DrawScene(view);
  // The 2D lists are built before the stretch, which can take over their first quads.
  overlayLists_.clear();
  for (const OverlaySource& source : overlays_) overlayLists_.push_back(source(width_, height_));
  std::size_t tinted = 0;
  if (scaled) {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(window));
    tinted = StretchScene(overlayLists_.empty() ? nullptr : overlayLists_.front());
  }
  if (view.camera) {
    glDisable(GL_DEPTH_TEST);
    for (const WorldOverlay& overlay : worldOverlays_) overlay(view.viewProjection, width_, height_);
  }

  for (std::size_t i = 0; i < overlayLists_.size(); ++i)
    if (const UiDrawList* list = overlayLists_[i]) stats_.drawCalls += ui_.Draw(*list, width_, height_, i == 0 ? tinted : 0);
  glBindVertexArray(0);

  stats_.uploads = meshes_.TakeUploads();
  // Meshes of destroyed objects are let go of every few seconds.
  if (++frames_ % 300 == 0) meshes_.Sweep();
}

void GlRenderer::Finish() const {
  if (ready_) glFinish();
}

bool GlRenderer::Capture(ImageRgba& image, std::string& error) const {
  if (!ready_) {
    error = "the renderer is not running";
    return false;
  }
  if (width_ <= 0 || height_ <= 0) {
    error = "the drawable has no pixels (" + std::to_string(width_) + "x" + std::to_string(height_) + ")";
    return false;
  }
  ImageRgba out;
  out.width = width_;
  out.height = height_;
  const auto rows = static_cast<std::size_t>(height_);
  out.rgba.resize(static_cast<std::size_t>(width_) * rows * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
  if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
    error = "reading the picture failed (GL error " + std::to_string(e) + ")";
    return false;
  }
  // GL's rows start at the bottom; the picture's alpha is whatever the blending left there.
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  for (std::size_t y = 0; y < rows / 2; ++y)
    std::swap_ranges(out.rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
                     out.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                     out.rgba.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * row));
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  image = std::move(out);
  return true;
}

}  // namespace lk
