// The renderer's extended command set: the magic no-op's control requests and the 46 extended opcodes.
#include "handler_support.h"
#include "renderer/display_lists/gbi.h"

namespace PRISMO::GBI_EXTENDED {
namespace {

// The command's records R0..R2, read through the window (the dispatcher checked they are inside).
struct Records {
    // r[0] is the command itself, and the rest are the 8-byte records that follow it.
    DisplayList r[3];
};

// Records beyond count stay zero. The count must not exceed the one in the command table, since
// only that many were checked against the window.
Records read(const State* s, const DLPosition* p, uint32_t count) {
    Records out{};
    for (uint32_t i = 0; i < count; i++) readCommand(s, *p + int64_t(i) * 8, &out.r[i]);
    return out;
}

// The cast to 16 bits carries the sign: 0xFFFC0008 gives -4 here and 8 from low.
int32_t high(uint32_t word) { return int16_t(word >> 16); }
int32_t low(uint32_t word) { return int16_t(word & 0xFFFF); }

// Offsets of R1 (signed quarter pixels) and origins of R0 w1 bits 0-11 / 12-23.
ExtendedAlignment alignment(const Records& c) {
    // Only origins and offsets are filled in; the bounds keep their defaults unless the caller
    // sets them, as setScissorAlignV1 does.
    ExtendedAlignment a;
    a.leftOrigin = uint16_t(c.r[0].p1(0, 12));
    a.rightOrigin = uint16_t(c.r[0].p1(12, 12));
    a.leftOffset = high(c.r[1].w0);
    a.topOffset = low(c.r[1].w0);
    a.rightOffset = high(c.r[1].w1);
    a.bottomOffset = low(c.r[1].w1);
    return a;
}

// Serves both noOp and print, so a print request is accepted and has no effect.
void noOp(State*, DLPosition*) {}

void texrectV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 3);
    ExtendedAlignment a;
    a.leftOrigin = uint16_t(c.r[0].p1(3, 12));
    a.rightOrigin = uint16_t(c.r[0].p1(15, 12));
    // Edges are signed halves of R1, so a rectangle may start at negative coordinates. The four
    // halves of R2 are signed as well.
    s->rdp->drawTexRect(high(c.r[1].w0), low(c.r[1].w0), high(c.r[1].w1), low(c.r[1].w1), uint8_t(c.r[0].p1(0, 3)),
                        int16_t(high(c.r[2].w0)), int16_t(low(c.r[2].w0)), int16_t(high(c.r[2].w1)),
                        int16_t(low(c.r[2].w1)), c.r[0].p1(7, 1) != 0, a);
}

void fillrectV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 2);
    ExtendedAlignment a;
    // Only the origins come from the command, while the offsets stay at their defaults.
    a.leftOrigin = uint16_t(c.r[0].p1(0, 12));
    a.rightOrigin = uint16_t(c.r[0].p1(12, 12));
    s->rdp->fillRect(high(c.r[1].w0), low(c.r[1].w0), high(c.r[1].w1), low(c.r[1].w1), a);
}

void setViewportV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 2);
    // The address has a whole word to itself in R1. The two zeros leave the viewport without extra
    // offsets, which setViewportAlignV1 can supply.
    s->rsp->setViewport(c.r[1].w1, uint16_t(c.r[0].p1(0, 12)), 0, 0);
}

void setScissorV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 2);
    ExtendedAlignment a;
    // The mode takes the two lowest bits, so the origins sit at bits 2 and 14 instead of 0 and 12.
    a.leftOrigin = uint16_t(c.r[0].p1(2, 12));
    a.rightOrigin = uint16_t(c.r[0].p1(14, 12));
    s->rdp->setScissor(uint8_t(c.r[0].p1(0, 2)), high(c.r[1].w0), low(c.r[1].w0), high(c.r[1].w1), low(c.r[1].w1), a);
}

// Needs no bounds, so two records are enough.
void setRectAlignV1(State* s, DLPosition* p) { s->rdp->setRectAlign(alignment(read(s, p, 2))); }

