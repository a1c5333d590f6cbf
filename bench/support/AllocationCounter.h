#pragma once
// Counts heap allocations made through operator new on the calling thread while counting is
// on. Replaces the global allocation operators: include it in exactly one file of a program.
#include <cstdlib>
#include <new>

// The replacement operators pair malloc with free; GCC cannot see that they replace the global
// ones and reports the pairing inside inlined library code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{

thread_local bool countAllocations = false;
thread_local long allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (countAllocations)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
