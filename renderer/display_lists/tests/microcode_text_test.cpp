// The shipped microcode table identifies every family the interpreter builds from the version text in its data
// segment when no digest matches: one console-style text per family and variant, with the family, the variant flags
// and the message each gives.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace PRISMO::test {
namespace {

constexpr uint32_t kText = 0x1000, kData = 0x3000;

struct TextRow {
    const char* text;
    uint32_t family;
    // [0] lite, [1] no near clipping, [2] reject.
    bool lite, noNearClipping, reject;
};

// Texts as the builds carry them, padded the way the microcode data pads them.
const TextRow kRows[] = {
    {"RSP SW Version: 2.0H, 02-12-97", GBIFamily::F3D, false, false, false},
    {"RSP Gfx ucode F3DGOLDEN 2.0D", GBIFamily::F3DGOLDEN, false, false, false},
    {"RSP Gfx ucode F3DPD 2.0J", GBIFamily::F3DPD, false, false, false},
    {"RSP Gfx ucode F3DWAVE 2.0D", GBIFamily::F3DWAVE, false, false, false},
    {"RSP Gfx ucode F3DEX       1.23 Yoshitaka Yasumoto 1996 Nintendo.", GBIFamily::F3DEX, false, false, false},
    {"RSP Gfx ucode F3DEX.NoN   1.23 Yoshitaka Yasumoto 1996 Nintendo.", GBIFamily::F3DEX, false, true, false},
    {"RSP Gfx ucode F3DLX       1.23 Yoshitaka Yasumoto 1996 Nintendo.", GBIFamily::F3DEX, true, false, false},
    {"RSP Gfx ucode F3DLX.Rej   1.23 Yoshitaka Yasumoto 1996 Nintendo.", GBIFamily::F3DEX, true, false, true},
    {"RSP Gfx ucode F3DEX       fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.", GBIFamily::F3DEX2, false, false, false},
    {"RSP Gfx ucode F3DEX.NoN   fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.", GBIFamily::F3DEX2, false, true, false},
    {"RSP Gfx ucode F3DLX.Rej   fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.", GBIFamily::F3DEX2, true, false, true},
    {"RSP Gfx ucode F3DLX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.", GBIFamily::F3DEX2, true, false, false},
    {"RSP Gfx ucode F3DZEX.NoN  fifo 2.08J Yoshitaka Yasumoto/Kawasedo 1999.", GBIFamily::F3DZEX2, false, true, false},
    {"RSP Gfx ucode L3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.", GBIFamily::L3DEX2, false, false, false},
    {"RSP Gfx ucode S2DEX  1.06 Yoshitaka Yasumoto Nintendo.", GBIFamily::S2DEX, false, false, false},
    {"RSP Gfx ucode S2DEX       fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.", GBIFamily::S2DEX2, false, false, false},
};

void writeData(Rdram& r, const std::string& text) {
    // Text bytes that no digest knows; the name sits a little into the data as the builds keep it.
    for (uint32_t i = 0; i < 0x200; i++) r.byte(kText + i, uint8_t(i * 13 + 1));
    for (uint32_t i = 0; i < text.size(); i++) r.byte(kData + 0x80 + i, uint8_t(text[i]));
    r.byte(kData + 0x80 + uint32_t(text.size()), 0x0A);
}

TEST(MicrocodeText, EveryFamilyBuiltIsIdentifiedByItsVersionText) {
    for (const TextRow& row : kRows) {
        SCOPED_TRACE(row.text);
        Harness h(defaultMicrocodeDatabase());
        writeData(h.rdram, row.text);
        testing::internal::CaptureStderr();
        h.interpreter.loadUCodeGBI(kText, kData, true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Detected name in data: ") + row.text + "\n");
        const GBI* table = h.interpreter.current();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->family, row.family);
        EXPECT_EQ(table->flags[0], row.lite);
        EXPECT_EQ(table->flags[1], row.noNearClipping);
        EXPECT_EQ(table->flags[2], row.reject);
        // The table is the family's own: the family's no-op slot carries the extended-command hook.
        const uint8_t noOp = (row.family == GBIFamily::F3DEX2 || row.family == GBIFamily::F3DZEX2 ||
                              row.family == GBIFamily::L3DEX2 || row.family == GBIFamily::S2DEX2)
                                 ? 0xE0
                                 : 0x00;
        EXPECT_EQ(table->handlers[noOp], &GBI_EXTENDED::noOpHook);
    }
}

TEST(MicrocodeText, AnUnknownTextStaysUnidentifiedWithTheDiagnostic) {
    Harness h(defaultMicrocodeDatabase());
    writeData(h.rdram, "RSP Gfx ucode ZSortp 0.33 Yoshitaka Yasumoto 1998");
    testing::internal::CaptureStderr();
    h.interpreter.loadUCodeGBI(kText, kData, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"
              "Detected name in data: RSP Gfx ucode ZSortp 0.33 Yoshitaka Yasumoto 1998\n");
    EXPECT_EQ(h.interpreter.current(), nullptr);
}

}  // namespace
}  // namespace PRISMO::test
