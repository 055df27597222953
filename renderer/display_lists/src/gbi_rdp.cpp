// Display-processor commands: decode bit fields and call the display-processor state or the hub.
#include <cmath>
#include <cstring>

#include "handler_support.h"
#include "renderer/display_lists/gbi.h"

namespace PRISMO::GBI_RDP {
namespace {

void noOp(State*, DLPosition*) {}

// Image widths are stored minus one: 319 in the low twelve bits means 320 pixels.
void setColorImage(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setColorImage(dl.p0(21, 3), dl.p0(19, 2), dl.p0(0, 12) + 1, dl.w1);
}
void setDepthImage(State* s, DLPosition* p) { s->rdp->setDepthImage(currentCommand(s, p).w1); }
void setTextureImage(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setTextureImage(dl.p0(21, 3), dl.p0(19, 2), dl.p0(0, 12) + 1, dl.w1);
}
void setCombine(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    // w0 becomes the low half and w1 the high half, the reverse of the order in which they lie in
    // the list.
    s->rdp->setCombine(uint64_t(dl.w0) | (uint64_t(dl.w1) << 32));
}
void setEnvColor(State* s, DLPosition* p) { s->rdp->setEnvColor(currentCommand(s, p).w1); }
void setPrimColor(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setPrimColor(dl.p0(0, 8), dl.p0(8, 5), dl.w1);
}
void setBlendColor(State* s, DLPosition* p) { s->rdp->setBlendColor(currentCommand(s, p).w1); }
void setFogColor(State* s, DLPosition* p) { s->rdp->setFogColor(currentCommand(s, p).w1); }
void setFillColor(State* s, DLPosition* p) { s->rdp->setFillColor(currentCommand(s, p).w1); }
void fillRect(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    // w1 holds the upper left corner and w0 the lower right, so w1 is passed first. Coordinates
    // are in quarter pixels.
    s->rdp->fillRect(dl.p1(12, 12), dl.p1(0, 12), dl.p0(12, 12), dl.p0(0, 12));
}
void setTile(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setTile(dl.p1(24, 3), dl.p0(21, 3), dl.p0(19, 2), dl.p0(9, 9), dl.p0(0, 9), dl.p1(20, 4), dl.p1(18, 2),
                    dl.p1(8, 2), dl.p1(14, 4), dl.p1(4, 4), dl.p1(10, 4), dl.p1(0, 4));
}
// The four handlers from here to loadTLUT split their words alike: the tile number at bit 24 of
// w1, one pair of twelve-bit values in w0 and another in w1. What the pairs mean is left to the
// callee.
void loadTile(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->loadTile(dl.p1(24, 3), dl.p0(12, 12), dl.p0(0, 12), dl.p1(12, 12), dl.p1(0, 12));
}
void loadBlock(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->loadBlock(dl.p1(24, 3), dl.p0(12, 12), dl.p0(0, 12), dl.p1(12, 12), dl.p1(0, 12));
}
void setTileSize(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setTileSize(dl.p1(24, 3), dl.p0(12, 12), dl.p0(0, 12), dl.p1(12, 12), dl.p1(0, 12));
}
void loadTLUT(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->loadTLUT(dl.p1(24, 3), dl.p0(12, 12), dl.p0(0, 12), dl.p1(12, 12), dl.p1(0, 12));
}
void setOtherMode(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setOtherMode(dl.p0(0, 24), dl.w1);
}
void setPrimDepth(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setPrimDepth(dl.p1(16, 16), dl.p1(0, 16));
}
void setScissor(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setScissor(dl.p1(24, 2), dl.p0(12, 12), dl.p0(0, 12), dl.p1(12, 12), dl.p1(0, 12));
}
void setConvert(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    // The third coefficient straddles the words, with its upper four bits in w0 and its lower five
    // in w1: 10 and 3 give 10 * 32 + 3 = 323. The nine-bit values are passed on without sign
    // extension.
    s->rdp->setConvert(dl.p0(13, 9), dl.p0(4, 9), int32_t((dl.p0(0, 4) << 5) | dl.p1(27, 5)), dl.p1(18, 9), dl.p1(9, 9),
                       dl.p1(0, 9));
}
void setKeyR(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setKeyR(dl.p1(8, 8), dl.p1(0, 8), dl.p1(16, 12));
}
void setKeyGB(State* s, DLPosition* p) {
    DisplayList dl = currentCommand(s, p);
    s->rdp->setKeyGB(dl.p1(24, 8), dl.p1(16, 8), dl.p0(12, 12), dl.p1(8, 8), dl.p1(0, 8), dl.p0(0, 12));
}
void fullSync(State* s, DLPosition*) {
    // The sync comes before the interrupt, so the program is told that drawing is done only after
    // it has been handled.
    s->fullSync();
    s->dpInterrupt();
}

// A high-level texture rectangle spans three records; the two extra ones are consumed here.
void texrectHigh(State* s, DLPosition* p, bool flip) {
    DisplayList dl, second, third;
    // If the list ends inside the rectangle, nothing is drawn and the walk is stopped, since what
    // follows could not be decoded as commands.
    if (!readCommand(s, *p, &dl) || !readCommand(s, *p + 8, &second) || !readCommand(s, *p + 16, &third)) {
        *p = kEndOfList;
        return;
    }
    *p += 16;
    // The extra records are commands themselves, with an opcode in w0, so the texture start and
    // steps are read from their w1. The casts keep the signs, as steps can be negative.
    s->rdp->drawTexRect(dl.p1(12, 12), dl.p1(0, 12), dl.p0(12, 12), dl.p0(0, 12), dl.p1(24, 3),
                        int16_t(second.p1(16, 16)), int16_t(second.p1(0, 16)), int16_t(third.p1(16, 16)),
                        int16_t(third.p1(0, 16)), flip);
}
void texrect(State* s, DLPosition* p) { texrectHigh(s, p, false); }
void texrectFlip(State* s, DLPosition* p) { texrectHigh(s, p, true); }

// The raw form takes two records, and the second is pure data, so both its words carry texture
// values. The list position is not moved; rawCommandRecords gives the length.
void texrectRaw(State* s, DLPosition* p, bool flip) {
    DisplayList dl, second;
    if (!readCommand(s, *p, &dl) || !readCommand(s, *p + 8, &second)) return;
    s->rdp->drawTexRect(dl.p1(12, 12), dl.p1(0, 12), dl.p0(12, 12), dl.p0(0, 12), dl.p1(24, 3),
                        int16_t(second.p0(16, 16)), int16_t(second.p0(0, 16)), int16_t(second.p1(16, 16)),
                        int16_t(second.p1(0, 16)), flip);
}
void texrectLLE(State* s, DLPosition* p) { texrectRaw(s, p, false); }
void texrectFlipLLE(State* s, DLPosition* p) { texrectRaw(s, p, true); }

// A 32-bit value whose integer half and fraction half sit in different records.
float splitFixed(uint32_t integerWord, uint32_t fractionWord, bool upper) {
    // The halves are joined before the signed conversion, so negative values come out right:
    // 0x0001 and 0x8000 give 1.5, while 0xFFFF and 0x8000 give -0.5.
    uint32_t hi = upper ? (integerWord >> 16) : (integerWord & 0xFFFF);
    uint32_t lo = upper ? (fractionWord >> 16) : (fractionWord & 0xFFFF);
    return float(int32_t((hi << 16) | lo)) / 65536.0f;
}

// One attribute block value: channel c (0..3) of records base (integer) and base + 2 (fraction).
float blockValue(const DisplayList* r, int base, int c) {
    // Channels 0 and 1 are the upper and lower halves of w0, and 2 and 3 those of w1.
    const DisplayList& i = r[base];
    const DisplayList& f = r[base + 2];
    return c < 2 ? splitFixed(i.w0, f.w0, c == 0) : splitFixed(i.w1, f.w1, c == 2);
}

}  // namespace

// Rebuilds three corners from edge coefficients. Two lie on the major edge, at the top yh and the
// bottom yl, and the third is where the lower minor edge starts, at (xl, ym). That is enough to
// fix the triangle, so r[3] and the minor slopes are not read. The records r must hold
// triangleRecords(id) entries.
void decodeTriangle(State* s, const DisplayList* r, uint32_t id) {
    const bool shade = id & 4, textured = id & 2, depth = id & 1;
    const float yl = float(int16_t(r[0].p0(0, 16))) / 4.0f;
    const float ym = float(int16_t(r[0].p1(16, 16))) / 4.0f;
    const float yh = float(int16_t(r[0].p1(0, 16))) / 4.0f;
    const float xl = float(int32_t(r[1].w0)) / 65536.0f;
    const float xh = float(int32_t(r[2].w0)) / 65536.0f;
    const float dxh = float(int32_t(r[2].w1)) / 65536.0f;
    // xh is the edge position at the whole scanline containing the top, not at yh itself. With yh
    // = 10.5, xh = 20 and a slope of 2, the top corner is at x = 21.
    const float fy = std::floor(yh);
    auto major = [&](float y) { return xh + dxh * (y - fy); };
    // Heights are in corner order: top, bottom, middle. The arrays below use the same order.
    const float d[3] = {yh - fy, yl - fy, ym - fy};
    // The middle corner lies off the major edge by this much, so it alone also needs the gradient
    // along x. With the edge at 28 and xl = 40 this is 12.
    const float dx2 = xl - major(ym);
    float pos[12] = {major(yh), yh, 0, 1, major(yl), yl, 0, 1, xl, ym, 0, 1};
    float col[12] = {};
    float tc[6] = {};
    auto interpolate = [&](float base, float dade, float dadx, int v) {
        return base + dade * d[v] + (v == 2 ? dadx * dx2 : 0.0f);
    };
    // Optional blocks follow the four edge records in a fixed order: shade, texture, depth. Each
    // one present moves the pointer on. For id 0x0D, shade takes r[4] to r[11] and depth starts at
    // r[12].
    const DisplayList* block = r + 4;
    if (shade) {
        for (int v = 0; v < 3; v++)
            for (int c = 0; c < 4; c++)
                col[v * 4 + c] =
                    interpolate(blockValue(block, 0, c), blockValue(block, 4, c), blockValue(block, 1, c), v) / 255.0f;
        block += 8;
    }
    if (textured) {
        // With perspective on, the third channel divides the other two and also sets the corner's
        // w. With it off, w stays 1 and a fixed 16384 is the divisor, so both paths share a scale:
        // 8192 over 16384 gives 512 either way.
        const bool perspective = (s->rdp->otherModeH >> 19) & 1;
        for (int v = 0; v < 3; v++) {
            float a[3];
            for (int c = 0; c < 3; c++)
                a[c] = interpolate(blockValue(block, 0, c), blockValue(block, 4, c), blockValue(block, 1, c), v);
            if (perspective) {
                pos[v * 4 + 3] = 65536000.0f / a[2];
                tc[v * 2] = a[0] / a[2] * 1024.0f;
                tc[v * 2 + 1] = a[1] / a[2] * 1024.0f;
            } else {
                tc[v * 2] = a[0] * 1024.0f / 16384.0f;
                tc[v * 2 + 1] = a[1] * 1024.0f / 16384.0f;
            }
        }
        block += 8;
    }
    if (depth) {
        // Depth values are whole 32-bit numbers, not split halves, and dividing by 2^31 brings
        // them to unit scale: 0x40000000 becomes 0.5.
        const float z = float(int32_t(block[0].w0)), dzdx = float(int32_t(block[0].w1)),
                    dzde = float(int32_t(block[1].w0));
        for (int v = 0; v < 3; v++) pos[v * 4 + 2] = interpolate(z, dzde, dzdx, v) / 2147483648.0f;
    }
    s->rdp->drawTris(1, pos, tc, col, uint8_t(r[0].p0(16, 3)), uint8_t(r[0].p0(19, 3)));
}

// Counts 8-byte records. Id 0x0D has shade and depth, so 4 + 8 + 2 = 14; id 0x0F has all three
// blocks and reaches the maximum of 22.
uint32_t triangleRecords(uint32_t id) { return 4 + ((id & 4) ? 8 : 0) + ((id & 2) ? 8 : 0) + ((id & 1) ? 2 : 0); }

// Tells how many records a raw command needs before it can be run. It expects the six-bit id,
// without the top two bits of the command byte.
uint32_t rawCommandRecords(uint32_t id) {
    if (id >= 0x08 && id <= 0x0F) return triangleRecords(id);
    return (id == 0x24 || id == 0x25) ? 2 : 1;
}

// Runs a triangle or raw rectangle from records already gathered in an array instead of from the
// list. The array must hold the full count from rawCommandRecords; other ids are ignored.
void runBufferedCommand(State* s, const DisplayList* r) {
    const uint32_t id = r[0].p0(24, 6);
    if (id >= 0x08 && id <= 0x0F) {
        decodeTriangle(s, r, id);
    } else if (id == 0x24 || id == 0x25) {
        s->rdp->drawTexRect(r[0].p1(12, 12), r[0].p1(0, 12), r[0].p0(12, 12), r[0].p0(0, 12), r[0].p1(24, 3),
                            int16_t(r[1].p0(16, 16)), int16_t(r[1].p0(0, 16)), int16_t(r[1].p1(16, 16)),
                            int16_t(r[1].p1(0, 16)), id == 0x25);
    }
}

namespace {

// The first record is read alone to learn the length, then all of them are read into the array,
// which is sized for the longest form. A list that ends early draws nothing.
void tri(State* s, DLPosition* p) {
    DisplayList first;
    if (!readCommand(s, *p, &first)) return;
    const uint32_t id = first.p0(24, 6);
    const uint32_t records = triangleRecords(id);
    DisplayList r[22];
    for (uint32_t i = 0; i < records; i++)
        if (!readCommand(s, *p + 8 * int64_t(i), &r[i])) return;
    decodeTriangle(s, r, id);
}

}  // namespace

void setup(GBI* t, bool highLevel) {
    // Within a microcode's list these commands have the top two bits set, so id 0x24 sits at 0xE4;
    // in a raw list it sits at 0x24.
    const uint32_t base = highLevel ? 0xC0 : 0x00;
    auto& h = t->handlers;
    h[0x00] = noOp;
    // Raw triangles are left out of high-level tables, where the low numbers belong to the
    // microcode's own commands.
    if (!highLevel)
        for (uint32_t id = 0x08; id <= 0x0F; id++) h[id] = tri;
    h[base | 0x24] = highLevel ? texrect : texrectLLE;
    h[base | 0x25] = highLevel ? texrectFlip : texrectFlipLLE;
    h[base | 0x26] = noOp;  // load sync
    h[base | 0x27] = noOp;  // pipe sync
    h[base | 0x28] = noOp;  // tile sync
    h[base | 0x29] = fullSync;
    h[base | 0x2A] = setKeyGB;
    h[base | 0x2B] = setKeyR;
    h[base | 0x2C] = setConvert;
    h[base | 0x2D] = setScissor;
    h[base | 0x2E] = setPrimDepth;
    h[base | 0x2F] = setOtherMode;
    h[base | 0x30] = loadTLUT;
    h[base | 0x32] = setTileSize;
    h[base | 0x33] = loadBlock;
    h[base | 0x34] = loadTile;
    h[base | 0x35] = setTile;
    h[base | 0x36] = fillRect;
    h[base | 0x37] = setFillColor;
    h[base | 0x38] = setFogColor;
    h[base | 0x39] = setBlendColor;
    h[base | 0x3A] = setPrimColor;
    h[base | 0x3B] = setEnvColor;
    h[base | 0x3C] = setCombine;
    h[base | 0x3D] = setTextureImage;
    h[base | 0x3E] = setDepthImage;
    h[base | 0x3F] = setColorImage;
}

}  // namespace PRISMO::GBI_RDP
