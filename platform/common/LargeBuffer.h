// A large block of memory of its own mapping, aligned on a huge page and advised to use
// huge pages: the first write to a picture of hundreds of megabytes then takes 512 times
// fewer page faults. Its bytes start undefined (zero, in fact, but nobody relies on it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace tw {

class LargeBuffer {
  public:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    LargeBuffer() = default;
    // An empty buffer (data() null) when the system has no memory for it.
    explicit LargeBuffer(std::size_t length) : length_(length) {
#ifdef __EMSCRIPTEN__
        // WebAssembly has one linear memory and no huge pages, and its munmap cannot
        // release part of a mapping: plain heap memory.
        data_ = static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1));
#else
        void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return;
        const auto base = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > base) ::munmap(raw, aligned - base);
        const std::uintptr_t tail = base + length + kHugePage - (aligned + length);
        if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
        data_ = reinterpret_cast<std::uint8_t*>(aligned);
        // Advice only: without huge pages the buffer still works with small ones.
        ::madvise(data_, length_, MADV_HUGEPAGE);
#endif
    }
    ~LargeBuffer() {
        release();
    }
    LargeBuffer(LargeBuffer&& other) noexcept : length_(other.length_), data_(other.data_) {
        other.data_ = nullptr;
    }
    LargeBuffer& operator=(LargeBuffer&& other) noexcept {
        if (this != &other) {
            release();
            length_ = other.length_;
            data_ = other.data_;
            other.data_ = nullptr;
        }
        return *this;
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    std::uint8_t* data() const {
        return data_;
    }
    std::size_t size() const {
        return data_ != nullptr ? length_ : 0;
    }

  private:
    void release() {
        if (data_ == nullptr) return;
#ifdef __EMSCRIPTEN__
        std::free(data_);
#else
        ::munmap(data_, length_);
#endif
    }

    std::size_t length_ = 0;
    std::uint8_t* data_ = nullptr;
};

} // namespace tw
