// The C back end prints `or` of a product's lo shifted right and hi shifted left as one shift of the kept product.
// Each function pairs such an or with the near misses that must stay plain ors (halves of two products, shifts
// that do not meet, a half rewritten, a label between, a slot reused), so that a wrong match changes a result;
// the translated program must agree with QEMU on signed and unsigned products of edge and random values.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "cases/instruction_cases.h"
#include "harness/differential.h"
#include "harness/translated.h"

namespace oracle {
namespace {

struct ProductCase {
    const char* name;
    const char* body;
};

// $4..$7 are inputs; results land in $2, $3 and $8..$15.
const ProductCase kCases[] = {
    {"p_halves",
     "  mult $4, $5\n  mflo $8\n  mfhi $9\n  srl $8, $8, 16\n  sll $9, $9, 16\n  or $2, $8, $9\n"
     "  multu $6, $7\n  mfhi $10\n  mflo $11\n  sll $10, $10, 28\n  srl $11, $11, 4\n  or $3, $10, $11\n"
     "  jr $31\n  nop\n"},
    // The next multiply starts before the first product is recombined, as compilers schedule fixed-point code.
    {"p_interleaved",
     "  mult $4, $5\n  mflo $8\n  mfhi $9\n  multu $6, $7\n  srl $8, $8, 12\n  sll $9, $9, 20\n"
     "  or $2, $9, $8\n  mflo $10\n  mfhi $11\n  srl $10, $10, 1\n  sll $11, $11, 31\n  or $3, $10, $11\n"
     "  jr $31\n  nop\n"},
    {"p_near_misses",
     "  mult $4, $5\n  mflo $8\n  mult $6, $7\n  mfhi $9\n  srl $12, $8, 16\n  sll $13, $9, 16\n"
     "  or $2, $12, $13\n  mflo $10\n  srl $14, $10, 16\n  sll $15, $9, 15\n  or $3, $14, $15\n"
     "  srl $10, $10, 8\n  sll $9, $9, 24\n  addiu $10, $10, 1\n  or $11, $10, $9\n  mthi $4\n  mfhi $9\n"
     "  sll $9, $9, 24\n  or $8, $10, $9\n  jr $31\n  nop\n"},
    {"p_label",
     "  multu $4, $5\n  mflo $8\n  mfhi $9\n  srl $8, $8, 16\n  beq $6, $0, 1f\n  sll $9, $9, 16\n"
     "  mult $6, $7\n  mflo $8\n  srl $8, $8, 16\n1:\n  or $2, $8, $9\n  jr $31\n  nop\n"},
    // The or is also reached from before the multiply, with $8 and $9 still the inputs; lui replaces a half.
    {"p_join",
     "  or $8, $4, $0\n  beq $6, $0, 1f\n  or $9, $5, $0\n  mult $4, $5\n  mflo $8\n  mfhi $9\n"
     "  srl $8, $8, 16\n  sll $9, $9, 16\n1:\n  or $2, $8, $9\n  mult $5, $7\n  mflo $10\n  mfhi $11\n"
     "  srl $10, $10, 8\n  sll $11, $11, 24\n  lui $10, 0x1234\n  or $3, $10, $11\n  jr $31\n  nop\n"},
    {"p_slot_reused",
     "  mult $4, $5\n  mflo $8\n  mfhi $9\n  srl $8, $8, 16\n  sll $9, $9, 16\n  mult $6, $7\n"
     "  mult $5, $6\n  mult $7, $4\n  mult $4, $7\n  or $2, $8, $9\n  mflo $3\n  jr $31\n  nop\n"},
};

TEST(ProductShift, OrOfShiftedHalvesAgreesWithQemu) {
    std::string src = ".set noreorder\n.text\n";
    // 32-bit multiplies read valid (sign-extended) 32-bit values only: the console leaves others unpredictable.
    std::vector<uint64_t> inputs = edge_values_32();
    for (uint64_t v :
         {0x7FFFFFFFull, 0xFFFFFFFF80000000ull, 0xFFFFFFFFFFFFFFFFull, 0x10000ull, 0xFFFFFFFFFFFF0000ull}) {
        inputs.push_back(v);
    }
    std::mt19937_64 rng(0x5EED17);
    std::vector<CaseRun> runs;
    for (const ProductCase& c : kCases) {
        src += fmt::format(".globl {0}\n.ent {0}\n{0}:\n{1}.end {0}\n", c.name, c.body);
        for (int n = 0; n < 48; ++n) {
            Block b = make_block(0);
            for (int r = 4; r <= 7; ++r) {
                b.gpr[r] = n % 2 == 0 ? inputs[rng() % inputs.size()] : uint64_t(int64_t(int32_t(uint32_t(rng()))));
            }
            if (n % 5 == 0) b.gpr[6] = 0;  // p_label branches on $6
            runs.push_back({c.name, c.body, b});
        }
    }
    for (const std::string& report :
         translated_differences(Abi::N32, {{"product_shift.s", src}}, runs, "product_shift")) {
        ADD_FAILURE() << report;
    }
}

}  // namespace
}  // namespace oracle
