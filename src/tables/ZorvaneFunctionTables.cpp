// Function tables and audio files for "genTable" widgets, on the main thread inside the idle
// pump.
#include <algorithm>
#include <string>
#include <vector>

#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneParser.h"
#include "ZorvaneTableReduction.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

namespace
{

// The table's points, or nothing when Csound has no table n.
bool readTable(CSOUND* csound, int n, std::vector<double>& points)
{
    if (csoundTableLength(csound, n) == -1)
        return false;
    MYFLT* table = nullptr;
    const int length = csoundGetTable(csound, &table, n);
    if (length < 0 || table == nullptr)
        return false;
    points.assign(table, table + length);
    return true;
}

} // namespace

void Engine::updateFunctionTable(ZorvaneOpcodeData request, size_t position)
{
    const auto& json = request.json;
    if (!json.is_object() || csound == nullptr)
        return;
    try
    {
        if (json.contains("tableNumber") || json.contains("range"))
        {
            nlohmann::json& widget = widgets.edit(position);
            Parser::updateJson(widget, json, widgets.size());
            const int n = widget.at("tableNumber").get<int32_t>();
            std::vector<double> points;
            if (!readTable(csound, n, points))
                return;
            setTableJSON(points, widget);
        }
        else if (json.contains("file"))
        {
            if (const auto& shared = widgets[position];
                !shared.is_object() || shared.value("type", std::string()) != "genTable")
                return;
            nlohmann::json& widget = widgets.edit(position);
            Parser::updateJson(widget, json, widgets.size());
            const int n = widget.at("tableNumber").get<int32_t>();
            const auto path = widget.at("file").get<std::string>();
            const auto sound = File::readAudioFile<double>(path, static_cast<int32_t>(sampleRate));
            if (sound.data.empty())
                return;

            // The audio thread puts the table in place before its next control period.
            if (!tables.offer(csound, n, sound.data))
            {
                ZORVANE_LOG_VERBOSE() << "Table " << n << " cannot take the file " << path;
                return;
            }
            setTableJSON(sound.data, widget);
        }
    }
    catch (const std::exception& error)
    {
        ZORVANE_LOG_VERBOSE() << error.what();
    }
}

void Engine::setTableJSON(const std::vector<double>& points, nlohmann::json& widget)
{
    const auto& range = widget.at("range");
    const int64_t start = range.at("start").get<int32_t>();
    const int64_t end = range.at("end").get<int32_t>();
    const float width = widget.at("bounds").at("width").get<float>();
    auto kept = TableReduction::reduce(points, start, end, width);
    // A product may redraw a table many times a second: routine, not worth a record by default.
    ZORVANE_LOG_DEBUG() << "Table " << widget.value("tableNumber", nlohmann::json()).dump()
                        << " redrawn: " << kept.size() << " points";
    widget["samples"] = std::move(kept);
}

} // namespace zorvane
