/*
 * Draws the shown widgets as a list of textured quads and feeds pointer and key input to their
 * buttons. Build lays out, repairs a shown focus, emits quads node by node, folds stacked panels
 * and lists the textures last. Input calls lay the widgets out anew before looking at them,
 * because node pointers go stale once game code runs. Buttons kept between calls are therefore
 * held as Ref and tested again after Press or Release. Pointers and keyboard focus are separate
 * states that meet in focusShown_, which a pointer press clears and Navigate or Submit sets.
 */
#include "backends/ui/UiSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk {

namespace {

constexpr Color kFocusColor{1.0f, 0.84f, 0.25f, 1.0f};
constexpr std::uint8_t kWhiteTexel = 255;

// How a button shows its state on its own graphic.
Color ButtonTint(Color c, const Button& b, bool focused) {
  // Disabled beats held, and held beats focused. The colour goes 70% of the way to its grey, then
  // is dimmed to 60%: opaque red (1, 0, 0) has grey 0.3 and becomes (0.306, 0.126, 0.126) with
  // alpha 0.6.
  if (!b.interactable) {
    const float grey = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    return {(c.r + (grey - c.r) * 0.7f) * 0.6f, (c.g + (grey - c.g) * 0.7f) * 0.6f, (c.b + (grey - c.b) * 0.7f) * 0.6f,
            c.a * 0.6f};
  }
  if (b.Held()) return {c.r * 0.68f, c.g * 0.68f, c.b * 0.68f, c.a};
  if (focused) return {c.r + (1 - c.r) * 0.12f, c.g + (1 - c.g) * 0.12f, c.b + (1 - c.b) * 0.12f, c.a};
  return c;
}

UiVertex CentreInWindow(const UiNode& n) { return n.toWindow.Apply(n.box.CenterX(), n.box.CenterY()); }

}  // namespace

UiSystem::UiSystem(Runtime& runtime, const UiFonts& fonts) : runtime_(&runtime) {
  Log& log = runtime.GetLog();
  if (!atlas_.LoadFace(FontFace::Regular, fonts.regular, log))
    log.Error("UI texts are not drawn: no font (install fonts-dejavu-core); boxes and images still are");
  else
    atlas_.LoadFace(FontFace::Bold, fonts.bold, log);  // a missing bold face falls back to the regular one
  atlas_.ClearRebuilt();
}

// Negative sizes become 0, for which the layout has no nodes and Build no quads.
void UiSystem::SetScreenSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

const UiDrawList& UiSystem::Build() {
  layout_.Compute(*runtime_, width_, height_);
  if (focusShown_) {
    // Keyboard users keep a focus on every screen: when theirs went away, take the first button.
    Candidates(candidates_);
    if (!IsCandidate(focus_.Get(), candidates_)) focus_ = candidates_.empty() ? nullptr : candidates_.front();
  }
  list_.width = width_;
  list_.height = height_;
  atlas_.ClearRebuilt();
  Emit();
  // New glyphs overflowed the atlas and cleared it: every text quad made before is stale.
  if (atlas_.Rebuilt()) {
    atlas_.ClearRebuilt();
    Emit();
  }
  // A panel over a full-screen dimmer blends each of its pixels once, not twice (on a software
  // rasteriser each blended layer of the screen is CPU time).
  FoldStackedPanels(list_.quads, static_cast<float>(width_) * static_cast<float>(height_) / 16.0f);
  // Has to follow the last Emit, which may still add glyphs to the atlas and register raw images.
  ListTextures();
  return list_;
}

// Can run twice in one frame, so it starts from an empty list, and the warnings raised below it
// are guarded against repeats.
void UiSystem::Emit() {
  list_.quads.clear();
  for (const UiNode& n : layout_.Nodes()) EmitNode(n);
}

