// The plug-in's own version, as the factory and the configuration record announce it.
namespace zorvane
{
extern const char* const kVersionString;
const char* const kVersionString = "1.0.0";
} // namespace zorvane
