// Canvases: the top of a UI tree, covering the screen.
//
// A root canvas (one with no UI rectangle above it) maps layout units to screen pixels: its rectangle
// is the screen size divided by the scale factor, and one layout unit is `scale factor` pixels. The UI
// system gives each root canvas of the live scene the screen size and the shared fonts every frame;
// tests and tools without a UI system set them directly. A canvas also keeps the queue of rectangles
// whose layout is due and the scroll views under it, so that a layout pass visits only what changed.
// Canvases draw in ascending sort order, then in scene order. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/gfx/geometry.h"

namespace engine {

class FontLibrary;
class ScrollView;
class UiRect;

namespace detail {
class LayoutPass;
}

class Canvas final : public Component {
  public:
    struct LayoutStats {
        uint64_t passes = 0;        // layout passes that had work
        uint64_t nodesLaidOut = 0;  // layout groups and content-size rules run, in all
    };

    Vec2 ScreenSize() const { return screen_; }
    void SetScreenSize(Vec2 pixels);
    // Layout units times the scale factor are pixels.
    float ScaleFactor() const;
    void SetScaleFactor(float scale);
    // The scale follows the screen instead: the geometric mix of width and height ratios to the
    // reference size, `match` 0 for width only, 1 for height only.
    void SetReferenceResolution(Vec2 reference, float match = 0.5f);
    // The scale follows the screen so that the whole reference fits on it: the smaller of the width and
    // height ratios. A screen of another shape shows more beside or below, never less.
    void FitReferenceResolution(Vec2 reference);
    void ClearReferenceResolution();
    int SortOrder() const { return sortOrder_; }
    void SetSortOrder(int order);
    // The screen in layout units.
    Vec2 LayoutSize() const;

    UiRect& GetRect();

    // Runs the layout that is due under this canvas now (the UI system does so every frame before
    // drawing), then lets its scroll views clamp and report their positions.
    void UpdateLayout();
    const LayoutStats& GetLayoutStats() const { return stats_; }

    // The fonts texts under this canvas measure with; created on first use when nobody gave any.
    FontLibrary& Fonts();
    void SetFonts(std::shared_ptr<FontLibrary> fonts);

    void OnCreate() override;

  private:
    friend class UiRect;
    friend class ScrollView;
    friend class detail::LayoutPass;

    void QueueLayout(UiRect& rect);
    void AddScrollView(ScrollView& view);
    void RemoveScrollView(ScrollView& view);
    // Every change of the screen, the reference or the scale goes through here.
    void ScreenChanged();
    float ReferenceScale() const;

    Vec2 screen_{};
    float scale_ = 1;
    bool followsReference_ = false;
    bool fitsReference_ = false;
    Vec2 reference_{};
    float match_ = 0.5f;
    float referenceScale_ = 1;  // kept by ScreenChanged: every rectangle's geometry reads the scale
    int sortOrder_ = 0;
    UiRect* rect_ = nullptr;
    std::shared_ptr<FontLibrary> fonts_;
    std::vector<WeakRef<UiRect>> layoutQueue_;
    std::vector<WeakRef<ScrollView>> scrollViews_;
    LayoutStats stats_;
};

}  // namespace engine
