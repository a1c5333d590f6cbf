#pragma once
// A benchmark's figures: each a ratio of two measurements made side by side, with what it is
// compared against and its target. Printed one per line, tab-separated after "FIGURE", so that
// bench/run gathers the lines of every program into one table.
#include <cstdio>
#include <string>
#include <vector>

namespace bench
{

class Figures
{
public:
    void add(std::string figure, std::string floor, double ratio, double target)
    {
        rows.push_back({std::move(figure), std::move(floor), ratio, target});
    }

    // Prints the figures; the program's exit status: 0 when every target is met, 1 otherwise.
    int report() const
    {
        int missed = 0;
        std::fflush(stdout);
        for (const auto& row : rows)
        {
            const bool met = row.ratio <= row.target;
            missed += met ? 0 : 1;
            std::printf("FIGURE\t%s\t%s\t%.3f\t%.2f\t%s\n", row.figure.c_str(), row.floor.c_str(),
                        row.ratio, row.target, met ? "met" : "MISSED");
        }
        std::fflush(stdout);
        return missed == 0 ? 0 : 1;
    }

private:
    struct Row
    {
        std::string figure;
        std::string floor;
        double ratio;
        double target;
    };
    std::vector<Row> rows;
};

} // namespace bench
