#include "ZorvaneTableHandover.h"

#include <algorithm>
#include <cstring>

#include "ZorvaneCsoundCompat.h"

#include <csound/csdl.h>

namespace zorvane
{

struct TableHandover::Prepared
{
    int number = 0;
    uint32_t length = 0;
    // Csound's memory: once in place, the table owns it and Csound may free it like its own.
    MYFLT* points = nullptr;
    MYFLT rate = 0;
    // Filled by install(): the points the table held before, in Csound's memory.
    MYFLT* replaced = nullptr;
    bool refused = false;
};

namespace
{

// Newer Csound keeps the table's own rate and its arguments in other forms.
template <class Table> void setVersionFields(Table& table, MYFLT rate)
{
    if constexpr (requires { table.sr; })
        table.sr = rate;
    if constexpr (requires { table.argcnt; })
        table.argcnt = 0;
}

// The header fields Csound's table generators fill for a table of length points.
void describe(FUNC& table, int number, uint32_t length, MYFLT rate)
{
    int32 lobits = 0;
    int64_t scaled = length;
    while ((scaled & MAXLEN) == 0)
    {
        scaled <<= 1;
        ++lobits;
    }
    const bool powerOfTwo = scaled == MAXLEN;
    if (!powerOfTwo)
        lobits = 0;
    table.flen = length;
    table.lenmask = powerOfTwo ? static_cast<int32>(length - 1) : static_cast<int32>(0xFFFFFFFF);
    table.lobits = lobits;
    table.lomask = (int32{1} << lobits) - 1;
    table.lodiv = MYFLT(1) / static_cast<MYFLT>(int32{1} << lobits);
    table.cvtbas = 0;
    table.cpscvt = 0;
    table.loopmode1 = 0;
    table.loopmode2 = 0;
    table.begin1 = table.end1 = table.begin2 = table.end2 = 0;
    table.soundend = 0;
    table.flenfrms = static_cast<int32>(length);
    table.nchanls = 1;
    table.fno = number;
    std::memset(&table.gen01args, 0, sizeof(table.gen01args));
    table.gen01args.sample_rate = rate;
    setVersionFields(table, rate);
}

} // namespace

TableHandover::TableHandover() : pending(capacity), returned(capacity) {}

TableHandover::~TableHandover()
{
    // The points belong to the instance's memory, which Csound frees with the instance.
    clear();
}

void TableHandover::release(CSOUND* csound, Prepared* table)
{
    if (csound != nullptr)
    {
        if (table->refused)
            csound->Free(csound, table->points);
        csound->Free(csound, table->replaced);
    }
    delete table;
}

bool TableHandover::offer(CSOUND* csound, int number, const std::vector<double>& values)
{
    if (csound == nullptr || number <= 0 || values.empty() ||
        values.size() > static_cast<size_t>(MAXLEN) || outstanding >= capacity)
        return false;
    auto* table = new Prepared;
    table->number = number;
    table->length = static_cast<uint32_t>(values.size());
    table->rate = csoundGetSr(csound);
    table->points =
        static_cast<MYFLT*>(csound->Malloc(csound, sizeof(MYFLT) * (table->length + 1)));
    std::copy(values.begin(), values.end(), table->points);
    // The extended guard point: interpolating readers at the last point see it again.
    table->points[table->length] = values.back();
    if (!pending.try_enqueue(table))
    {
        table->refused = true;
        release(csound, table);
        return false;
    }
    ++outstanding;
    waiting.fetch_add(1, std::memory_order_release);
    return true;
}

void TableHandover::installWaiting(CSOUND* csound)
{
    Prepared* table = nullptr;
    while (pending.try_dequeue(table))
    {
        waiting.fetch_sub(1, std::memory_order_relaxed);
        // A table number Csound has no table for gets a one-point table first (the only
        // allocation here, once per number); its point is replaced at once.
        if (csound != nullptr && csoundTableLength(csound, table->number) < 0)
            csound->FTAlloc(csound, table->number, 1);
        MYFLT number = table->number;
        FUNC* header = csound == nullptr || csoundTableLength(csound, table->number) < 0
                           ? nullptr
                           : csound->FTnp2Find(csound, &number);
        if (header == nullptr)
            table->refused = true;
        else
        {
            table->replaced = header->ftable;
            header->ftable = table->points;
            describe(*header, table->number, table->length, table->rate);
        }
        // Never full: at most capacity tables are outstanding.
        returned.try_enqueue(table);
    }
}

int TableHandover::reclaim(CSOUND* csound)
{
    int refused = 0;
    Prepared* table = nullptr;
    while (returned.try_dequeue(table))
    {
        --outstanding;
        if (table->refused)
            ++refused;
        release(csound, table);
    }
    return refused;
}

void TableHandover::clear()
{
    Prepared* table = nullptr;
    while (pending.try_dequeue(table) || returned.try_dequeue(table))
        delete table;
    outstanding = 0;
    waiting.store(0, std::memory_order_relaxed);
}

} // namespace zorvane