void setViewportAlignV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 2);
    s->rsp->setViewportAlign(uint16_t(c.r[0].p1(0, 12)), int16_t(high(c.r[1].w0)), int16_t(low(c.r[1].w0)));
}

void setScissorAlignV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 3);
    // Reads origins and offsets from R0 and R1 as the rectangle form does; R2 adds the bounds.
    ExtendedAlignment a = alignment(c);
    // Bounds are unsigned: 65535 stays 65535.
    a.leftBound = int32_t(c.r[2].p0(16, 16));
    a.topBound = int32_t(c.r[2].p0(0, 16));
    a.rightBound = int32_t(c.r[2].p1(16, 16));
    a.bottomBound = int32_t(c.r[2].p1(0, 16));
    s->rdp->setScissorAlign(a);
}

// The full sync takes a rate of 65535 to mean none was given and works one out from the video
// interface history.
void setRefreshRateV1(State* s, DLPosition* p) { s->setRefreshRate(uint16_t(currentCommand(s, p).p1(0, 16))); }
void vertexZTestV1(State* s, DLPosition* p) { s->rsp->vertexTestZ(uint8_t(currentCommand(s, p).p1(0, 8))); }
void endVertexZTestV1(State* s, DLPosition*) { s->rsp->endVertexTestZ(); }

// Group settings of R1 w0, in the order the group stores them.
void group(State* s, uint32_t id, uint32_t bits, bool editMode, bool byAddress) {
    // Bits 0 to 2 are single flags, then come eight two-bit settings from bit 3 to bit 18, and bit
    // 19 is the last flag. Setting 0 is bits 3 and 4, setting 7 is bits 17 and 18.
    uint8_t settings[8];
    for (int i = 0; i < 8; i++) settings[i] = uint8_t((bits >> (3 + 2 * i)) & 3);
    s->rsp->matrixId(id, bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, settings, (bits >> 19) & 1, editMode, byAddress);
}

void matrixGroupV1(State* s, DLPosition* p) {
    // The id fills the whole second word of R0, which is why the settings need a record of their
    // own.
    const Records c = read(s, p, 2);
    group(s, c.r[0].w1, c.r[1].w0, false, false);
}

void popMatrixGroupV1(State* s, DLPosition* p) {
    const DisplayList dl = currentCommand(s, p);
    s->rsp->popMatrixId(uint8_t(dl.p1(0, 8)), dl.p0(8, 1) != 0);
}

void forceUpscale2DV1(State* s, DLPosition* p) { s->rdp->forceUpscale2D(currentCommand(s, p).p1(0, 1)); }
void forceTrueBilerpV1(State* s, DLPosition* p) { s->rdp->forceTrueBilerp(uint8_t(currentCommand(s, p).p1(0, 2))); }
void forceScaleLODV1(State* s, DLPosition* p) { s->rdp->forceScaleLOD(currentCommand(s, p).p1(0, 1)); }
// Writes the flag directly, so it holds until another command or a reset changes it.
void forceBranchV1(State* s, DLPosition* p) { s->rsp->forceBranch = currentCommand(s, p).p1(0, 1) != 0; }
void setRenderToRAMV1(State* s, DLPosition* p) { s->setRenderToRAM(uint8_t(currentCommand(s, p).p1(0, 1))); }

void editGroupByAddressV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 2);
    // Same layout as matrixGroupV1, but the first word is taken as an address and the group is
    // opened for editing.
    group(s, c.r[0].w1, c.r[1].w0, true, true);
}

void vertexV1(State* s, DLPosition* p) {
    const Records c = read(s, p, 2);
    // The address fills a word of R1, and the two byte-wide fields share the second word of R0.
    s->rsp->setVertex(c.r[1].w1, c.r[0].p1(8, 8), c.r[0].p1(0, 8));
}

