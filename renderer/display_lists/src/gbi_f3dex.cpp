// F3DEX and F3DEX2 with their variants (F3DZEX2, L3DEX2): packed vertex numbers, two-triangle commands, depth
// branches and microcode loads; F3DEX2 renumbers every command.
#include <algorithm>

#include "handler_support.h"
#include "renderer/display_lists/gbi.h"
#include "renderer/display_lists/interpreter.h"

namespace PRISMO::GBI_F3D {
// These are defined with the F3D handlers and repeated here by hand. A signature changed on one
// side alone declares a different overload and shows up as a link error.
void matrix(State*, DLPosition*);
void runDl(State*, DLPosition*);
void endDl(State*, DLPosition*);
void rdpHalf1(State*, DLPosition*);
void rdpHalf2(State*, DLPosition*);
void setTextureImage(State*, DLPosition*);
void setDepthImage(State*, DLPosition*);
void setColorImage(State*, DLPosition*);
void nothing(State*, DLPosition*);
void setupCommon(GBI*);
void setConstants(GBI*, bool ex2);
}  // namespace PRISMO::GBI_F3D

namespace PRISMO::GBI_F3DEX {

// Vertex numbers in this family are stored times two. Reading seven bits from bit 17 instead of
// eight from bit 16 does the halving: a byte of 0x0A is vertex 5. The triangle handlers start at
// bits 1, 9, 17 and 25 for the same reason.
void vertex(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setVertex(dl.w1, dl.p0(10, 6), dl.p0(17, 7));
}
// The vertex number, again doubled, is in the low half of w0 and the field to change in the byte
// above; w1 is the new value.
void modifyVertex(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->modifyVertex(dl.p0(1, 15), dl.p0(16, 8), dl.w1);
}
void tri1(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->drawIndexedTri(dl.p1(17, 7), dl.p1(9, 7), dl.p1(1, 7));
}
void tri2(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->drawIndexedTri(dl.p0(17, 7), dl.p0(9, 7), dl.p0(1, 7));
    s->rsp->drawIndexedTri(dl.p1(17, 7), dl.p1(9, 7), dl.p1(1, 7));
}
void quad(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    const uint32_t a = dl.p1(25, 7), b = dl.p1(17, 7), c = dl.p1(9, 7), d = dl.p1(1, 7);
    s->rsp->drawIndexedTri(a, b, c);
    s->rsp->drawIndexedTri(a, c, d);
}
// The branch target does not fit in this command, so it is taken from rdpHalf1, which an earlier
// command must have set. The vertex number and the depth limit in w1 decide the branch, and p is
// passed on so that the callee can move the list position.
void branchZ(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->branchZ(s->rdpHalf1, dl.p0(1, 11), dl.w1, p);
}
// w1 is the text address, and the data address comes from the rdpHalf1 command before it. Without
// an interpreter the load is skipped.
void loadUCode(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    if (s->interpreter != nullptr) s->interpreter->loadUCodeGBI(dl.w1, s->rdpHalf1, false);
}

void setup(GBI* t) {
    // Must come first, since the lines below replace several of its slots, such as the
    // single-triangle and vertex handlers.
    GBI_F3D::setupCommon(t);
    auto& h = t->handlers;
    h[0x04] = vertex;
    h[0xAF] = loadUCode;
    h[0xB0] = branchZ;
    h[0xB1] = tri2;
    h[0xB2] = modifyVertex;
    h[0xB5] = quad;
    h[0xBE] = GBI_F3D::nothing;
    h[0xBF] = tri1;
    t->reset = GBI_F3D::reset;
    // Set here as well as reset, so a table reached through a microcode load starts from the same
    // look-at and fog values. The plain F3D setup fills in reset alone.
    t->resetFromLoad = GBI_F3D::reset;
}

}  // namespace PRISMO::GBI_F3DEX

