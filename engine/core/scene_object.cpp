#include "engine/core/scene_object.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

SceneObject::SceneObject(std::string name, Scene& scene, SceneObject* parent)
    : scene_(&scene), parent_(parent), name_(std::move(name)) {}

SceneObject::~SceneObject() {
    MarkDestroyed();
    // Children first, then components, so that a component never outlives an object it refers up to.
    children_.clear();
    components_.clear();
}

FrameLoop& SceneObject::GetFrameLoop() const {
    return scene_->GetFrameLoop();
}

bool SceneObject::ParentActive() const {
    return parent_ ? parent_->activeInHierarchy_ : scene_->IsLive();
}

void SceneObject::SetActive(bool active) {
    scene_->CheckThread("SceneObject::SetActive");
    if (activeSelf_ == active) {
        return;
    }
    activeSelf_ = active;
    GetFrameLoop().RequestRedraw();
    RefreshHierarchy(ParentActive());
}

void SceneObject::RefreshHierarchy(bool parentActive) {
    bool now = parentActive && activeSelf_ && IsAlive();
    if (now == activeInHierarchy_) {
        return;
    }
    activeInHierarchy_ = now;
    if (now) {
        // Creation and enable steps, component by component, then the children. A step may change the
        // tree or deactivate this object: walk by index and stop once this object is inactive again.
        for (size_t i = 0; i < components_.size() && activeInHierarchy_; ++i) {
            Component* c = components_[i].get();
            if (!c->IsAlive()) {
                continue;
            }
            c->RunCreate();
            if (activeInHierarchy_ && c->enabled_ && c->IsAlive()) {
                c->RunEnable();
            }
        }
        for (size_t i = 0; i < children_.size() && activeInHierarchy_; ++i) {
            children_[i]->RefreshHierarchy(true);
        }
    } else {
        // The same guard as above: a disable step may activate this object again, which has then
        // enabled everything itself.
        for (size_t i = 0; i < components_.size() && !activeInHierarchy_; ++i) {
            components_[i]->RunDisable();
        }
        for (size_t i = 0; i < children_.size() && !activeInHierarchy_; ++i) {
            children_[i]->RefreshHierarchy(false);
        }
    }
}

SceneObject* SceneObject::FindChild(const std::string& name) const {
    for (auto& c : children_) {
        if (c->IsAlive() && c->name_ == name) {
            return c.get();
        }
    }
    return nullptr;
}

size_t SceneObject::SiblingIndex() const {
    if (!parent_) {
        for (size_t i = 0; i < scene_->roots_.size(); ++i) {
            if (scene_->roots_[i].get() == this) {
                return i;
            }
        }
        return 0;
    }
    for (size_t i = 0; i < parent_->children_.size(); ++i) {
        if (parent_->children_[i].get() == this) {
            return i;
        }
    }
    return 0;
}

SceneObject& SceneObject::CreateChild(std::string name) {
    scene_->CheckThread("SceneObject::CreateChild");
    if (!IsAlive()) {
        // It would be freed with this object, without its destroy steps.
        throw std::logic_error("CreateChild(\"" + name + "\") under " + name_ +
                               ", which has been destroyed: create it under a live object");
    }
    auto child = std::make_unique<SceneObject>(std::move(name), *scene_, this);
    SceneObject& ref = *child;
    if (children_.empty()) {
        children_.reserve(4);  // the usual widget has a few children; skip the first regrowths
    }
    children_.push_back(std::move(child));
    GetFrameLoop().RequestRedraw();
    ref.RefreshHierarchy(activeInHierarchy_);
    return ref;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    scene_->CheckThread("SceneObject::AddComponent");
    if (!IsAlive()) {
        throw std::logic_error("AddComponent on " + name_ + ", which has been destroyed");
    }
    Component* c = component.get();
    c->owner_ = this;
    if (components_.empty()) {
        components_.reserve(4);  // a rectangle, a graphic and a behaviour or two
    }
    components_.push_back(std::move(component));
    if (activeInHierarchy_) {
        c->RunCreate();
        if (activeInHierarchy_ && c->enabled_) {
            c->RunEnable();
        }
    }
}