// Later quads cover earlier ones: panel, image, raw image, focus frame, then text, so a caption on
// the same object stays readable.
void UiSystem::EmitNode(const UiNode& n) {
  const bool focused = focusShown_ && n.button && focus_.Get() == n.button;
  const UvBox white = atlas_.White();
  if (n.panel) {
    Color c = n.panel->color;
    // One graphic carries the button's state: the image if there is one, else the panel.
    if (n.button && !n.image) c = ButtonTint(c, *n.button, focused);
    if (c.a > 0.0f) {
      AppendBox(list_.quads, n.toWindow, n.box, white, c, kUiAtlasTexture);
      // Lets FoldStackedPanels consider this quad; it must also be axis-aligned and cover a
      // sixteenth of the window, 57600 px at 1280x720.
      list_.quads.back().solid = true;
    }
  }
  if (n.image) {
    Color c = n.image->color;
    if (n.button) c = ButtonTint(c, *n.button, focused);
    const FontAtlas::Sprite* sprite = nullptr;
    if (!n.image->sprite.empty()) {
      sprite = atlas_.FindSprite(n.image->sprite);
      // The insert succeeds only the first time, so an unknown sprite name is logged once, not per
      // frame or per widget.
      if (!sprite && warnedSprites_.insert(n.image->sprite).second)
        runtime_->GetLog().Warning("Image \"" + n.object->Name() + "\": unknown sprite \"" + n.image->sprite +
                                   "\"; drawn as a plain rectangle");
    }
    // A fully transparent image draws nothing but still catches pointers, as HitTest ignores
    // colour. Nine-slicing needs a border and no fill; a partly filled sprite, bordered or not, is
    // cut from the whole stretched picture.
    if (c.a > 0.0f) {
      if (sprite && sprite->border > 0.0f && n.image->fill == FillMethod::None)
        AppendNineSlice(list_.quads, n.toWindow, n.box, sprite->uv, sprite->border, kCornerRadius * layout_.Scale(), c,
                        kUiAtlasTexture);
      else if (!sprite && n.image->fill == FillMethod::None) {
        AppendBox(list_.quads, n.toWindow, n.box, white, c, kUiAtlasTexture);
        list_.quads.back().solid = true;
      } else {
        AppendFill(list_.quads, n.toWindow, n.box, sprite ? sprite->uv : white, c, kUiAtlasTexture, n.image->fill,
                   n.image->FillAmount());
      }
    }
  }
  if (n.rawImage && n.rawImage->color.a > 0.0f) {
    // Id 0 means the pixel buffer does not match its stated size; the widget then shows as a plain
    // box.
    const std::uint32_t id = RawTexture(*n.rawImage);
    if (id != 0)
      AppendBox(list_.quads, n.toWindow, n.box, {0, 0, 1, 1}, n.rawImage->color, id);
    else
      AppendBox(list_.quads, n.toWindow, n.box, white, n.rawImage->color, kUiAtlasTexture);
  }
  if (focused) {
    // An outline just outside the button that follows its shape.
    const float f = kFocusFrame * layout_.Scale();
    // Box and corner radius grow by the same f, keeping the frame parallel to the button: at scale
    // 1.5, f is 4.5 px and the radius 21 + 4.5 = 25.5 px.
    const UiBox around{n.box.x0 - f, n.box.y0 - f, n.box.x1 + f, n.box.y1 + f};
    const bool round = n.image && n.image->sprite == "circle";
    if (const FontAtlas::Sprite* frame = atlas_.FindSprite(round ? "ring" : "rounded frame"); frame && round)
      AppendBox(list_.quads, n.toWindow, around, frame->uv, kFocusColor, kUiAtlasTexture);
    else if (frame)
      AppendNineSlice(list_.quads, n.toWindow, around, frame->uv, frame->border, kCornerRadius * layout_.Scale() + f,
                      kFocusColor, kUiAtlasTexture);
  }
  if (n.text) EmitText(n);
}

