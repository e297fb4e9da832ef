// Intrusive list of suspended coroutines.
//
// A node lives inside the awaiter, and so inside the waiting coroutine's frame; destroying the frame
// destroys the awaiter, which unlinks the node. A list therefore never holds a coroutine that is gone.
// Main thread only.
#pragma once

#include <coroutine>

namespace engine::detail {

struct WaitNode {
    WaitNode() = default;
    // Awaiters are moved only before they suspend (for example into a routine's wait wrapper), so a
    // moved node starts unlinked.
    WaitNode(WaitNode&&) noexcept {}
    WaitNode(const WaitNode&) = delete;
    WaitNode& operator=(const WaitNode&) = delete;
    ~WaitNode() { Unlink(); }

    void Unlink();
    bool IsLinked() const { return list != nullptr; }

    std::coroutine_handle<> handle;
    WaitNode* prev = nullptr;
    WaitNode* next = nullptr;
    struct WaitList* list = nullptr;
};

struct WaitList {
    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;
    ~WaitList() {
        while (head) {
            head->Unlink();
        }
    }

    void PushBack(WaitNode& node) {
        node.Unlink();
        node.list = this;
        node.prev = tail;
        node.next = nullptr;
        if (tail) {
            tail->next = &node;
        } else {
            head = &node;
        }
        tail = &node;
    }

    WaitNode* PopFront() {
        WaitNode* node = head;
        if (node) {
            node->Unlink();
        }
        return node;
    }

    bool Empty() const { return head == nullptr; }

    // Moves every node of `other` to the end of this list.
    void Splice(WaitList& other) {
        while (WaitNode* n = other.PopFront()) {
            PushBack(*n);
        }
    }

    WaitNode* head = nullptr;
    WaitNode* tail = nullptr;
};

inline void WaitNode::Unlink() {
    if (!list) {
        return;
    }
    if (prev) {
        prev->next = next;
    } else {
        list->head = next;
    }
    if (next) {
        next->prev = prev;
    } else {
        list->tail = prev;
    }
    prev = next = nullptr;
    list = nullptr;
}

}  // namespace engine::detail
