#pragma once
// Debug records wanted (or not) for the span of a test, as ZORVANE_LOG=debug wants them.
#include "ZorvaneLog.h"

namespace zorvane_test
{

class DebugRecords
{
public:
    explicit DebugRecords(bool wanted) : before(zorvane::debugRecordsWanted())
    {
        zorvane::setDebugRecordsWanted(wanted);
    }
    ~DebugRecords() { zorvane::setDebugRecordsWanted(before); }
    DebugRecords(const DebugRecords&) = delete;
    DebugRecords& operator=(const DebugRecords&) = delete;

private:
    bool before;
};

} // namespace zorvane_test