void UiSystem::EmitText(const UiNode& n) {
  const Text& t = *n.text;
  // The negated comparisons also turn away NaN, which a plain <= 0 would let through.
  if (t.text.empty() || !(t.color.a > 0.0f) || !(t.fontSize > 0.0f)) return;
  TextStyle style;
  style.face = t.bold ? FontFace::Bold : FontFace::Regular;
  // Layout uses this size and the node's map scales the quads afterwards, so only the bitmap size
  // includes the widget's scale. A 20 px font at UI scale 1.5 on a widget scaled 2x2 lays out at
  // 30 px and, with sqrt(4) = 2, asks for 60 px glyphs before the clamp.
  style.px = t.fontSize * layout_.Scale();
  // Rasterise at the size the glyphs cover on screen, rotation and scale included.
  const float onScreen = style.px * std::sqrt(std::fabs(n.toWindow.Determinant()));
  if (!(onScreen >= 0.5f)) return;
  style.rasterPx = std::clamp(static_cast<int>(std::lround(onScreen)), 1, FontAtlas::kMaxRasterPx);
  style.align = t.align;
  style.snap = n.toWindow.IsTranslationOnly();
  text_.Layout(atlas_, style, t.text, n.box, glyphs_);
  for (const PlacedGlyph& g : glyphs_) AppendBox(list_.quads, n.toWindow, g.box, g.uv, t.color, kUiAtlasTexture);
}

std::uint32_t UiSystem::RawTexture(RawImage& image) {
  // The address alone is not enough: a new RawImage may sit where a destroyed one was, and must
  // not inherit its id and version.
  auto it = std::find_if(raws_.begin(), raws_.end(), [&](const RawEntry& e) { return e.key == &image && e.image; });
  if (it == raws_.end()) {
    raws_.push_back({Ref<RawImage>(&image), &image, nextRawId_++, nullptr, 0, 0, 0, 0, 0, false, false});
    it = raws_.end() - 1;
  }
  RawEntry& e = *it;
  // The range checks come first, so the casts see no negatives and the product stays within 2^30
  // bytes. A 64x32 image needs exactly 8192 bytes.
  const bool sized = image.width > 0 && image.height > 0 && image.width <= 16384 && image.height <= 16384 &&
                     image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  if (!sized) {
    if (!e.warned)
      runtime_->GetLog().Warning("RawImage \"" + image.GetObject().Name() + "\" is " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height) + " but holds " + std::to_string(image.rgba.size()) +
                                 " bytes; drawn as a plain rectangle");
    e.warned = true;
    e.valid = false;
    return 0;
  }
  // Re-arms the warning, so an image that breaks again later is reported again.
  e.warned = false;
  // A new version marks changed pixels while the id stays the same. Pixels edited in place keep
  // address and size, so only a change of image.version reveals them here.
  if (!e.valid || e.data != image.rgba.data() || e.bytes != image.rgba.size() || e.width != image.width ||
      e.height != image.height || e.userVersion != image.version) {
    e.data = image.rgba.data();
    e.bytes = image.rgba.size();
    e.width = image.width;
    e.height = image.height;
    e.userVersion = image.version;
    ++e.version;
  }
  e.valid = true;
  return e.id;
}

void UiSystem::ListTextures() {
  // Dead images go first, as the loop below dereferences e.image unchecked.
  std::erase_if(raws_, [](const RawEntry& e) { return !e.image; });
  list_.textures.clear();
  list_.textures.push_back({kUiWhiteTexture, 1, 1, 1, &kWhiteTexel, 1});
  list_.textures.push_back({kUiAtlasTexture, atlas_.Width(), atlas_.Height(), 1, atlas_.Pixels().data(), atlas_.Version()});
  // Entries outlive the frame: an image not drawn this time stays listed while it exists and its
  // buffer keeps its address and length.
  for (const RawEntry& e : raws_) {
    // Pixels changed behind our back (resized since the last draw) are not handed out.
    const RawImage& r = *e.image;
    if (e.valid && r.rgba.data() == e.data && r.rgba.size() == e.bytes)
      list_.textures.push_back({e.id, e.width, e.height, 4, e.data, e.version});
  }
}

// Takes the scale from the current screen size, so it works before any Build. The huge box keeps
// its width from limiting the line; glyphs_ serves as scratch space and is overwritten.
float UiSystem::MeasureText(std::string_view text, float fontSize, bool bold) {
  TextStyle style;
  style.face = bold ? FontFace::Bold : FontFace::Regular;
  style.px = fontSize * Scale();
  style.rasterPx = std::clamp(static_cast<int>(std::lround(style.px)), 1, FontAtlas::kMaxRasterPx);
  style.snap = false;
  style.align = TextAlign::Left;
  const UiBox extent = text_.Layout(atlas_, style, text, {0, 0, 1e6f, 1000}, glyphs_);
  return extent.Width();
}

