#pragma once
// Counts heap allocations on the calling thread while counting is on: the malloc family
// itself is replaced (operator new, Csound's allocator and C libraries all end up there).
// Include it in exactly one file of a program.
#include <cstddef>

extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* pointer, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void* __libc_valloc(std::size_t size);
    void* __libc_pvalloc(std::size_t size);
    void __libc_free(void* pointer);
}

namespace
{

// Initial-exec: reading them never allocates, even inside malloc.
__attribute__((tls_model("initial-exec"))) thread_local bool countMallocs = false;
__attribute__((tls_model("initial-exec"))) thread_local long mallocs = 0;

inline void countOne()
{
    if (countMallocs)
        ++mallocs;
}

// Counts what runs on this thread between construction and count().
class MallocCount
{
public:
    MallocCount()
    {
        mallocs = 0;
        countMallocs = true;
    }
    ~MallocCount() { countMallocs = false; }
    long count() const { return mallocs; }
};

} // namespace

extern "C"
{
    void* malloc(std::size_t size)
    {
        countOne();
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size)
    {
        countOne();
        return __libc_calloc(count, size);
    }
    void* realloc(void* pointer, std::size_t size)
    {
        countOne();
        return __libc_realloc(pointer, size);
    }
    void* memalign(std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        countOne();
        void* pointer = __libc_memalign(alignment, size);
        if (pointer == nullptr)
            return 12; // ENOMEM
        *out = pointer;
        return 0;
    }
    void* reallocarray(void* pointer, std::size_t count, std::size_t size)
    {
        countOne();
        if (size != 0 && count > static_cast<std::size_t>(-1) / size)
            return nullptr;
        return __libc_realloc(pointer, count * size);
    }
    void* valloc(std::size_t size)
    {
        countOne();
        return __libc_valloc(size);
    }
    void* pvalloc(std::size_t size)
    {
        countOne();
        return __libc_pvalloc(size);
    }
    void free(void* pointer)
    {
        __libc_free(pointer);
    }
}