std::unique_ptr<SceneObject> SceneObject::Detach(SceneObject& child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == &child; });
    if (it == children_.end()) {
        return nullptr;
    }
    auto owned = std::move(*it);
    children_.erase(it);
    return owned;
}

void SceneObject::SetParent(SceneObject* parent) {
    scene_->CheckThread("SceneObject::SetParent");
    if (parent == parent_) {
        return;
    }
    if (!IsAlive()) {
        // A destroyed object leaves with its destroyed subtree, from where it is: moved, it would escape
        // its destroy steps or run them twice, and a destroy pass walking its old parent's children would
        // lose its place.
        if (auto* rt = detail::TryCurrentRuntime()) {
            rt->GetLog().Warning("SetParent of " + name_ +
                                     ", which has been destroyed, is ignored: it leaves the scene at the end "
                                     "of the frame",
                                 this);
        }
        return;
    }
    if (parent && !parent->IsAlive()) {
        throw std::logic_error("SetParent of " + name_ + " under " + parent->name_ +
                               ", which has been destroyed: choose a live parent");
    }
    if (!parent && scene_->IsRetiring()) {
        throw std::logic_error("SetParent of " + name_ + " to a root of scene \"" + scene_->Name() +
                               "\", which is being replaced");
    }
    for (SceneObject* p = parent; p; p = p->parent_) {
        if (p == this) {
            throw std::invalid_argument("SetParent would make " + name_ + " its own ancestor");
        }
    }
    if (parent && parent->scene_ != scene_) {
        throw std::invalid_argument("SetParent across scenes is not supported (" + name_ + ")");
    }
    std::unique_ptr<SceneObject> self = parent_ ? parent_->Detach(*this) : scene_->DetachRoot(*this);
    parent_ = parent;
    ++parentChanges_;
    if (parent) {
        parent->children_.push_back(std::move(self));
    } else {
        scene_->roots_.push_back(std::move(self));
    }
    GetFrameLoop().RequestRedraw();
    GetFrameLoop().NotePlacementChange();
    for (size_t i = 0; i < components_.size(); ++i) {  // a hook may add a component
        if (Component* c = components_[i].get(); c->IsAlive() && c->created_) {
            c->RunParentChanged();
        }
    }
    RefreshHierarchy(ParentActive());
}

void SceneObject::MarkSubtreeDestroyed() {
    MarkDestroyed();
    for (auto& c : components_) {
        c->MarkComponentDestroyed();
    }
    for (auto& child : children_) {
        child->MarkSubtreeDestroyed();
    }
}

void SceneObject::StopSubtreeRoutines() {
    for (auto& c : components_) {
        c->StopAllRoutines();
    }
    for (auto& child : children_) {
        child->StopSubtreeRoutines();
    }
}

void SceneObject::RunDestroySteps() {
    // Disable steps top-down, then destroy steps bottom-up. The steps cannot change the lists walked here:
    // a destroyed object takes no new child or component and cannot be moved (see SetParent).
    for (auto& c : components_) {
        c->RunDisable();
    }
    for (auto& child : children_) {
        child->RunDestroySteps();
    }
    for (auto& c : components_) {
        c->RunDestroy();
    }
    activeInHierarchy_ = false;
}

void Destroy(SceneObject& object) {
    object.scene_->CheckThread("engine::Destroy");
    if (object.destroyQueued_ || !object.IsAlive()) {
        return;  // already queued, or inside a subtree that is
    }
    object.destroyQueued_ = true;
    object.MarkSubtreeDestroyed();
    // No routine step from here on; one that is running now (and called this) ends at its next wait.
    object.StopSubtreeRoutines();
    object.GetFrameLoop().QueueDestroy(object);
}

SceneObject& Instantiate(const Prefab& prefab, SceneObject& parent) {
    SceneObject& root = parent.CreateChild(prefab.name);
    // Build inactive, so that every component of the subtree sees the whole subtree when it is created.
    root.SetActive(false);
    if (prefab.build) {
        prefab.build(root);
    }
    root.SetActive(prefab.active);
    return root;
}

}  // namespace engine
