// TaskScope: the owner of fire-and-forget tasks.
//
// A task added to a scope keeps running on its own; closing the scope destroys the frame of every task
// in it that has not finished, and those end as cancelled, so none is ever resumed into whatever held the
// scope. A component holds one and closes it in its destroy step. Finished tasks are dropped as new ones
// come in, so a long-lived scope does not pile them up. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace engine {

namespace detail {
class TaskStateBase;
}

class TaskScope {
  public:
    TaskScope() = default;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // Use Task::OwnedBy(scope).
    void Add(const std::shared_ptr<detail::TaskStateBase>& state);
    // Destroys the frames of the tasks still running; the scope is empty and usable again afterwards.
    void Close();
    // Tasks added and not yet seen to finish.
    size_t Count() const;

  private:
    std::vector<std::weak_ptr<detail::TaskStateBase>> tasks_;
};

}  // namespace engine
