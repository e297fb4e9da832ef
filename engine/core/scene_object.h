// Scene objects: the tree that scenes are made of.
//
// An object has a name, its own activation flag, a parent, ordered children and components; it is
// active in the hierarchy when it and all its ancestors are active and its scene is live. Strong
// ownership goes down (scene -> roots -> children, object -> components); everything else holds
// WeakRef<T>. Destroy() is deferred to the end of the frame: from the call on the object and its subtree
// count as none and receive no steps, events or routine resumptions (their routines stop at once), but
// stay in the tree until then; a destroyed object takes no new children and is not moved (SetParent of one
// is ignored, with a warning), so each object of the subtree runs its destroy steps once and leaves.
// A prefab is a value that builds a subtree; instantiating it under an active parent runs the new
// components' creation and enable steps at once. Main thread only (checked in debug builds).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {

class Scene;
class FrameLoop;

class SceneObject final : public Object {
  public:
    SceneObject(std::string name, Scene& scene, SceneObject* parent);
    ~SceneObject() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    std::string DebugName() const override { return name_; }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    // Activating runs creation and enable steps for this object and its active descendants, parent
    // first, at once; deactivating runs disable steps and stops their routines.
    void SetActive(bool active);

    SceneObject* Parent() const { return parent_; }
    // How many times SetParent gave it another parent: with Parent(), tells a parent it was moved to
    // from the one it had, even at the same address.
    uint32_t ParentChanges() const { return parentChanges_; }
    size_t ChildCount() const { return children_.size(); }
    SceneObject& Child(size_t index) const { return *children_.at(index); }
    // The child with this name, or null.
    SceneObject* FindChild(const std::string& name) const;
    // Index among its siblings.
    size_t SiblingIndex() const;

    // A new active child at the end of the children. Throws std::logic_error once this object has been
    // destroyed.
    SceneObject& CreateChild(std::string name);

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        component->wantsFrames_ = !std::is_same_v<decltype(&T::OnFrame), void (Component::*)()>;
        component->wantsFirstFrame_ = !std::is_same_v<decltype(&T::OnFirstFrame), void (Component::*)()>;
        component->exactType_ = &detail::kComponentType<T>;
        Attach(std::move(component));
        return ref;
    }

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_) {
            if constexpr (std::is_final_v<T>) {
                // A final type has no subtypes: its exact type says it (a cast walk would compare names).
                if (c->template IsExactly<T>() && c->IsAlive()) {
                    return static_cast<T*>(c.get());
                }
            } else if (c->IsAlive()) {
                if (auto* t = dynamic_cast<T*>(c.get())) {
                    return t;
                }
            }
        }
        return nullptr;
    }
    // The first live component of that type, added (default-constructed) when there is none.
    template <class T>
    T& GetOrAddComponent() {
        if (T* existing = GetComponent<T>()) {
            return *existing;
        }
        return AddComponent<T>();
    }
    // On this object or the nearest ancestor that has one.
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent_) {
            if (auto* t = o->GetComponent<T>()) {
                return t;
            }
        }
        return nullptr;
    }
    // This object's and its descendants' components of that type, in tree order.
    template <class T>
    std::vector<T*> GetComponentsInChildren() const {
        std::vector<T*> out;
        CollectComponents<T>(out);
        return out;
    }

    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
    Scene& GetScene() const { return *scene_; }
    FrameLoop& GetFrameLoop() const;

    // Sets a new parent (or none: a root of the same scene), keeping the object's own active flag.
    // Throws std::logic_error for a destroyed parent; on a destroyed object it does nothing but warn.
    void SetParent(SceneObject* parent);

  private:
    friend class Scene;
    friend class FrameLoop;
    friend void Destroy(SceneObject& object);
    template <class T>
    void CollectComponents(std::vector<T*>& out) const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && c->IsAlive()) {
                out.push_back(t);
            }
        }
        for (auto& child : children_) {
            child->CollectComponents<T>(out);
        }
    }

    void Attach(std::unique_ptr<Component> component);
    void RefreshHierarchy(bool parentActive);
    bool ParentActive() const;
    void MarkSubtreeDestroyed();
    void StopSubtreeRoutines();
    void RunDestroySteps();
    std::unique_ptr<SceneObject> Detach(SceneObject& child);
    // Takes out, in one pass, every child that `leaves` names; the others keep their order.
    template <class Leaves>
    void DetachEach(Leaves&& leaves) {
        auto kept = children_.begin();
        for (auto& child : children_) {
            if (!leaves(child)) {
                if (&*kept != &child) {
                    *kept = std::move(child);
                }
                ++kept;
            }
        }
        children_.erase(kept, children_.end());
    }

    // The flags first, in the base's tail, then the parent: what a walk up the tree reads, in one cache line,
    // and nothing wasted (a long list holds thousands of objects).
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroyQueued_ = false;
    uint32_t parentChanges_ = 0;
    Scene* scene_;  // with the flags in one cache line, wherever the object starts
    SceneObject* parent_;
    std::string name_;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// Requests destruction at the end of the frame (see SceneObject).
void Destroy(SceneObject& object);

// A template: a value that builds a fresh subtree.
struct Prefab {
    std::string name;
    // Fills the new root (components, children). Runs while the new root is still inactive.
    std::function<void(SceneObject& root)> build;
    // Whether the new root is active once built.
    bool active = true;
};

// Builds the prefab under `parent` and activates it; lifecycle steps run at once when `parent` is
// active in the hierarchy.
SceneObject& Instantiate(const Prefab& prefab, SceneObject& parent);

template <class T>
T* Component::GetComponent() const {
    return owner_->GetComponent<T>();
}
template <class T>
T& Component::GetOrAddComponent() const {
    return owner_->GetOrAddComponent<T>();
}
template <class T>
T* Component::GetComponentInParent() const {
    return owner_->GetComponentInParent<T>();
}

}  // namespace engine
