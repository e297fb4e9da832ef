#include "engine/core/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace engine {

namespace {

#ifndef __EMSCRIPTEN__
// From this size on, a mapping is advised onto transparent huge pages: writing a large body into fresh
// memory is dominated by page faults, and huge pages cut them by a factor of 512.
constexpr size_t kHugePageThreshold = 8u << 20;
#endif
constexpr size_t kMinimumCapacity = 64u << 10;

size_t PageSize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t RoundToPages(size_t bytes) {
    size_t page = PageSize();
    if (bytes > SIZE_MAX - page) {
        throw std::bad_alloc();
    }
    return (bytes + page - 1) & ~(page - 1);
}

}  // namespace

ByteBuffer::~ByteBuffer() {
    Clear();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        Clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer ByteBuffer::CopyOf(std::span<const uint8_t> bytes) {
    ByteBuffer out;
    out.Append(bytes.data(), bytes.size());
    return out;
}

#ifdef __EMSCRIPTEN__
// A wasm module's linear memory has no mappings to move: the heap grows the buffer (a copy when it cannot
// grow in place).
void ByteBuffer::Remap(size_t capacity) {
    void* grown = std::realloc(data_, capacity);
    if (!grown) {
        throw std::bad_alloc();
    }
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
}
#else
void ByteBuffer::Remap(size_t capacity) {
    void* mapped =
        data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
              : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<uint8_t*>(mapped);
    capacity_ = capacity;
    if (capacity_ >= kHugePageThreshold) {
        // Advice only: where transparent huge pages are off this does nothing, which is fine.
        (void)::madvise(data_, capacity_, MADV_HUGEPAGE);
    }
}
#endif

void ByteBuffer::Reserve(size_t capacity) {
    if (capacity > capacity_) {
        Remap(RoundToPages(capacity));
    }
}

void ByteBuffer::Append(const void* bytes, size_t count) {
    if (count == 0) {
        return;
    }
    const auto* source = static_cast<const uint8_t*>(bytes);
    if (count > capacity_ - size_) {
        if (count > SIZE_MAX - size_) {
            throw std::bad_alloc();
        }
        // Bytes of this buffer (appending itself) move with the mapping: keep their offset, not their
        // address. Compared as integers: the pointers may belong to unrelated objects.
        const auto at = reinterpret_cast<uintptr_t>(source);
        const auto start = reinterpret_cast<uintptr_t>(data_);
        const bool own = data_ && at >= start && at - start < size_;
        size_t needed = size_ + count;
        size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
        Reserve(std::max({needed, doubled, kMinimumCapacity}));
        if (own) {
            source = data_ + (at - start);
        }
    }
    std::memcpy(data_ + size_, source, count);
    size_ += count;
}

uint8_t* ByteBuffer::Extend(size_t count) {
    if (count > SIZE_MAX - size_) {
        throw std::bad_alloc();
    }
    Reserve(size_ + count);
    uint8_t* at = data_ + size_;
    size_ += count;
    return at;
}

void ByteBuffer::ShrinkToFit() {
    if (size_ == 0) {
        Clear();
        return;
    }
    size_t fitted = RoundToPages(size_);
#ifdef __EMSCRIPTEN__
    if (fitted < capacity_) {
        if (void* shrunk = std::realloc(data_, fitted)) {
            data_ = static_cast<uint8_t*>(shrunk);
            capacity_ = fitted;
        }
    }
#else
    if (fitted < capacity_ && ::mremap(data_, capacity_, fitted, 0) != MAP_FAILED) {
        capacity_ = fitted;  // shrinking in place never moves the content
    }
#endif
}

void ByteBuffer::Clear() noexcept {
    if (data_) {
#ifdef __EMSCRIPTEN__
        std::free(data_);
#else
        ::munmap(data_, capacity_);
#endif
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace engine
