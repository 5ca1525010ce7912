// A list of plain records (commands, PCM runs, wait bytes) that grows in
// place: a large list's room is a mapping of its own, resized with mremap,
// so a list of many megabytes keeps its pages when it grows (the kernel
// moves the mapping) instead of copying every record into fresh memory,
// which costs as much again as the list and faults in every page a second
// time. A small list's room is one malloc'd block resized with realloc. A
// large room is never left to malloc, which may place it in its heap (once
// it has raised its own mapping threshold), where growing copies it and
// leaves the old room behind as a hole that still counts as resident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <vector>

namespace VGM {

template <class T>
class GrowList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the list moves its records as bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    GrowList() = default;
    GrowList(std::initializer_list<T> items) { assign(items.begin(), items.size()); }
    GrowList(size_t n, const T& value) { resize(n, value); }
    // Tests and the few callers that build a list whole hand it over as a vector.
    GrowList(const std::vector<T>& items) { assign(items.data(), items.size()); }
    GrowList(const GrowList& other) { assign(other.items, other.count); }
    GrowList(GrowList&& other) noexcept { swap(other); }
    GrowList& operator=(const GrowList& other) {
        if (this != &other) {
            GrowList copy(other);
            swap(copy);
        }
        return *this;
    }
    GrowList& operator=(GrowList&& other) noexcept {
        GrowList taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~GrowList() { release(items, room); }

    void swap(GrowList& other) noexcept {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(room, other.room);
    }

    size_t size() const { return count; }
    size_t capacity() const { return room; }
    bool empty() const { return count == 0; }
    T* data() { return items; }
    const T* data() const { return items; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    T& front() { return items[0]; }
    const T& front() const { return items[0]; }
    T& back() { return items[count - 1]; }
    const T& back() const { return items[count - 1]; }

    // Room for `n` records; throws std::bad_alloc when there is none.
    void reserve(size_t n) {
        if (n > room) setRoom(n);
    }
    void push_back(const T& item) {
        if (count == room) setRoom(room ? 2 * room : 8);
        items[count++] = item;
    }
    void resize(size_t n, const T& value = T{}) {
        reserve(n);
        for (size_t i = count; i < n; ++i) items[i] = value;
        count = n;
    }
    void clear() { count = 0; }
    void shrink_to_fit() {
        if (count == room) return;
        if (count == 0) {
            release(items, room);
            items = nullptr;
            room = 0;
            return;
        }
        setRoom(count);
    }

    friend bool operator==(const GrowList& a, const GrowList& b) {
        return a.count == b.count && (a.count == 0 || std::memcmp(a.items, b.items, a.count * sizeof(T)) == 0);
    }

private:
    // Rooms of at least this many bytes are mappings of their own.
    static constexpr size_t kMappedBytes = size_t(1) << 20;
    static bool mapped(size_t n) { return n * sizeof(T) >= kMappedBytes; }
    static size_t mapLength(size_t n) { return (n * sizeof(T) + 4095) & ~size_t(4095); }
    static void release(T* at, size_t n) {
        if (!at) return;
        if (mapped(n))
            ::munmap(at, mapLength(n));
        else
            std::free(at);
    }

    void setRoom(size_t n) {
        if (n > SIZE_MAX / sizeof(T) - 4096) throw std::bad_alloc();
        void* grown = nullptr;
        if (mapped(n) && items && mapped(room)) {
            grown = ::mremap(items, mapLength(room), mapLength(n), MREMAP_MAYMOVE);
            if (grown == MAP_FAILED) throw std::bad_alloc();
        } else if (mapped(n) || (items && mapped(room))) {
            // Between a malloc'd room and a mapping: the records are copied.
            if (mapped(n)) {
                grown = ::mmap(nullptr, mapLength(n), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (grown == MAP_FAILED) throw std::bad_alloc();
            } else {
                grown = std::malloc(n * sizeof(T));
                if (!grown) throw std::bad_alloc();
            }
            const size_t kept = count < n ? count : n;
            if (kept) std::memcpy(grown, items, kept * sizeof(T));
            release(items, room);
        } else {
            grown = std::realloc(items, n * sizeof(T));
            if (!grown) throw std::bad_alloc();
        }
        items = static_cast<T*>(grown);
        room = n;
    }
    void assign(const T* from, size_t n) {
        reserve(n);
        if (n) std::memcpy(items, from, n * sizeof(T));
        count = n;
    }

    T* items = nullptr;
    size_t count = 0;
    size_t room = 0;
};

} // namespace VGM
