#pragma once
// Scripts the editor delegate evaluates in the page.

namespace zorvane
{

// printf formats: parameter index, normalised value.
inline constexpr const char* kParameterValueScript =
    "if (typeof sendParameterValueFromEditor !== \"undefined\") "
    "sendParameterValueFromEditor(%i, %f);";
// printf formats: control tag, value.
inline constexpr const char* kControlValueScript = "SCVFD(%i, %f)";

// "<>" placeholders: status, first data byte, second data byte. The page receives a
// "midiEvent" event on its document.
inline constexpr const char* kMidiEventTemplate =
    "\n"
    "        \n"
    "          // Create a custom event with the MIDI message details\n"
    "          let customEvent = new CustomEvent('midiEvent', {\n"
    "            detail: {\n"
    "              data: JSON.stringify({\n"
    "                status: <>,\n"
    "                data1: <>,\n"
    "                data2: <>\n"
    "              })\n"
    "            }\n"
    "          });\n"
    "\n"
    "          // Dispatch the custom event\n"
    "          document.dispatchEvent(customEvent);\n"
    "        \n"
    "        ";

} // namespace zorvane
