// A test world for the UI: a scene built with the content's widget helpers, a UiSystem over it at
// a chosen window size, and a probe behaviour that records what buttons call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/UiBuilder.h"
#include "backends/ui/UiSystem.h"
#include "engine/scene/SceneObject.h"
#include "support/TestWorld.h"

namespace ui_test {

/// Records "<op>:<arg>" for every operation a button calls on it.
class Probe : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "Probe"; }
  const lk::OperationTable* Operations() const override {
    static const lk::OperationTable table = lk::OperationTable::Builder<Probe>()
                                                .Add("Clicked", &Probe::Clicked)
                                                .Add("Hold", &Probe::Hold)
                                                .Build();
    return &table;
  }
  void Clicked(std::string what) { calls.push_back("click:" + what); }
  void Hold(float v) { calls.push_back("hold:" + std::to_string(static_cast<int>(v))); }
  std::vector<std::string> calls;
};

class UiWorld {
 public:
  using Build = std::function<void(content::UiBuilder&, lk::SceneObject& canvas, Probe& probe)>;

  /// Builds a full-window canvas and whatever `build` adds under it; the window is w x h.
  explicit UiWorld(Build build, int w = 1280, int h = 720, lk::UiFonts fonts = {})
      : world([this, build](lk::Scene& s) {
          probe = &s.CreateObject("probe").AddComponent<Probe>();
          content::UiBuilder builder(s);
          canvas = &builder.Group("Canvas", nullptr, content::Rect::Fill());
          build(builder, *canvas, *probe);
        }),
        ui(world.runtime, fonts) {
    ui.SetScreenSize(w, h);
  }

  // Set while `world` builds its scene, so declared first.
  Probe* probe = nullptr;
  lk::SceneObject* canvas = nullptr;
  lk::test::TestWorld world;
  lk::UiSystem ui;

  lk::SceneObject& Object(std::string_view name) { return *canvas->Find(name); }
  lk::PixelRect Rect(std::string_view name) {
    auto r = ui.WidgetRect(name);
    EXPECT_TRUE(r.has_value()) << name;
    return r.value_or(lk::PixelRect{});
  }
  /// Calls since the last Take.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(probe->calls);
    return out;
  }
};

using Calls = std::vector<std::string>;

/// Bounding box of quads in window pixels (only those of colour `only`, when given), and their count.
struct Extent {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  int quads = 0;
};
inline Extent ExtentOf(const std::vector<lk::UiQuad>& quads, std::optional<lk::Color> only = {}) {
  Extent e;
  for (const lk::UiQuad& q : quads) {
    if (only && !(q.color == *only)) continue;
    ++e.quads;
    for (const lk::UiVertex& c : q.corner) {
      e.x0 = std::min(e.x0, c.x);
      e.y0 = std::min(e.y0, c.y);
      e.x1 = std::max(e.x1, c.x);
      e.y1 = std::max(e.y1, c.y);
    }
  }
  return e;
}

/// A click button bound to Probe::Clicked(name).
inline lk::Button& ClickButton(content::UiBuilder& ui, lk::SceneObject& parent, const std::string& name, content::Rect r,
                               Probe& probe) {
  return ui.ButtonObject(name, &parent, r, name, &probe, "Clicked", std::string(name));
}

}  // namespace ui_test
