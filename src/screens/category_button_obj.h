// One category button of the home screen's bar: a click opens its category.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"

class CategoryButtonObjVTX9 : public engine::Component {
  public:
    // Scene settings: the button and its label.
    engine::WeakRef<engine::Button> _catButtonVTX9;
    engine::WeakRef<engine::Text> textVTX9;

    // The category's key in the catalog. The home screen sets it right after creating the button, so
    // the label shows it from the first frame on.
    const std::string& CategoryNameVTX9() const { return categoryNameVTX9; }
    void SetCategoryNameVTX9(std::string name) { categoryNameVTX9 = std::move(name); }

    // Subscribes the click (never removed; the event drops it with this component) and sets the label.
    void OnFirstFrame() override;

  private:
    void OnClickVTX9();

    std::string categoryNameVTX9;
};
