/*
 * Builds scenes by name and swaps them for the live one. LoadScene does so at once, while
 * background loads queue up and advance in Step; both end in MakeLive, which retires the old scene
 * and keeps it until its roots are gone. Deferred destruction therefore has to run before
 * ReleaseRetired can free anything.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "engine/core/frame_loop.h"
#include "engine/core/thread_service.h"

namespace engine {

Scene::Scene(std::string name, FrameLoop& loop) : name_(std::move(name)), loop_(&loop) {}

Scene::~Scene() {
    roots_.clear();
}

SceneObject& Scene::CreateRoot(std::string name) {
    thread_.Check("Scene::CreateRoot");
    if (retiring_) {
        throw std::logic_error(
            "CreateRoot(\"" + name + "\") in scene \"" + name_ +
            "\", which is being replaced or shut down: create the object in the live scene");
    }
    auto root = std::make_unique<SceneObject>(std::move(name), *this, nullptr);
    // Taken before the move; it stays valid when the vector grows, since only the owning pointers
    // move.
    SceneObject& ref = *root;
    roots_.push_back(std::move(root));
    loop_->RequestRedraw();
    ref.RefreshHierarchy(live_);
    return ref;
}

// An empty path has no parts and gives null. Among roots of the same name the first created wins.
SceneObject* Scene::Find(const std::string& path) const {
    std::stringstream parts(path);
    std::string part;
    SceneObject* current = nullptr;
    bool first = true;
    while (std::getline(parts, part, '/')) {
        if (first) {
            first = false;
            for (auto& r : roots_) {
                // Destroyed roots can linger until the end of the frame; skipping them lets a new
                // root of the same name be found.
                if (r->IsAlive() && r->Name() == part) {
                    current = r.get();
                    break;
                }
            }
        } else {
            current = current->FindChild(part);
        }
        if (!current) {
            return nullptr;
        }
    }
    return current;
}

void Scene::SetLive(bool live) {
    if (live_ == live) {
        return;
    }
    live_ = live;
    // Goes by index and rereads the size, so roots added during a refresh neither break the loop
    // nor get missed.
    for (size_t i = 0; i < roots_.size(); ++i) {
        roots_[i]->RefreshHierarchy(live_);
    }
}

void Scene::Retire() {
    // Set before the loop, so that no root can be added while the others are being destroyed.
    retiring_ = true;
    for (size_t i = 0; i < roots_.size(); ++i) {
        Destroy(*roots_[i]);
    }
}

// Passes ownership to the caller, or null if the object is not a root here. This lowers RootCount,
// which ReleaseRetired waits on.
std::unique_ptr<SceneObject> Scene::DetachRoot(SceneObject& root) {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& r) { return r.get() == &root; });
    if (it == roots_.end()) {
        return nullptr;
    }
    auto owned = std::move(*it);
    roots_.erase(it);
    return owned;
}

SceneManager::~SceneManager() {
    DestroyAll();
}

SceneManager& SceneManager::Current() {
    return ThreadService<SceneManager>::Require("scene manager");
}

void SceneManager::Register(std::string name, Builder builder) {
    builders_[std::move(name)] = std::move(builder);
}

const SceneManager::Builder& SceneManager::BuilderFor(const std::string& name) const {
    auto it = builders_.find(name);
    if (it == builders_.end()) {
        throw std::invalid_argument("no scene named \"" + name + "\" is registered: call Register first");
    }
    return it->second;
}

void SceneManager::MakeLive(std::unique_ptr<Scene> scene) {
    if (active_) {
        active_->Retire();
        retired_.push_back(std::move(active_));
    }
    active_ = std::move(scene);
    active_->SetLive(true);
}

Scene& SceneManager::LoadScene(const std::string& name) {
    const Builder& builder = BuilderFor(name);
    auto scene = std::make_unique<Scene>(name, *loop_);
    // Runs before the switch, so a builder that throws leaves the current scene live and the
    // half-built one is freed.
    builder(*scene);
    MakeLive(std::move(scene));
    return *active_;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneInBackground(const std::string& name) {
    BuilderFor(name);  // unknown names fail now, not a frame later
    auto op = std::make_shared<SceneLoadOperation>();
    op->sceneName_ = name;
    loads_.push_back(op);
    return op;
}

bool SceneManager::Step() {
    bool switched = false;
    // A copy, because a builder may request another load and grow loads_; that one waits for the
    // next Step.
    auto loads = loads_;
    for (auto& op : loads) {
        if (!op->built_) {
            // The scene is built while the current one keeps running; it stays inactive until switched.
            op->staged_ = std::make_unique<Scene>(op->sceneName_, *loop_);
            BuilderFor(op->sceneName_)(*op->staged_);
            op->built_ = true;
            op->progress_ = 0.9f;
        }
        // Tested apart from the build, so an allowed load is built and switched in one Step, while
        // a held one waits at 0.9 and is not built again. If several are allowed at once, they go
        // live in request order and the last one stays.
        if (op->allowActivation_ && !op->done_) {
            MakeLive(std::move(op->staged_));
            op->progress_ = 1.0f;
            op->done_ = true;
            switched = true;
        }
    }
    std::erase_if(loads_, [](auto& op) { return op->done_; });
    return switched;
}

void SceneManager::ReleaseRetired() {
    std::erase_if(retired_, [](auto& scene) { return scene->RootCount() == 0; });
}

void SceneManager::RetireActive() {
    if (active_) {
        // The scene stays in active_, so ActiveScene still returns it while its objects are
        // destroyed; DestroyAll frees it.
        active_->Retire();
    }
}

void SceneManager::DestroyAll() {
    // Leaves everything empty, so the destructor can call this again after an explicit shutdown.
    loads_.clear();
    retired_.clear();
    active_.reset();
}

}  // namespace engine
