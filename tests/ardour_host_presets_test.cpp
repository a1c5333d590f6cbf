// A product's presets in a real host: Ardour lists the example Tremolo's presets for its VST 3
// form (the program list of its root unit) and its LV2 form (the presets of its Turtle), and
// choosing one, as its preset menu does, moves the plug-in's parameters to the preset's values,
// which the saved session keeps.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ArdourTools.h"
#include "LV2Hosts.h"
#include "ToolRun.h"

namespace fs = std::filesystem;
using namespace zorvane_test;

namespace
{

// Each form on a track of its own; the presets the preset menu lists, "Hard Chop" loaded as the
// menu loads it (Plugin::load_preset), and the values the host's controls then show.
constexpr const char* kRecallPresets = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (SESSION_DIR, "zorvane", 48000) then print ("RESULT error session") return end
local function value (processor, title)
    local insert = processor:to_insert ()
    local plug = insert:plugin (0)
    for i = 0, plug:parameter_count () - 1 do
        if plug:parameter_is_input (i) and plug:parameter_label (i) == title then
            return insert:to_automatable ():automation_control (
                Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false):get_value ()
        end
    end
    error ("no parameter " .. title)
end
local ok, err = pcall (function ()
    local forms = { { "vst3", ARDOUR.LuaAPI.new_plugin (Session, "Tremolo", ARDOUR.PluginType.VST3, "") },
                    { "lv2", ARDOUR.LuaAPI.new_plugin (Session, URI, ARDOUR.PluginType.LV2, "") } }
    for _, form in ipairs (forms) do
        local name, processor = form[1], form[2]
        if processor:isnil () then error ("no " .. name .. " form") end
        local track = Session:new_audio_track (2, 2, nil, 1, name,
            ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
        track:add_processor_by_index (processor, 0, nil, true)
        local plug = processor:to_insert ():plugin (0)
        -- The menu's list is the plug-in's presets, which preset_by_label searches.
        local labels = {}
        for _, label in ipairs ({ "Gentle Sway", "Hard Chop", "Soft Chop" }) do
            if plug:preset_by_label (label) then labels[#labels + 1] = label end
        end
        print ("RESULT " .. name .. "Presets " .. table.concat (labels, "|"))
        local chosen = plug:preset_by_label ("Hard Chop")
        if not chosen then error ("no preset Hard Chop for " .. name) end
        if not plug:load_preset (chosen) then error ("the " .. name .. " form refused Hard Chop") end
        -- A VST 3 plug-in tells the host to read its values back at its next idle tick.
        local waited = 0
        while math.abs (value (processor, "Rate (Hz)") - 8) > 1e-4 and waited < 600 do
            sleep (0.05)
            waited = waited + 1
        end
        for _, title in ipairs ({ "Gain", "Rate (Hz)", "Depth", "wave" }) do
            print (string.format ("RESULT %s%s %.4f", name, title:sub (1, 4), value (processor, title)))
        end
        print ("RESULT " .. name .. "Last " .. plug:last_preset ().label)
    end
    Session:save_state ("", false, false, false, false, false)
    print ("RESULT done 1")
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
)lua";

// The saved session reopened: the values the preset gave are still the plug-in's.
constexpr const char* kReopen = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not load_session (SESSION_DIR, "zorvane") then print ("RESULT error session") return end
local ok, err = pcall (function ()
    for _, name in ipairs ({ "vst3", "lv2" }) do
        local processor = Session:route_by_name (name):nth_plugin (0)
        local insert = processor:to_insert ()
        local plug = insert:plugin (0)
        for i = 0, plug:parameter_count () - 1 do
            if plug:parameter_is_input (i) and plug:parameter_label (i) == "Rate (Hz)" then
                print (string.format ("RESULT %sRate %.4f", name, insert:to_automatable ()
                    :automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation,
                                                           0, i), false):get_value ()))
            end
        end
    end
    print ("RESULT done 1")
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
)lua";

// Installs the example for a throwaway home, indexes its VST 3 bundle, then gives Ardour's Lua
// tool two scripts in turn. The first makes the session, loads the preset into both forms and
// saves; the second opens that same session folder, so the order of the two runs matters. The
// scripts report through printed RESULT lines, which become a map of names to text, and the checks
// compare that text exactly.
TEST(ArdourPresets, ThePresetMenuListsAndRecallsTheProductsPresetsInBothForms)
{
#if defined(__SANITIZE_ADDRESS__)
    // The skip returns from the test at once, so in such a build nothing below is installed or
    // run, though it still has to compile.
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    const auto lua = findArdourLua();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    // Both tools are needed: the scanner indexes the bundle before a session exists, and the Lua
    // tool runs the scripts. A machine without either skips instead of failing.
    if (!lua || !scanner)
        GTEST_SKIP() << "Ardour is not installed (Debian package ardour)";
    TemporaryFolder folder;
    const fs::path home = folder.path() / "home";
    // An empty string means success; any other text is shown by the failed assertion. This one
    // call has to provide both forms, since the script asks for the VST 3 one by name and the LV2
    // one by URI.
    ASSERT_EQ(installForHome(home, fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo", "Tremolo",
                             ZORVANE_MODULE),
              "");
    // Only the VST 3 form is scanned here, ahead of the session that looks it up by name.
    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted((home / ".vst3" / "Tremolo.vst3").string()));
    ASSERT_EQ(scan.status, 0) << scan.output;

