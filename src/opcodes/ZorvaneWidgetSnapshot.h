#pragma once
// A read-only copy of the widget list that the main thread publishes for the opcodes that
// read widgets on the audio thread.
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane
{

class WidgetSnapshot
{
public:
    // Main thread.
    void publish(const std::vector<nlohmann::json>& widgets) { copy = widgets; }
    // Audio thread.
    const std::vector<nlohmann::json>& read() const { return copy; }

private:
    std::vector<nlohmann::json> copy;
};

} // namespace zorvane
