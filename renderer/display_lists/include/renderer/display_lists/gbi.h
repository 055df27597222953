#pragma once
// Command tables of the graphics-microcode families: 256 handlers indexed by the command byte, the family's
// constants, the reset hooks and the option flags of the build that was identified.
#include <array>
#include <cstdint>

#include "renderer/display_lists/display_list.h"

namespace PRISMO {

struct State;

using GBIHandler = void (*)(State* state, DLPosition* position);
using GBIResetHook = void (*)(State* state);

namespace GBIFamily {
enum : uint32_t {
    Unsupported = 0,
    RDP = 1,
    F3D = 2,
    F3DGOLDEN = 3,
    F3DPD = 4,
    F3DWAVE = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
    FamilyCount = 12,
};
}  // namespace GBIFamily

}  // namespace PRISMO

// Family constants, named after the console SDK's.
enum F3DENUM : uint32_t {
    G_MTX_MODELVIEW,
    G_MTX_PROJECTION,
    G_MTX_MUL,
    G_MTX_LOAD,
    G_MTX_NOPUSH,
    G_MTX_PUSH,
    G_TEXTURE_ENABLE,
    G_SHADING_SMOOTH,
    G_CULL_FRONT,
    G_CULL_BACK,
    G_CULL_BOTH,
    F3DENUM_COUNT,
};

namespace PRISMO {

struct GBI {
    uint32_t family = 0;
    GBIResetHook reset = nullptr;
    GBIResetHook resetFromLoad = nullptr;
    std::array<GBIHandler, 256> handlers{};
    // A fixed array keyed by F3DENUM; a constant a family does not set reads as 0.
    std::array<uint32_t, F3DENUM_COUNT> constants{};
    // [0] lite, [1] no near clipping, [2] reject, [3] H variant.
    std::array<bool, 4> flags{};
    bool pointLighting = false;

    uint32_t constant(F3DENUM key) const { return constants[key]; }
};

// Fill one table; each writes its slots, constants and hooks and nothing else.
namespace GBI_RDP {
void setup(GBI* table, bool highLevel);
// Records of a screen-space triangle command with this 6-bit id (edges, then shade, texture and depth blocks).
uint32_t triangleRecords(uint32_t id);
// Length in records of a raw display-processor command.
uint32_t rawCommandRecords(uint32_t id);
// Runs a raw command held outside RDRAM (one completed across two lists); records hold its rawCommandRecords.
void runBufferedCommand(State* state, const DisplayList* records);
}  // namespace GBI_RDP
namespace GBI_F3D {
void setup(GBI* table);
void reset(State* state);
}  // namespace GBI_F3D
namespace GBI_F3DEX {
void setup(GBI* table);
}
namespace GBI_F3DEX2 {
void setup(GBI* table);
}
namespace GBI_F3DGOLDEN {
void setup(GBI* table);
void triX(State* state, DLPosition* position);
}  // namespace GBI_F3DGOLDEN
namespace GBI_S2DEX {
void setup(GBI* table);
}
namespace GBI_S2DEX2 {
void setup(GBI* table);
}
namespace GBI_F3DPD {
void setup(GBI* table);
}
namespace GBI_F3DWAVE {
void setup(GBI* table);
}
namespace GBI_F3DZEX2 {
void setup(GBI* table);
}
namespace GBI_L3DEX2 {
void setup(GBI* table);
}

// The renderer's own command set: a magic no-op switches it on for a command byte the game picks; those commands
// carry an extended opcode in w0 bits 0-23.
namespace GBI_EXTENDED {
inline constexpr uint32_t kMagic = 0x504D6F;
inline constexpr uint32_t kOpCodeCount = 46;
struct Command {
    const char* name;
    uint32_t records;  // records read, the command's own included
    GBIHandler handler;
};
extern const std::array<Command, kOpCodeCount> kCommands;
// Sits in the no-op slot of every microcode family's table.
void noOpHook(State* state, DLPosition* position);
// Runs the extended opcode of the command at the position and leaves the position on its last record.
void extendedOp(State* state, DLPosition* position);
}  // namespace GBI_EXTENDED

// Fills a table for a family the way identification does: the display-processor slots first, then the family's.
// Families without command handlers built here (the sprite families) get the display-processor slots only.
void fillTable(GBI* table, uint32_t family);

}  // namespace PRISMO