    // Both runs share the session folder and the script file; the second overwrites the first's
    // script, which has finished by then.
    const auto run = [&](const char* body)
    {
        const fs::path script = folder.path() / "script.lua";
        // The two assignments come before the body because it reads them as Lua globals. The
        // stream is a temporary, closed at the end of this statement, so the script is complete on
        // disk before Ardour reads it.
        std::ofstream(script) << "SESSION_DIR = \"" << (folder.path() / "session").string()
                              << "\"\nURI = \"" << tremoloUri() << "\"\n"
                              << body;
        return runArdourLua(*lua, home, ARDOUR_PLUGIN_SCAN, script, 300);
    };
    const CommandResult recalled = run(kRecallPresets);
    // Not const, because operator[] adds an empty entry for a missing name. A result the script
    // never printed therefore reads as empty text and fails its comparison.
    auto values = scriptResults(recalled.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << recalled.output;
    // The script prints done last, after saving, so a run that stops early without reporting an
    // error is caught here.
    ASSERT_EQ(values.count("done"), 1u) << "Ardour did not finish the script\n" << recalled.output;
    for (const std::string form : {"vst3", "lv2"})
    {
        SCOPED_TRACE(form);
        // The script also asks for "Soft Chop", which must be absent. The order is that of the
        // script's own list, not the plug-in's.
        EXPECT_EQ(values[form + "Presets"], "Gentle Sway|Hard Chop");
        EXPECT_EQ(values[form + "Last"], "Hard Chop");
        // Hard Chop: gain 0.9, rate 8 Hz, full depth, the square wave (its third item).
        EXPECT_EQ(values[form + "Gain"], "0.9000");
        // The script polls up to 600 times, 0.05 s apart, for the rate to reach 8. After about 30
        // s it prints whatever value is there, and a late or lost update fails here.
        EXPECT_EQ(values[form + "Rate"], "8.0000");
        // Names use the first four characters of the parameter's title, so "Depth" is reported as
        // "Dept".
        EXPECT_EQ(values[form + "Dept"], "1.0000");
        // The items count from zero, so the third is 2, printed with four decimals like the rest.
        EXPECT_EQ(values[form + "wave"], "2.0000");
    }

    // This script loads no preset: what it reads comes from the session saved by the first run.
    const CommandResult reopened = run(kReopen);
    // Replacing the whole map matters: the first run also left vst3Rate, lv2Rate and done, which
    // would otherwise satisfy the checks below.
    values = scriptResults(reopened.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << reopened.output;
    ASSERT_EQ(values.count("done"), 1u) << reopened.output;
    // The second script finds each form by its track's name, which the first script set to "vst3"
    // or "lv2".
    EXPECT_EQ(values["vst3Rate"], "8.0000") << reopened.output;
    EXPECT_EQ(values["lv2Rate"], "8.0000") << reopened.output;
}

} // namespace
