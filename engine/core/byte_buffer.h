// A growable run of bytes in an anonymous memory mapping, for large bodies that arrive piece by piece.
//
// Growing never copies what is already stored: the mapping is enlarged with mremap, which moves page
// table entries rather than bytes, so a body of N bytes peaks near N bytes of memory whatever its
// growth. Capacity is rounded up to whole pages; large buffers are advised onto transparent huge pages.
// Move-only (an explicit CopyOf makes a copy). Not thread-safe: one owner at a time, which may hand it to
// another thread. Allocation failures throw std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

class ByteBuffer {
  public:
    ByteBuffer() noexcept = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    static ByteBuffer CopyOf(std::span<const uint8_t> bytes);

    // Makes room for at least `capacity` bytes in all (never shrinks).
    void Reserve(size_t capacity);
    // Appends, growing the capacity geometrically. The bytes may be part of this buffer's own content.
    void Append(const void* bytes, size_t count);
    // Grows the content by `count` bytes, left for the caller to fill; returns where they start.
    uint8_t* Extend(size_t count);
    // Gives back the pages past the end of the content.
    void ShrinkToFit();
    void Clear() noexcept;

    const uint8_t* data() const noexcept { return data_; }
    uint8_t* data() noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    const uint8_t* begin() const noexcept { return data_; }
    const uint8_t* end() const noexcept { return data_ + size_; }
    uint8_t operator[](size_t i) const noexcept { return data_[i]; }
    std::span<const uint8_t> Span() const noexcept { return {data_, size_}; }
    operator std::span<const uint8_t>() const noexcept { return Span(); }
    std::vector<uint8_t> ToVector() const { return {begin(), end()}; }

  private:
    void Remap(size_t capacity);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace engine
