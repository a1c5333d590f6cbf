/*
 * Generates small JavaScript widget classes and writes them into a ScopedProduct's widget folder,
 * one file per type. The standard set is four calls of the single-descriptor writer, so a test can
 * add a type, or write one again with other properties, through the same path.
 */
#include "WidgetDescriptorFixtures.h"

namespace zorvane_test
{

void writeDescriptor(const ScopedProduct& product, const std::string& type,
                     const std::string& props)
{
    // The props text is pasted unchanged as the right-hand side of the assignment to this.props; a
    // JSON object is also a valid JavaScript literal, so it needs no conversion.
    product.writeFile("zorvane/widgets/" + type + ".js",
                      "// " + type +
                          " widget\nexport default class Widget {\n  constructor() {\n"
                          "    this.props = " +
                          props + ";\n  }\n}\n");
}

void writeStandardDescriptors(const ScopedProduct& product)
{
    writeDescriptor(product, "form",
                    R"({"type": "form", "channel": "", "size": {"width": 600, "height": 300},
                        "pluginId": "Zrvn", "channelConfig": "2-2"})");
    writeDescriptor(product, "rotarySlider",
                    R"({"type": "rotarySlider", "channel": "", "automatable": 1, "value": 0,
                        "range": {"min": 0, "max": 1, "defaultValue": 0, "increment": 0.01,
                                  "skew": 1},
                        "bounds": {"left": 0, "top": 0, "width": 60, "height": 60}})");
    writeDescriptor(product, "button",
                    R"({"type": "button", "channel": "", "automatable": 1,
                        "text": {"on": "On", "off": "Off"}})");
    writeDescriptor(product, "comboBox",
                    R"({"type": "comboBox", "channel": "", "channelType": "number",
                        "items": "One, Two", "min": 0, "max": 1})");
}

} // namespace zorvane_test
