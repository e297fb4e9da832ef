// Counting the corners of a UI rectangle that lie on the screen, for cards that load their picture only
// while some of it can be seen. Stateless; main thread only.
#pragma once

namespace engine {
class Camera;
class UiRect;
}  // namespace engine

class RectTransformExtVTX9 {
  public:
    // False for a rectangle whose object is not active in the hierarchy; otherwise whether at least one
    // corner is on screen. Without a camera the corners' world positions are taken as screen positions.
    static bool IsAnyCornerVisibleVTX9(const engine::UiRect& rectTransform, const engine::Camera* camera);
    // The same, but all four corners must be on screen.
    static bool IsAllCornersVisibleVTX9(const engine::UiRect& rectTransform, const engine::Camera* camera);

  private:
    friend class RectTransformExtVTX9Access;  // tests count corners directly

    // 0 to 4. A corner counts when 0 <= x < width and 0 <= y < height: the left and bottom screen edges
    // are on screen, the right and top ones are not.
    static int CntScreenCornersVTX9(const engine::UiRect& rectTransform, const engine::Camera* camera);
};