namespace PRISMO::GBI_F3DEX2 {

void vertex(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    const uint32_t n = dl.p0(12, 8);
    // The command stores the slot after the last vertex, not the first one. With n = 4 and an end
    // of 10, slots 6 to 9 are filled.
    s->rsp->setVertex(dl.w1, n, dl.p0(1, 7) - n);
}
// The single triangle sits in w0 here, where F3DEX keeps it in w1.
void tri1(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->drawIndexedTri(dl.p0(17, 7), dl.p0(9, 7), dl.p0(1, 7));
}
void special1(State* s, DLPosition* p) {
    // The recomputation needs both a low byte of 1 and a microcode flagged as hVariant; otherwise
    // the command does nothing.
    if (currentCommand(s, p).p0(0, 8) == 1 && s->rsp->hVariant) s->rsp->specialComputeModelViewProj();
}
void texture(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setTexture(dl.p0(8, 3), dl.p0(11, 3), dl.p0(1, 7), dl.p1(16, 16), dl.p1(0, 16));
}
// w1 is a byte count and a matrix takes 64 bytes, so 128 pops two.
void popMatrix(State* s, DLPosition* p) { s->rsp->popMatrix(currentCommand(s, p).w1 >> 6); }
// One command clears and sets: the low 24 bits of w0 are the mask of modes to keep, and w1 holds
// the modes to add.
void geometryMode(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->modifyGeometryMode(dl.p0(0, 24), dl.w1);
}
void matrix(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    // F3DEX2 stores the push flag inverted. The XOR flips the bits named by mtxPushMask so that
    // rsp->matrix sees one meaning for all families.
    s->rsp->matrix(dl.w1, uint8_t(dl.p0(0, 8) ^ s->rsp->mtxPushMask));
}
// The fields trade places compared with F3D: the type is at bit 16 and the offset fills the low
// half of w0. Light sizes differ too, with 24 bytes per light in place of 32.
void moveWord(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    const uint32_t offset = dl.p0(0, 16);
    switch (dl.p0(16, 8)) {
        case 0:
            s->rsp->insertMatrix(offset, dl.w1);
            break;
        case 2:
            // The count is stored times 24 with no extra one, so 72 means three lights.
            s->rsp->setLightCount(dl.w1 / 24);
            break;
        case 4:
            break;  // clip ratio: clipping happens on the GPU
        case 6:
            s->rsp->setSegment(dl.p0(2, 4), dl.w1);
            break;
        case 8:
            s->rsp->setFog(int16_t(dl.p1(16, 16)), int16_t(dl.p1(0, 16)));
            break;
        case 10:
            // Both colour copies of a light map to the same index: offsets 24 and 28 each give
            // light 1.
            s->rsp->setLightColor(offset / 24, dl.w1);
            break;
        case 12:
            // Zero marks the combined matrix as changed; a nonzero value marks it unchanged, which
            // keeps a forced matrix in use.
            s->rsp->setModelViewProjChanged(dl.w1 == 0);
            break;
        default:
            break;  // 14: perspective normalisation, unused
    }
}
void moveMem(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    switch (dl.p0(0, 8)) {
        case 8:
            s->rsp->setViewport(dl.w1);
            break;
        case 10: {
            // The offset is stored in units of 8 bytes, and entries are 24 bytes long. The first
            // two are look-at vectors and lights follow from byte 48: a stored 3 is byte 24,
            // look-at 1, while a stored 9 is byte 72, entry 3, light 1.
            const uint32_t b = (dl.p0(8, 8) * 8) & 0xFF;
            const uint32_t n = b / 24;
            if (b < 48)
                s->rsp->setLookAt(n, dl.w1);
            else
                s->rsp->setLight(n - 2, dl.w1);
            break;
        }
        case 14:
            // Unlike F3D, the matrix comes in a single command, so no further records are skipped.
            s->rsp->forceMatrix(dl.w1);
            break;
        default:
            break;
    }
}
void setOtherModeL(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    // The width is stored minus one, and the shift is counted from the top of the word. A field of
    // 29 bits at bit 3 has e = 28 and sh = 0, and 31 - 28 - 0 gives back 3. The clamp keeps a
    // malformed pair from producing a negative shift.
    const int32_t e = dl.p0(0, 8), sh = dl.p0(8, 8);
    s->rsp->setOtherModeL(e + 1, std::max(0, 31 - e - sh), dl.w1);
}
void setOtherModeH(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    const int32_t e = dl.p0(0, 8), sh = dl.p0(8, 8);
    s->rsp->setOtherModeH(e + 1, std::max(0, 31 - e - sh), dl.w1);
}
void setOtherMode(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setOtherMode(dl.p0(0, 24), dl.w1);
}

// Does not build on setupCommon, because the numbering differs. Slots not named here, such as the
// texture rectangles at 0xE4 and 0xE5, keep what GBI_RDP::setup installed, and reset is left
// alone.
void setup(GBI* t) {
    auto& h = t->handlers;
    h[0x01] = vertex;
    h[0x02] = GBI_F3DEX::modifyVertex;
    h[0x03] = GBI_F3D::nothing;
    h[0x04] = GBI_F3DEX::branchZ;
    h[0x05] = tri1;
    h[0x06] = GBI_F3DEX::tri2;  // same packing as F3DEX's two-triangle command
    h[0x07] = GBI_F3DEX::tri2;  // quadrangles are two triangles, w0's first
    h[0x08] = GBI_F3D::nothing;
    h[0xD5] = special1;
    h[0xD6] = GBI_F3D::nothing;
    h[0xD7] = texture;
    h[0xD8] = popMatrix;
    h[0xD9] = geometryMode;
    h[0xDA] = matrix;
    h[0xDB] = moveWord;
    h[0xDC] = moveMem;
    h[0xDD] = GBI_F3DEX::loadUCode;
    h[0xDE] = GBI_F3D::runDl;
    h[0xDF] = GBI_F3D::endDl;
    h[0xE0] = GBI_EXTENDED::noOpHook;
    h[0xE1] = GBI_F3D::rdpHalf1;
    h[0xE2] = setOtherModeL;
    h[0xE3] = setOtherModeH;
    h[0xEF] = setOtherMode;
    h[0xF1] = GBI_F3D::rdpHalf2;
    h[0xFD] = GBI_F3D::setTextureImage;
    h[0xFE] = GBI_F3D::setDepthImage;
    h[0xFF] = GBI_F3D::setColorImage;
    GBI_F3D::setConstants(t, true);
}

}  // namespace PRISMO::GBI_F3DEX2

