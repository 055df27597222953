// Prints a region found by find_select_region as straight-line C: every path's values computed, then one select
// per register among the values the paths leave in it.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "translator/analysis/select_region.h"

namespace N64Vantic {

struct SelectIo {
    // A register's value at the region's entry, as a 64-bit C expression.
    std::function<std::string(int reg)> read;
    // Whether a register holds a sign-extended word where the paths meet, whichever path ran: its select is then
    // made on 32 bits.
    std::function<bool(int reg)> narrow;
    // Prints the write of a register's value at the merge.
    std::function<void(int reg, const std::string& value)> write;
};

void print_select_region(std::ostream& out, std::span<const rabbitizer::InstructionCpu> instrs,
                         const SelectRegion& region, const SelectIo& io);

}  // namespace N64Vantic
