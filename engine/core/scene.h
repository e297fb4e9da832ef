// Scenes and the scene manager.
//
// A scene holds root scene objects. Scenes are registered by name with a builder; loading one builds it
// and replaces the current scene. A background load builds the scene over the following frame without
// making it live, reports progress, and holds the switch back while its allow-activation flag is false;
// once allowed (before or after the build finished) it replaces the current scene at the next scene
// step, once. The replaced scene's objects are destroyed at the end of that frame; from the switch on, the
// replaced scene refuses new roots (an OnDestroy that tries gets an error), so nothing outlives it
// unowned. The same holds for the last scene at shutdown. Main thread only (checked in debug builds).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/async/thread_affinity.h"
#include "engine/core/scene_object.h"

namespace engine {

class FrameLoop;

class Scene {
  public:
    Scene(std::string name, FrameLoop& loop);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return name_; }
    FrameLoop& GetFrameLoop() const { return *loop_; }
    bool IsLive() const { return live_; }
    // True once the scene has been replaced (or the engine is shutting down): its objects are going.
    bool IsRetiring() const { return retiring_; }

    // A new active root object (active in the hierarchy only while the scene is live). Throws
    // std::logic_error in a scene that is being replaced.
    SceneObject& CreateRoot(std::string name);
    size_t RootCount() const { return roots_.size(); }
    SceneObject& Root(size_t index) const { return *roots_.at(index); }
    // Finds an object by a path of names from a root: "Canvas/Main/Title". Null when absent.
    SceneObject* Find(const std::string& path) const;

    // Debug builds: stops the process with a message when called off the scene's thread.
    void CheckThread(const char* what) const { thread_.Check(what); }

  private:
    friend class SceneObject;
    friend class SceneManager;
    friend class FrameLoop;
    void SetLive(bool live);
    // Destroys every root (deferred) and refuses new ones from here on.
    void Retire();
    std::unique_ptr<SceneObject> DetachRoot(SceneObject& root);

    std::string name_;
    FrameLoop* loop_;
    bool live_ = false;
    bool retiring_ = false;
    detail::ThreadAffinity thread_;
    std::vector<std::unique_ptr<SceneObject>> roots_;
};

class SceneLoadOperation {
  public:
    const std::string& SceneName() const { return sceneName_; }
    // True once the scene has replaced the previous one.
    bool IsDone() const { return done_; }
    // 0 when requested, 0.9 once built and waiting for activation, 1 when done.
    float Progress() const { return progress_; }
    bool AllowActivation() const { return allowActivation_; }
    void SetAllowActivation(bool allow) { allowActivation_ = allow; }

  private:
    friend class SceneManager;
    std::string sceneName_;
    std::unique_ptr<Scene> staged_;
    bool built_ = false;
    bool done_ = false;
    bool allowActivation_ = true;
    float progress_ = 0;
};

class SceneManager {
  public:
    using Builder = std::function<void(Scene&)>;

    explicit SceneManager(FrameLoop& loop) : loop_(&loop) {}
    ~SceneManager();

    // The scene manager bound to the calling thread; throws std::logic_error when none is bound.
    static SceneManager& Current();

    void Register(std::string name, Builder builder);
    bool IsRegistered(const std::string& name) const { return builders_.count(name) != 0; }

    // Builds the scene now and makes it the live scene (the previous one is destroyed at frame end).
    // Throws std::invalid_argument for a name that was never registered.
    Scene& LoadScene(const std::string& name);
    // Starts a background load in replace mode; see the class comment.
    std::shared_ptr<SceneLoadOperation> LoadSceneInBackground(const std::string& name);

    Scene* ActiveScene() const { return active_.get(); }

    // Driven by the frame's owner. Frame step: builds requested scenes, switches allowed ones. True when
    // a scene went live: its first-frame steps have not run yet, so this frame draws nothing.
    bool Step();
    // A background load is under way (built or not, waiting for its activation or not).
    bool Loading() const { return !loads_.empty(); }
    // After deferred destruction: frees replaced scenes that have no objects left.
    void ReleaseRetired();
    // Shutdown, before the last deferred destruction: retires the live scene.
    void RetireActive();
    // Shutdown.
    void DestroyAll();

  private:
    const Builder& BuilderFor(const std::string& name) const;
    void MakeLive(std::unique_ptr<Scene> scene);

    FrameLoop* loop_;
    std::map<std::string, Builder> builders_;
    std::unique_ptr<Scene> active_;
    std::vector<std::unique_ptr<Scene>> retired_;
    std::vector<std::shared_ptr<SceneLoadOperation>> loads_;
};

}  // namespace engine
