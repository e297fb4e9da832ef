// The selected UI element of a scene: at most one scene object at a time. Selecting another object
// first tells the previous one it is deselected, then tells the new one it is selected; the messages
// go to the active, enabled components of that object that implement SelectionHandler. Pointer input
// selects an interactable button when it is pressed, and clears the selection when something else is
// pressed. A scene has one UiSelection, on one of its root objects. Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {

class Scene;
class SceneObject;

// Mixed into components that react to their object's selection.
class SelectionHandler {
  public:
    virtual ~SelectionHandler() = default;
    virtual void OnSelect() {}
    virtual void OnDeselect() {}
};

class UiSelection final : public Component {
  public:
    // The selected object, or null (also once it has been destroyed).
    SceneObject* Selected() const { return selected_.Get(); }
    // Null clears the selection. Selecting the selected object again does nothing.
    void Select(SceneObject* object);

    // The selection of a scene (on one of its root objects), or null.
    static UiSelection* Find(const Scene& scene);
    // The selection of the live scene of the calling thread's engine, or null.
    static UiSelection* Current();

  private:
    WeakRef<SceneObject> selected_;
    uint64_t changes_ = 0;
};

}  // namespace engine