// ---------------------------------------------------------------------------------------------
// Pointers

std::size_t UiSystem::Holders(const Button* b) const {
  // A null b would count the pointers that went down on no button, so callers test b first.
  return static_cast<std::size_t>(
      std::count_if(pointers_.begin(), pointers_.end(), [&](const Pointer& p) { return p.button.Get() == b; }));
}

bool UiSystem::PointerDown(PointerId id, float x, float y) {
  auto it = std::find_if(pointers_.begin(), pointers_.end(), [&](const Pointer& p) { return p.id == id; });
  if (it != pointers_.end()) Lift(it, nullptr);  // its "up" never came: release without a click
  // Only hides the frame: focus_ is kept, and the next arrow key moves on from it.
  focusShown_ = false;
  // Comes after the Lift above, whose Release may have changed what is shown.
  layout_.Compute(*runtime_, width_, height_);
  Button* b = layout_.ButtonAt(x, y);
  // Stored even without a button, so the pointer counts as down and its "up" is recognised.
  pointers_.push_back({id, Ref<Button>(b)});
  // The count includes the pointer just added; a second finger on the same button finds 2 and does
  // not press again.
  if (b && Holders(b) == 1) b->Press();
  return b != nullptr;
}

void UiSystem::PointerMove(PointerId, float, float) {
  // A held button stays held while the pointer wanders; the release decides about the click.
}

bool UiSystem::PointerUp(PointerId id, float x, float y) {
  auto it = std::find_if(pointers_.begin(), pointers_.end(), [&](const Pointer& p) { return p.id == id; });
  if (it == pointers_.end()) return false;
  // Read before Lift, which erases the entry.
  const bool had = static_cast<bool>(it->button);
  // The button may have moved or been covered while held; the click goes by where things are now.
  layout_.Compute(*runtime_, width_, height_);
  Lift(it, layout_.ButtonAt(x, y));
  return had;
}

void UiSystem::Lift(std::vector<Pointer>::iterator it, const Button* over) {
  // Copied because the erase below destroys the entry. Erasing before counting leaves only the
  // other holders: with two fingers on a button, the first to lift does nothing, and the last
  // releases it and alone decides about the click.
  Ref<Button> b = it->button;
  pointers_.erase(it);
  if (!b || Holders(b.Get()) > 0) return;
  b->Release();
  if (b && over == b.Get()) b->Click();
}

void UiSystem::CancelPointers() {
  while (!pointers_.empty()) Lift(pointers_.end() - 1, nullptr);
}

Button* UiSystem::ButtonAt(float x, float y) {
  layout_.Compute(*runtime_, width_, height_);
  return layout_.ButtonAt(x, y);
}

// ---------------------------------------------------------------------------------------------
// Focus

void UiSystem::Candidates(std::vector<Button*>& out) const {
  out.clear();
  for (const UiNode& n : layout_.Nodes()) {
    if (!n.button || !n.button->interactable || !n.button->navigable) continue;
    const UiVertex c = CentreInWindow(n);
    // Asking what a pointer would hit at the centre drops buttons under a panel, yet keeps one
    // whose own icon lies there, since the climb from the icon ends at the button.
    if (layout_.ButtonAt(c.x, c.y) == n.button) out.push_back(n.button);
  }
}

bool UiSystem::IsCandidate(const Button* b, const std::vector<Button*>& candidates) const {
  return b && std::find(candidates.begin(), candidates.end(), b) != candidates.end();
}