void setDitherNoiseStrengthV1(State* s, DLPosition* p) {
    // Fixed point with 10 fraction bits: 512 gives 0.5, 1024 gives 1.0, and the largest value
    // stays just under 64.
    s->setDitherNoiseStrength(float(currentCommand(s, p).p1(0, 16)) / 1024.0f);
}
void setRDRAMExtendedV1(State* s, DLPosition* p) { s->setExtendedRDRAM(currentCommand(s, p).p1(0, 1) != 0); }
// The command says whether to clip while setNoN takes the opposite, hence the comparison with
// zero.
void setNearClippingV1(State* s, DLPosition* p) { s->rsp->setNoN(currentCommand(s, p).p1(0, 1) == 0); }

// Builds handlers for commands that carry no operands: each just calls the named push or pop on
// the RSP or RDP.
#define QVC_STACK(name, target, op) \
    void name(State* s, DLPosition*) { s->target->op(); }
QVC_STACK(pushViewportV1, rsp, pushViewport)
QVC_STACK(popViewportV1, rsp, popViewport)
QVC_STACK(pushScissorV1, rdp, pushScissor)
QVC_STACK(popScissorV1, rdp, popScissor)
QVC_STACK(pushOtherModeV1, rsp, pushOtherMode)
QVC_STACK(popOtherModeV1, rsp, popOtherMode)
QVC_STACK(pushCombineV1, rdp, pushCombine)
QVC_STACK(popCombineV1, rdp, popCombine)
QVC_STACK(pushProjectionMatrixV1, rsp, pushProjectionMatrix)
QVC_STACK(popProjectionMatrixV1, rsp, popProjectionMatrix)
QVC_STACK(pushEnvColorV1, rdp, pushEnvColor)
QVC_STACK(popEnvColorV1, rdp, popEnvColor)
QVC_STACK(pushBlendColorV1, rdp, pushBlendColor)
QVC_STACK(popBlendColorV1, rdp, popBlendColor)
QVC_STACK(pushFogColorV1, rdp, pushFogColor)
QVC_STACK(popFogColorV1, rdp, popFogColor)
QVC_STACK(pushFillColorV1, rdp, pushFillColor)
QVC_STACK(popFillColorV1, rdp, popFillColor)
QVC_STACK(pushPrimColorV1, rdp, pushPrimColor)
QVC_STACK(popPrimColorV1, rdp, popPrimColor)
QVC_STACK(pushGeometryModeV1, rsp, pushGeometryMode)
QVC_STACK(popGeometryModeV1, rsp, popGeometryMode)
#undef QVC_STACK

}  // namespace

// The opcode is the index, so the order of rows is part of the command format and a new row
// belongs at the end. The number is the command's length in records, the first included; it must
// match what the handler reads, because extendedOp uses it both to check the window and to step
// past the command.
const std::array<Command, kOpCodeCount> kCommands = {{
    {"noOp", 1, noOp},
    {"print", 1, noOp},
    {"texrectV1", 3, texrectV1},
    {"fillrectV1", 2, fillrectV1},
    {"setViewportV1", 2, setViewportV1},
    {"setScissorV1", 2, setScissorV1},
    {"setRectAlignV1", 2, setRectAlignV1},
    {"setViewportAlignV1", 2, setViewportAlignV1},
    {"setScissorAlignV1", 3, setScissorAlignV1},
    {"setRefreshRateV1", 1, setRefreshRateV1},
    {"vertexZTestV1", 1, vertexZTestV1},
    {"endVertexZTestV1", 1, endVertexZTestV1},
    {"matrixGroupV1", 2, matrixGroupV1},
    {"popMatrixGroupV1", 1, popMatrixGroupV1},
    {"forceUpscale2DV1", 1, forceUpscale2DV1},
    {"forceTrueBilerpV1", 1, forceTrueBilerpV1},
    {"forceScaleLODV1", 1, forceScaleLODV1},
    {"forceBranchV1", 1, forceBranchV1},
    {"setRenderToRAMV1", 1, setRenderToRAMV1},
    {"editGroupByAddressV1", 2, editGroupByAddressV1},
    {"vertexV1", 2, vertexV1},
    {"pushViewportV1", 1, pushViewportV1},
    {"popViewportV1", 1, popViewportV1},
    {"pushScissorV1", 1, pushScissorV1},
    {"popScissorV1", 1, popScissorV1},
    {"pushOtherModeV1", 1, pushOtherModeV1},
    {"popOtherModeV1", 1, popOtherModeV1},
    {"pushCombineV1", 1, pushCombineV1},
    {"popCombineV1", 1, popCombineV1},
    {"pushProjectionMatrixV1", 1, pushProjectionMatrixV1},
    {"popProjectionMatrixV1", 1, popProjectionMatrixV1},
    {"pushEnvColorV1", 1, pushEnvColorV1},
    {"popEnvColorV1", 1, popEnvColorV1},
    {"pushBlendColorV1", 1, pushBlendColorV1},
    {"popBlendColorV1", 1, popBlendColorV1},
    {"pushFogColorV1", 1, pushFogColorV1},
    {"popFogColorV1", 1, popFogColorV1},
    {"pushFillColorV1", 1, pushFillColorV1},
    {"popFillColorV1", 1, popFillColorV1},
    {"pushPrimColorV1", 1, pushPrimColorV1},
    {"popPrimColorV1", 1, popPrimColorV1},
    {"pushGeometryModeV1", 1, pushGeometryModeV1},
    {"popGeometryModeV1", 1, popGeometryModeV1},
    {"setDitherNoiseStrengthV1", 1, setDitherNoiseStrengthV1},
    {"setRDRAMExtendedV1", 1, setRDRAMExtendedV1},
    {"setNearClippingV1", 1, setNearClippingV1},
}};