namespace PRISMO::GBI_F3DZEX2 {
// Works like branchZ, with the target in rdpHalf1, but hands over to branchW and reads a seven-bit
// vertex number.
void branchW(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->branchW(s->rdpHalf1, dl.p0(1, 7), dl.w1, p);
}
void setup(GBI* t) {
    GBI_F3DEX2::setup(t);
    t->handlers[0x04] = branchW;
}
}  // namespace PRISMO::GBI_F3DZEX2

namespace PRISMO::GBI_L3DEX2 {
void setup(GBI* t) {
    GBI_F3DEX2::setup(t);
    // Line commands draw nothing.
    t->handlers[0x08] = GBI_F3D::nothing;
}
}  // namespace PRISMO::GBI_L3DEX2

namespace PRISMO::GBI_F3DPD {
void vertex(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setVertexPD(dl.w1, dl.p0(20, 4) + 1, dl.p0(16, 4));
}
void vertexColor(State* s, DLPosition* p) { s->rsp->setVertexColorPD(currentCommand(s, p).w1); }
// Starts from plain F3D and borrows only the packed triangles from F3DGOLDEN, so 0xBD still pops a
// matrix here.
void setup(GBI* t) {
    GBI_F3D::setup(t);
    t->handlers[0x04] = vertex;
    t->handlers[0x07] = vertexColor;
    t->handlers[0xB1] = GBI_F3DGOLDEN::triX;
}
}  // namespace PRISMO::GBI_F3DPD

namespace PRISMO {

// The display-processor handlers go in first and the family's own are laid over them; in the other
// order they would overwrite slots such as 0xFD to 0xFF. An unlisted family ends up with the
// display-processor commands alone. The family field also marks the table as filled for tableFor.
void fillTable(GBI* table, uint32_t family) {
    table->family = family;
    GBI_RDP::setup(table, true);
    switch (family) {
        case GBIFamily::F3D:
            GBI_F3D::setup(table);
            break;
        case GBIFamily::F3DGOLDEN:
            GBI_F3DGOLDEN::setup(table);
            break;
        case GBIFamily::F3DPD:
            GBI_F3DPD::setup(table);
            break;
        case GBIFamily::F3DWAVE:
            GBI_F3DWAVE::setup(table);
            break;
        case GBIFamily::F3DEX:
            GBI_F3DEX::setup(table);
            break;
        case GBIFamily::F3DEX2:
            GBI_F3DEX2::setup(table);
            break;
        case GBIFamily::F3DZEX2:
            GBI_F3DZEX2::setup(table);
            break;
        case GBIFamily::S2DEX:
            GBI_S2DEX::setup(table);
            break;
        case GBIFamily::S2DEX2:
            GBI_S2DEX2::setup(table);
            break;
        case GBIFamily::L3DEX2:
            GBI_L3DEX2::setup(table);
            break;
        default:
            break;
    }
}

}  // namespace PRISMO
