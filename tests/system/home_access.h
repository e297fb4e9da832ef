// Read access for tests to what the home screen and the corner counter keep to themselves.
#pragma once

#include <optional>
#include <string>

#include "src/catalog/content_data.h"
#include "src/screens/home_screen_manager.h"
#include "src/screens/rect_transform_ext.h"

class HomeScreenManagerVTX9Access {
  public:
    static const std::optional<ContentDataVTX9>& Content(const HomeScreenManagerVTX9& home) {
        return home.ParsedContentDataVTX9;
    }
    static const std::string& CurrentCategory(const HomeScreenManagerVTX9& home) {
        return home.CurrentCategoryVTX9;
    }
};

class RectTransformExtVTX9Access {
  public:
    static int Count(const engine::UiRect& rect, const engine::Camera* camera) {
        return RectTransformExtVTX9::CntScreenCornersVTX9(rect, camera);
    }
};