bool UiSystem::Navigate(int dx, int dy) {
  layout_.Compute(*runtime_, width_, height_);
  Candidates(candidates_);
  // Set even when the call returns false, so the first key after mouse use brings the frame back.
  focusShown_ = true;
  Button* current = focus_.Get();
  // A lost focus cannot serve as a starting point, so this key only picks the first button,
  // whatever its direction.
  if (!IsCandidate(current, candidates_)) {
    focus_ = candidates_.empty() ? nullptr : candidates_.front();
    return focus_.Get() != current;
  }
  // Window pixels are y down; a positive dy means up.
  const float len = std::hypot(static_cast<float>(dx), static_cast<float>(dy));
  if (len == 0.0f) return false;
  const float ux = static_cast<float>(dx) / len, uy = -static_cast<float>(dy) / len;
  // IndexOf cannot return -1 here: current was just found among candidates taken from this same
  // layout.
  const UiVertex from = CentreInWindow(layout_.Nodes()[static_cast<std::size_t>(layout_.IndexOf(&current->GetObject()))]);
  Button* best = nullptr;
  float bestScore = std::numeric_limits<float>::max();
  for (Button* b : candidates_) {
    if (b == current) continue;
    const UiVertex to = CentreInWindow(layout_.Nodes()[static_cast<std::size_t>(layout_.IndexOf(&b->GetObject()))]);
    const float vx = to.x - from.x, vy = to.y - from.y;
    // Moving right from (100, 100), a button at (300, 100) scores 200, while one at (220, 160)
    // scores 120 + 2 * 60 = 240, so the farther but aligned one wins.
    const float along = vx * ux + vy * uy;
    if (along < 1.0f) continue;  // not in that direction
    // Prefer buttons in line with the move over nearer ones off to the side.
    const float score = along + 2.0f * std::fabs(vx * uy - vy * ux);
    // Strictly less, so on a tie the button drawn earlier keeps its place.
    if (score < bestScore) {
      bestScore = score;
      best = b;
    }
  }
  // Nothing lies that way: the focus stays put and does not wrap around.
  if (!best) return false;
  focus_ = best;
  return true;
}

void UiSystem::KeepFocus() {
  // A hidden focus is left alone, so Navigate can still resume from the old button.
  if (!focusShown_) return;
  layout_.Compute(*runtime_, width_, height_);
  Candidates(candidates_);
  if (!IsCandidate(focus_.Get(), candidates_)) focus_ = candidates_.empty() ? nullptr : candidates_.front();
}

bool UiSystem::Submit() {
  layout_.Compute(*runtime_, width_, height_);
  Candidates(candidates_);
  focusShown_ = true;
  // Without a usable focus this press only selects; clicking takes a second one.
  if (!IsCandidate(focus_.Get(), candidates_)) {
    focus_ = candidates_.empty() ? nullptr : candidates_.front();
    return false;
  }
  // A copy, so the three calls reach the same button even if one of them moves the focus.
  Ref<Button> b = focus_;
  b->Press();
  if (b) b->Release();
  if (b) b->Click();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Queries

std::optional<PixelRect> UiSystem::WidgetRect(std::string_view name) {
  layout_.Compute(*runtime_, width_, height_);
  const int i = layout_.Find(name);
  if (i < 0) return std::nullopt;
  return layout_.Bounds(i);
}

bool MenuKey(UiSystem& ui, std::string_view key) {
  // Stands in for the repair a drawn frame makes: if the focused button is gone, Down first lands
  // on the first button and then moves on from it.
  ui.KeepFocus();
  // The comma yields true for a recognised key, even when the focus could not move.
  if (key == "Up") return ui.Navigate(0, 1), true;
  if (key == "Down") return ui.Navigate(0, -1), true;
  if (key == "Left") return ui.Navigate(-1, 0), true;
  if (key == "Right") return ui.Navigate(1, 0), true;
  if (key == "Return" || key == "KeypadEnter" || key == "PadA") return ui.Submit(), true;
  return false;
}

// Uses a layout of its own, so it needs no UiSystem or fonts and leaves a running one's node list
// untouched.
std::optional<PixelRect> WidgetRect(Runtime& runtime, std::string_view name, int width, int height) {
  UiLayout layout;
  layout.Compute(runtime, width, height);
  const int i = layout.Find(name);
  if (i < 0) return std::nullopt;
  return layout.Bounds(i);
}

}  // namespace lk
