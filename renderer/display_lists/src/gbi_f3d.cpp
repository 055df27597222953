// The F3D family and its variants (F3DGOLDEN, F3DWAVE): matrices, viewport, lights, vertices, triangles,
// display-list calls and returns, modes and textures.
#include "handler_support.h"
#include "renderer/display_lists/gbi.h"

namespace PRISMO::GBI_F3D {

void matrix(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->matrix(dl.w1, uint8_t(dl.p0(16, 8)));
}

// The byte at bit 16 of w0 picks the destination and w1 is the address of the data. Even values
// from 0x86 to 0x94 are lights: 0x8A gives (0x8A - 0x86) / 2 = light 2, and 0x94 gives light 7.
// Other values have no effect.
void moveMem(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    const uint32_t index = dl.p0(16, 8);
    switch (index) {
        case 0x80:
            s->rsp->setViewport(dl.w1);
            break;
        case 0x82:
            s->rsp->setLookAt(1, dl.w1);
            break;
        case 0x84:
            s->rsp->setLookAt(0, dl.w1);
            break;
        case 0x9E:
            // A forced matrix arrives as four commands in a row. The address in the first is
            // enough, so the three records after it are skipped here, on top of the usual step to
            // the next command.
            s->rsp->forceMatrix(dl.w1);
            *p += 3 * 8;
            break;
        default:
            if (index >= 0x86 && index <= 0x94 && (index % 2) == 0) s->rsp->setLight((index - 0x86) / 2, dl.w1);
            break;
    }
}

// The count is stored minus one in four bits, so a command loads 1 to 16 vertices. The four bits
// below it name the first slot to fill.
void vertex(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setVertex(dl.w1, dl.p0(20, 4) + 1, dl.p0(16, 4));
}

// Bit 16 clear means a call, which saves the position of this very command; set means a jump with
// no way back. The target is set 8 bytes early because the list walker steps one record after a
// handler returns. The same step makes endDl resume at the command after the call.
void runDl(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    if (dl.p0(16, 1) == 0) s->pushReturnAddress(*p);
    *p = DLPosition(s->rsp->fromSegmentedMasked(dl.w1)) - 8;
}

void endDl(State* s, DLPosition* p) { *p = s->popReturnAddress(); }

// Both halves are parked in State for a later command. F3DEX's depth branch and microcode load
// take rdpHalf1 as an address, so this has to run before them.
void rdpHalf1(State* s, DLPosition* p) { s->rdpHalf1 = currentCommand(s, p).w1; }
void rdpHalf2(State* s, DLPosition* p) { s->rdpHalf2 = currentCommand(s, p).w1; }

void quad(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    // Vertex numbers are stored times ten. For w1 = 0x001E140A the bytes 0, 30, 20 and 10 give
    // vertices 0, 3, 2 and 1, drawn as (0, 3, 2) and (0, 2, 1), which share the diagonal from a to
    // c.
    const uint8_t a = dl.p1(24, 8) / 10, b = dl.p1(16, 8) / 10, c = dl.p1(8, 8) / 10, d = dl.p1(0, 8) / 10;
    s->rsp->drawIndexedTri(a, b, c);
    s->rsp->drawIndexedTri(a, c, d);
}

void clearGeometryMode(State* s, DLPosition* p) { s->rsp->clearGeometryMode(currentCommand(s, p).w1); }
void setGeometryMode(State* s, DLPosition* p) { s->rsp->setGeometryMode(currentCommand(s, p).w1); }

void setOtherModeL(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setOtherModeL(dl.p0(0, 8), dl.p0(8, 8), dl.w1);
}
void setOtherModeH(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setOtherModeH(dl.p0(0, 8), dl.p0(8, 8), dl.w1);
}

void texture(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setTexture(dl.p0(8, 3), dl.p0(11, 3), dl.p0(0, 8), dl.p1(16, 16), dl.p1(0, 16));
}

void moveWord(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    const uint32_t offset = dl.p0(8, 16);
    switch (dl.p0(0, 8)) {
        case 2:
            // The count is stored as (n + 1) * 32 with the top bit set. For 0x80000040 the shift
            // gives 0x4000002, less one is 0x4000001, and the mask drops the leftover high bit to
            // leave 1.
            s->rsp->setLightCount(((dl.w1 >> 5) - 1) & 0xFF);
            break;
        case 6:
            // The offset is the segment number times four, so its low two bits, at bit 8 of w0,
            // are skipped.
            s->rsp->setSegment(dl.p0(10, 4), dl.w1);
            break;
        case 8:
            s->rsp->setFog(int16_t(dl.p1(16, 16)), int16_t(dl.p1(0, 16)));
            break;
        case 10:
            // Lights lie 32 bytes apart, and 224 is the eighth. The second colour copy of a light,
            // at offset 4, 36 and so on, fails the modulo test and is ignored.
            if (offset % 32 == 0 && offset <= 224) s->rsp->setLightColor(offset / 32, dl.w1);
            break;
        case 12:
            // A vertex record counts as 40 bytes: offset 136 is vertex 3, field 16.
            s->rsp->modifyVertex(offset / 40, offset % 40, dl.w1);
            break;
        default:
            break;
    }
}

void popMatrix(State* s, DLPosition* p) {
    // A nonzero w1 leaves the matrix stack as it is.
    if (currentCommand(s, p).w1 == 0) s->rsp->popMatrix(1);
}

void tri1(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->drawIndexedTri(uint8_t(dl.p1(16, 8) / 10), uint8_t(dl.p1(8, 8) / 10), uint8_t(dl.p1(0, 8) / 10));
}

void setTextureImage(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setTextureImage(dl.p0(21, 3), dl.p0(19, 2), dl.p0(0, 12) + 1, dl.w1);
}
void setDepthImage(State* s, DLPosition* p) { s->rsp->setDepthImage(currentCommand(s, p).w1); }
void setColorImage(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setColorImage(dl.p0(21, 3), dl.p0(19, 2), dl.p0(0, 12) + 1, dl.w1);
}

void nothing(State*, DLPosition*) {}

void reset(State* s) {
    // Gives a table switch a known start: fixed look-at axes, and fog with multiplier 256 and
    // offset 0.
    s->rsp->setLookAtVectors({0, 1, 0}, {1, 0, 0});
    s->rsp->setFog(256, 0);
}

void setConstants(GBI* t, bool ex2) {
    // Both lists are read by F3DENUM position, so a new enumerator needs a value at the same place
    // in each. A list that is too short still compiles and ends in zeros.
    static constexpr uint32_t f3d[F3DENUM_COUNT] = {0x0, 0x1, 0x0, 0x2, 0x0, 0x4, 0x2, 0x200, 0x1000, 0x2000, 0x3000};
    static constexpr uint32_t f3dex2[F3DENUM_COUNT] = {0x0, 0x4,      0x0,   0x2,   0x0,  0x1,
                                                       0x0, 0x200000, 0x200, 0x400, 0x600};
    for (uint32_t i = 0; i < F3DENUM_COUNT; i++) t->constants[i] = ex2 ? f3dex2[i] : f3d[i];
}

// Slots F3D and F3DEX share.
void setupCommon(GBI* t) {
    auto& h = t->handlers;
    h[0x00] = GBI_EXTENDED::noOpHook;
    h[0x01] = matrix;
    h[0x03] = moveMem;
    h[0x04] = vertex;
    h[0x06] = runDl;
    h[0x09] = nothing;  // sprite 2D base
    h[0xB3] = rdpHalf2;
    h[0xB4] = rdpHalf1;
    h[0xB5] = quad;
    h[0xB6] = clearGeometryMode;
    h[0xB7] = setGeometryMode;
    h[0xB8] = endDl;
    h[0xB9] = setOtherModeL;
    h[0xBA] = setOtherModeH;
    h[0xBB] = texture;
    h[0xBC] = moveWord;
    h[0xBD] = popMatrix;
    h[0xBE] = nothing;  // cull list
    h[0xBF] = tri1;
    h[0xC0] = nothing;
    // This slot and the next two replace the handlers GBI_RDP::setup put there, so image addresses
    // go through s->rsp instead of straight to s->rdp.
    h[0xFD] = setTextureImage;
    h[0xFE] = setDepthImage;
    h[0xFF] = setColorImage;
    setConstants(t, false);
}

void setup(GBI* t) {
    setupCommon(t);
    t->reset = reset;
}

}  // namespace PRISMO::GBI_F3D

