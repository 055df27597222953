// Whole C programs, compiled at -O2, run with seeded inputs in the memory window.
#pragma once

#include "harness/mips_program.h"
#include "instruction_cases.h"

namespace oracle {

// The program source.
SourceFile program_source();

// Calls of the program's functions; names are symbols of program_source().
std::vector<CaseFunction> program_calls(Abi abi, unsigned seed);

}  // namespace oracle