// Runs one extended command from the table. Opcodes past its end are ignored and leave the
// position alone, so only their first record is passed over.
void extendedOp(State* s, DLPosition* p) {
    const uint32_t op = currentCommand(s, p).p0(0, 24);
    if (op >= kOpCodeCount) return;
    const Command& command = kCommands[op];
    // A command cut by the window's end ends the walk rather than reading past it.
    if (!s->rdram.contains(*p, uint64_t(command.records) * 8)) {
        *p = kEndOfList;
        return;
    }
    // The handler runs while the position still points at R0, since it reads its records relative
    // to that.
    command.handler(s, p);
    // Skips the extra records only, as the walk itself steps over one: a three-record command at
    // 0x100 leaves 0x110, and the next is read at 0x118. The end marker must not be moved, or the
    // walk would go on from a bad position.
    if (*p != kEndOfList) *p += int64_t(command.records - 1) * 8;
}

// Acts only on no-ops that carry the magic value, so ordinary ones pass through. The top four bits
// of the second word choose the request and the other 28 are its argument.
void noOpHook(State* s, DLPosition* p) {
    const DisplayList dl = currentCommand(s, p);
    if (dl.p0(0, 24) != kMagic) return;
    const uint32_t argument = dl.p1(0, 28);
    switch (dl.p1(28, 4)) {
        case 0: {
            // The acknowledgement word goes only where the window allows.
            uint8_t* target = s->rdram.writableBytes(s->rsp->fromSegmentedMasked(argument), 4);
            if (target != nullptr) {
                const uint32_t one = 1;
                // Copied bytewise, so the target need not be aligned; the word is stored in the
                // host's byte order.
                std::memcpy(target, &one, 4);
            }
            break;
        }
        case 1:
            s->enableExtendedGBI(uint8_t(argument & 0xFF));
            break;
        case 2:
            s->disableExtendedGBI();
            break;
        case 3:
            // Acts as a call. The position is saved before it is overwritten, and the target is
            // set 8 bytes early because the walk steps one record on afterwards.
            s->pushReturnAddress(*p);
            *p = DLPosition(s->rsp->fromSegmentedMasked(argument)) - 8;
            break;
        // The same jump without a saved position, so the list it leaves is not resumed.
        case 4:
            *p = DLPosition(s->rsp->fromSegmentedMasked(argument)) - 8;
            break;
        // Other requests are ignored, and the walk goes on with the next command.
        default:
            break;
    }
}

}  // namespace PRISMO::GBI_EXTENDED
