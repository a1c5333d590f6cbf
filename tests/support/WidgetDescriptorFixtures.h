#pragma once
// Widget descriptor files for tests that build widget lists under a ScopedProduct.
#include <string>

#include "ScopedProduct.h"

namespace zorvane_test
{

// Writes <product>/zorvane/widgets/<type>.js assigning props (JSON text) to this.props.
void writeDescriptor(const ScopedProduct& product, const std::string& type,
                     const std::string& props);

// Descriptors of "form", "rotarySlider" (automatable, unnamed), "button" and "comboBox".
void writeStandardDescriptors(const ScopedProduct& product);

} // namespace zorvane_test
