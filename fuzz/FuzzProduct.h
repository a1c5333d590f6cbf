#pragma once
// A product with the example widget descriptors under a temporary HOME, so the readers find
// descriptors as in a real load; made once per fuzzing process.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvane_fuzz
{

// The product's CSD path; the product is made on the first call.
const std::string& fuzzProductCsd();

inline std::string asText(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace zorvane_fuzz