namespace PRISMO::GBI_F3DGOLDEN {

// Packs up to four triangles, with two vertices per byte of w1 and the third in a nibble of w0.
// With w1 = 0x4310 and w0 ending in 0x52 it draws (0, 1, 2), then (3, 4, 5). It stops once no
// higher bits of w1 remain, so a zero byte below a used one is still drawn.
void triX(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    uint32_t a = dl.w1, b = dl.w0;
    if (a == 0) return;
    while (true) {
        s->rsp->drawIndexedTri(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        if (a <= 0xFF) break;
        a >>= 8;
        b >>= 4;
    }
}

void setup(GBI* t) {
    GBI_F3D::setup(t);
    t->handlers[0xB1] = triX;
    // Takes the slot where the shared setup put popMatrix, so it has to follow that call.
    t->handlers[0xBD] = GBI_F3D::moveWord;
}

}  // namespace PRISMO::GBI_F3DGOLDEN

namespace PRISMO::GBI_F3DWAVE {

// Here the count is stored as it is, not minus one, and slot numbers are stored times five, as in
// the triangle commands below.
void vertex(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->setVertex(dl.w1, dl.p0(9, 7), dl.p0(16, 8) / 5);
}
void tri1(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->drawIndexedTri(uint8_t(dl.p1(16, 8) / 5), uint8_t(dl.p1(8, 8) / 5), uint8_t(dl.p1(0, 8) / 5));
}
void tri2(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rsp->drawIndexedTri(uint8_t(dl.p0(16, 8) / 5), uint8_t(dl.p0(8, 8) / 5), uint8_t(dl.p0(0, 8) / 5));
    s->rsp->drawIndexedTri(uint8_t(dl.p1(16, 8) / 5), uint8_t(dl.p1(8, 8) / 5), uint8_t(dl.p1(0, 8) / 5));
}
void quad(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    const uint8_t a = dl.p1(24, 8) / 5, b = dl.p1(16, 8) / 5, c = dl.p1(8, 8) / 5, d = dl.p1(0, 8) / 5;
    s->rsp->drawIndexedTri(a, b, c);
    s->rsp->drawIndexedTri(a, c, d);
}

void setup(GBI* t) {
    GBI_F3D::setup(t);
    auto& h = t->handlers;
    h[0x04] = vertex;
    h[0xB1] = tri2;
    // The two half-word commands sit one slot lower than in F3D. The slot this leaves over, 0xB4,
    // is cleared so that it does not keep F3D's rdpHalf1.
    h[0xB2] = GBI_F3D::rdpHalf2;
    h[0xB3] = GBI_F3D::rdpHalf1;
    h[0xB4] = nullptr;
    h[0xB5] = quad;
    h[0xBF] = tri1;
}

}  // namespace PRISMO::GBI_F3DWAVE
