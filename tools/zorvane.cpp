// Command-line companion for product authors: checks what the plug-in module makes of a
// product folder without a host.
#include <cstring>
#include <iostream>
#include <string>

#include "Inspect.h"

namespace
{
void printUsage(std::ostream& out)
{
    out << "usage: zorvane inspect DIR|CSD\n"
           "       zorvane --help\n"
           "\n"
           "inspect  prints the product's name, class ID, channel I/O string, parameter count\n"
           "         and widget list (index, type, channel, automatable). DIR is a product\n"
           "         folder holding DIR/<folder name>.csd and its zorvane/widgets scripts.\n";
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "help") == 0))
    {
        printUsage(std::cout);
        return 0;
    }
    if (argc < 2)
    {
        std::cerr << "zorvane: missing command (try zorvane --help)\n";
        return 2;
    }
    const std::string command = argv[1];
    if (command != "inspect")
    {
        std::cerr << "zorvane: unknown command '" << command << "' (try zorvane --help)\n";
        return 2;
    }
    if (argc != 3)
    {
        std::cerr << "zorvane: inspect takes exactly one product folder or CSD file\n";
        return 2;
    }
    return zorvane_tool::inspect(argv[2], std::cout, std::cerr);
}
