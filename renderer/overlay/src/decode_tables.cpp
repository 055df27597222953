/*
 * Turns raw register words and draw state into the text lines that the debugger panel shows. Bit
 * fields are cut out by two small helpers and used as indices into name tables; a field that can
 * exceed its table goes through a checked lookup with a fallback text. The line functions collect
 * the results as pairs of indent level and text, formatted by formatLine. The code keeps no state
 * between calls, so the functions can be called in any order.
 */
#include "decode_tables.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "renderer/interface/prismo_values.h"

namespace PRISMO {
namespace {

// Shifts the field down and masks it: bits(0x00182000, 20, 2) is 1. The count must stay below 32,
// as shifting a 32-bit one by 32 is undefined.
uint32_t bits(uint32_t word, uint32_t shift, uint32_t count) { return (word >> shift) & ((1u << count) - 1u); }
uint32_t bit(uint32_t word, uint32_t shift) { return (word >> shift) & 1u; }

// Guards against values past the table. An entry inside the table may itself be null and is
// returned as it is, so callers of such a table have to test the result.
template <size_t N>
const char* named(const std::array<const char*, N>& names, uint32_t value, const char* unknown) {
    return value < N ? names[value] : unknown;
}

// Four entries cover all values of a two-bit field, so this table can be indexed directly. The
// same holds for the other tables of four that are read through a two-bit mask.
constexpr std::array<const char*, 4> kVIType = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
// One entry short of its two-bit field: value 3 has no name and must go through named().
constexpr std::array<const char*, 3> kVIAntiAliasing = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY"};
constexpr std::array<const char*, 5> kProjectionTypes = {"Unknown", "Perspective", "Orthographic", "Rectangle",
                                                         "Triangle"};
// The first text is also the fallback for values beyond the table, so it has to remain a neutral
// message.
constexpr std::array<const char*, 6> kFlushReasons = {
    "No valid reason provided.",
    "The next framebuffer pair samples from this color image.",
    "The next framebuffer pair samples from this depth image.",
    "The color image was changed.",
    "The depth image was changed.",
    "All display lists were processed.",
};
// Format 1 has no name here. The null keeps the later names at their own numbers, and
// imageFormatName turns it into "Unknown (1)".
constexpr std::array<const char*, 5> kImageFormats = {"G_IM_FMT_RGBA", nullptr, "G_IM_FMT_CI", "G_IM_FMT_IA",
                                                      "G_IM_FMT_I"};
constexpr std::array<const char*, 4> kPixelSizes = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
// The two bits are independent flags, mirror in the low one and clamp in the high one, which is
// why value 3 names both.
constexpr std::array<const char*, 4> kAddressing = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP",
                                                    "G_TX_MIRROR | G_TX_CLAMP"};
constexpr std::array<const char*, 3> kLoadTypes = {"Tile", "Block", "TLUT"};

constexpr std::array<const char*, 4> kAlphaCompare = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
constexpr std::array<const char*, 4> kCoverageDestination = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL",
                                                             "CVG_DST_SAVE"};
constexpr std::array<const char*, 4> kZMode = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
constexpr std::array<const char*, 4> kCycleType = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
constexpr std::array<const char*, 4> kTextureFilter = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
constexpr std::array<const char*, 4> kTextureDetail = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL",
                                                       "G_TD_SHARPEN | G_TD_DETAIL"};
constexpr std::array<const char*, 4> kTextureLUT = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
constexpr std::array<const char*, 4> kAlphaDither = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
constexpr std::array<const char*, 4> kRGBDither = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};

// Blender inputs by position: P and M share a column.
constexpr std::array<const char*, 4> kBlenderColor = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
// The A and B columns have different meanings for the same selector, so they cannot share a table
// as P and M do. Selector 2 is SHADE_ALPHA for A but ONE for B.
constexpr std::array<const char*, 4> kBlenderA = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
constexpr std::array<const char*, 4> kBlenderB = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};

// Bits of the geometry mode the panel names.
constexpr uint32_t kShadingBit = 2;
// These are bit positions to be passed to bit(), not masks. Fog at position 16 corresponds to the
// mask 0x10000.
constexpr uint32_t kFogBit = 16;
constexpr uint32_t kLightingBit = 17;
constexpr uint32_t kTextureGenBit = 18;
constexpr uint32_t kTextureGenLinearBit = 19;
constexpr uint32_t kPointLightingBit = 22;

// The burst register and the vertical burst register share their four fields.
void burstLines(PanelLines& out, const char* title, uint32_t value) {
    // Splits the word from the low end upward. For 0x03E52239 the lines read 57, 34, 5 and 62.
    out.push_back({0, title});
    out.push_back({1, formatLine("H Sync Width: %u", bits(value, 0, 8))});
    out.push_back({1, formatLine("Color Width: %u", bits(value, 8, 8))});
    out.push_back({1, formatLine("V Sync Width: %u", bits(value, 16, 4))});
    out.push_back({1, formatLine("Color Start: %u", bits(value, 20, 10))});
}

// Takes values that are already extracted, since the registers differ in field width and in which
// half comes first.
void pairLines(PanelLines& out, const char* title, const char* first, uint32_t a, const char* second, uint32_t b) {
    out.push_back({0, title});
    out.push_back({1, formatLine("%s: %u", first, a)});
    out.push_back({1, formatLine("%s: %u", second, b)});
}

// The pointer must refer to at least `count` adjacent floats. Each value brings its own leading
// space, so the label needs none at its end.
std::string vectorText(const char* label, const float* values, int count) {
    std::string text = label;
    for (int i = 0; i < count; i++) text += formatLine(" %f", values[i]);
    return text;
}

}  // namespace

// Text beyond 511 characters is cut off, and vsnprintf still writes the terminator. The return
// statement builds a std::string from the local buffer, so nothing points into it afterwards. The
// arguments are not converted, so their types must match the format.
std::string formatLine(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

const char* projectionTypeName(Projection::Type type) { return named(kProjectionTypes, uint32_t(type), "Unknown"); }

const char* flushReasonText(FramebufferPair::FlushReason reason) {
    return named(kFlushReasons, uint32_t(reason), kFlushReasons[0]);
}

std::string imageFormatName(uint32_t format) {
    // Two cases end in the numbered fallback: a format past the table and the null entry within
    // it. Format 2 gives G_IM_FMT_CI, while 1 and 7 give "Unknown (1)" and "Unknown (7)".
    const char* name = named(kImageFormats, format, nullptr);
    return name != nullptr ? name : formatLine("Unknown (%d)", int(format));
}

std::string pixelSizeName(uint32_t size) {
    return size < kPixelSizes.size() ? kPixelSizes[size] : formatLine("Unknown (%d)", int(size));
}

std::string tileAddressingName(uint32_t mode) {
    return mode < kAddressing.size() ? kAddressing[mode] : formatLine("Unknown (%d)", int(mode));
}

const char* loadOperationName(LoadOperation::Type type) { return named(kLoadTypes, uint32_t(type), "Unknown"); }

// Decodes the video interface registers in a fixed order. The status word is split bit by bit,
// paired registers by halves, and the scales and offsets come ready converted from the record.
PanelLines viLines(const VIRecord& vi) {
    PanelLines out;
    const uint32_t s = vi.status;
    out.push_back({0, "Status:"});
    out.push_back({1, formatLine("Type: %s", kVIType[bits(s, 0, 2)])});
    out.push_back({1, formatLine("Gamma Dither Enable: %u", bit(s, 2))});
    out.push_back({1, formatLine("Gamma Correction Enable: %u", bit(s, 3))});
    out.push_back({1, formatLine("Divot Enable: %u", bit(s, 4))});
    out.push_back({1, formatLine("V Bus Clock Enable: %u", bit(s, 5))});
    out.push_back({1, formatLine("Serrate: %u", bit(s, 6))});
    out.push_back({1, formatLine("Test Mode: %u", bit(s, 7))});
    out.push_back({1, formatLine("Anti-Aliasing Mode: %s", named(kVIAntiAliasing, bits(s, 8, 2), "Unknown"))});
    out.push_back({1, formatLine("Reserved: %u", bit(s, 10))});
    out.push_back({1, formatLine("Diagnostics: %u", bit(s, 11))});
    out.push_back({1, formatLine("Pixel Advance: %u", bits(s, 12, 4))});
    out.push_back({1, formatLine("Dither Filter: %u", bit(s, 16))});
    out.push_back({0, formatLine("Origin: %u / 0x%X", vi.origin, vi.origin)});
    out.push_back({0, formatLine("Width: %u", vi.width)});
    out.push_back({0, formatLine("Intr: %u", vi.intr)});
    out.push_back({0, formatLine("V Current Line: %u", vi.vCurrentLine)});
    out.push_back({0, formatLine("V Sync: %u", vi.vSync)});
    burstLines(out, "Burst:", vi.burst);
    // In this register the first value shown is in the low bits, unlike the three below it. For
    // 0x00150C15 the sync is 3093 and the leap 21.
    pairLines(out, "H Sync:", "H Sync", bits(vi.hSync, 0, 12), "Leap", bits(vi.hSync, 16, 5));
    pairLines(out, "Leap:", "Leap A", bits(vi.leap, 16, 12), "Leap B", bits(vi.leap, 0, 12));
    // Start is in the upper half and end in the lower, ten bits each. 0x006C02EC gives 108 and
    // 748.
    pairLines(out, "H Region:", "H Start", bits(vi.hRegion, 16, 10), "H End", bits(vi.hRegion, 0, 10));
    pairLines(out, "V Region:", "V Start", bits(vi.vRegion, 16, 10), "V End", bits(vi.vRegion, 0, 10));
    burstLines(out, "V Burst:", vi.vBurst);
    out.push_back({0, "X Transform:"});
    out.push_back({1, formatLine("X Scale: %f", vi.xScaleFloat())});
    out.push_back({1, formatLine("X Offset: %f", vi.xOffsetFloat())});
    out.push_back({0, "Y Transform:"});
    out.push_back({1, formatLine("Y Scale: %f", vi.yScaleFloat())});
    out.push_back({1, formatLine("Y Offset: %f", vi.yOffsetFloat())});
    return out;
}

// The lines are ordered for reading and not by bit position. For 0x2078 they show alpha coverage
// select, anti-aliasing, Z compare and Z update as 1, with no alpha compare and ZMODE_OPA.
PanelLines otherModeLowLines(uint32_t l) {
    return {
        {0, formatLine("Alpha compare: %s", kAlphaCompare[bits(l, 0, 2)])},
        {0, formatLine("Coverage destination: %s", kCoverageDestination[bits(l, 8, 2)])},
        {0, formatLine("Coverage multiply alpha: %d", int(bit(l, 12)))},
        {0, formatLine("Alpha coverage select: %d", int(bit(l, 13)))},
        {0, formatLine("Color on coverage: %d", int(bit(l, 7)))},
        {0, formatLine("Anti-aliasing enabled: %d", int(bit(l, 3)))},
        {0, bit(l, 2) ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL"},
        {0, formatLine("Z compare: %d", int(bit(l, 4)))},
        {0, formatLine("Z update: %d", int(bit(l, 5)))},
        {0, formatLine("Z mode: %s", kZMode[bits(l, 10, 2)])},
        {0, formatLine("Force blender: %d", int(bit(l, 14)))},
    };
}

// The masks keep two-bit fields within their tables of four, so no bounds test is needed.
// 0x00182000 reads as G_CYC_2CYCLE, G_TF_BILERP and G_TP_PERSP.
PanelLines otherModeHighLines(uint32_t h) {
    return {
        {0, formatLine("Cycle type: %s", kCycleType[bits(h, 20, 2)])},
        {0, formatLine("Texture filtering: %s", kTextureFilter[bits(h, 12, 2)])},
        {0, formatLine("Texture detail: %s", kTextureDetail[bits(h, 17, 2)])},
        {0, formatLine("Texture LUT: %s", kTextureLUT[bits(h, 14, 2)])},
        {0, formatLine("Alpha Dither: %s", kAlphaDither[bits(h, 4, 2)])},
        {0, formatLine("RGB Dither: %s", kRGBDither[bits(h, 6, 2)])},
        {0, formatLine("Combiner key: %s", bit(h, 8) ? "G_CK_KEY" : "G_CK_NONE")},
        {0, formatLine("Texture LOD: %s", bit(h, 16) ? "G_TL_LOD" : "G_TL_TILE")},
        {0, formatLine("Texture perspective: %s", bit(h, 19) ? "G_TP_PERSP" : "G_TP_NONE")},
    };
}

// Describes the blender from both mode words: the cycle type comes from the high one, the input
// selectors and the force bit from the low one. The requirements are worked out by the caller and
// only printed here.
PanelLines blenderLines(uint32_t l, uint32_t h, const EmulationRequirements& requirements) {
    const uint32_t cycleType = bits(h, 20, 2);
    // One-cycle mode uses one blender cycle and two-cycle mode two. Copy and fill use none.
    const int used = cycleType == 0 ? 1 : (cycleType == 1 ? 2 : 0);
    // Without the force bit the last used cycle is not computed: two-cycle mode then has 2 used
    // and 1 computed, one-cycle mode 1 and 0. The max keeps copy and fill at 0 instead of -1.
    const int computed = bit(l, 14) ? used : std::max(used - 1, 0);
    PanelLines out;
    out.push_back({0, formatLine("Blender cycles used: %d", used)});
    out.push_back({0, formatLine("Blender cycles computed: %d", computed)});
    out.push_back({0, formatLine("Blender simple emulation: %d", int(requirements.simpleEmulation))});
    if (!requirements.simpleEmulation)
        out.push_back({0, formatLine("Blender approximation: %d", int(requirements.approximation))});
    for (int cycle = 0; cycle < 2; cycle++) {
        // The selectors of the two cycles are interleaved, with those of cycle 0 two bits above
        // those of cycle 1. P is thus at bit 30 for cycle 0 and at bit 28 for cycle 1. In
        // 0x00552078 both cycles select CC_OR_BLENDER, CC_ALPHA, FRAMEBUFFER_COLOR and
        // FRAMEBUFFER_ALPHA.
        const uint32_t shift = cycle == 0 ? 2 : 0;
        const char* p = kBlenderColor[bits(l, 28 + shift, 2)];
        const char* a = kBlenderA[bits(l, 24 + shift, 2)];
        const char* m = kBlenderColor[bits(l, 20 + shift, 2)];
        const char* b = kBlenderB[bits(l, 16 + shift, 2)];
        out.push_back({0, formatLine("Cycle #%d:", cycle)});
        out.push_back({1, formatLine("P: %s", p)});
        out.push_back({1, formatLine("M: %s", m)});
        out.push_back({1, formatLine("A: %s", a)});
        out.push_back({1, formatLine("B: %s", b)});
        std::string color = formatLine("Color = (%s * %s + %s * %s)", p, a, m, b);
        // Only the last computed cycle shows the division by A + B. With two cycles used, that is
        // cycle 1 if the force bit is set and cycle 0 if not. With none computed, the comparison
        // is against -1 and no cycle matches.
        if (cycle == computed - 1) color += formatLine(" / (%s + %s)", a, b);
        out.push_back({1, color});
        // The details per cycle are listed only when simple emulation is not enough, the same
        // condition as for the approximation line above.
        if (!requirements.simpleEmulation) {
            const BlenderCycleRequirements& c = requirements.cycles[cycle];
            out.push_back({1, formatLine("Passthrough: %d", int(c.passthrough))});
            out.push_back({1, formatLine("Numerator can overflow: %d", int(c.numeratorCanOverflow))});
            out.push_back({1, formatLine("Uses framebuffer color: %d", int(c.usesFramebufferColor))});
        }
    }
    return out;
}

// Lighting, texture generation and fog sit at fixed bits, but the masks for culling and smooth
// shading come from the call itself, so they may differ between calls. The cull flags are printed
// as the masked word, not shifted down; smooth shading is reduced to 0 or 1.
PanelLines geometryModeLines(const DrawCall& call) {
    const uint32_t g = call.geometryMode;
    return {
        {0, formatLine("Lighting: %d", int(bit(g, kLightingBit)))},
        {0, formatLine("Point lighting: %d", int(bit(g, kPointLightingBit)))},
        {0, formatLine("Texture gen: %d", int(bit(g, kTextureGenBit)))},
        {0, formatLine("Texture gen linear: %d", int(bit(g, kTextureGenLinearBit)))},
        {0, formatLine("Fog: %d", int(bit(g, kFogBit)))},
        {0, formatLine("Cull flags: %u", g & call.cullBothMask)},
        {0, formatLine("Shading: %u", bit(g, kShadingBit))},
        {0, formatLine("Shading smooth: %u", (g & call.shadingSmoothMask) != 0 ? 1u : 0u)},
    };
}

// Serves both the tile of a load operation and the tile a call samples. Corner coordinates have
// two fractional bits and are shown raw and divided: 124 reads as 31.00.
PanelLines loadTileLines(const LoadTile& t) {
    return {
        {0, "Address S: " + tileAddressingName(t.cms)},
        {0, "Address T: " + tileAddressingName(t.cmt)},
        {0, formatLine("Mask S %u", unsigned(t.masks))},
        {0, formatLine("Mask T %u", unsigned(t.maskt))},
        {0, formatLine("Shift S %u", unsigned(t.shifts))},
        {0, formatLine("Shift T %u", unsigned(t.shiftt))},
        {0, formatLine("Upper left S %u (%0.2f)", unsigned(t.uls), t.uls / 4.0f)},
        {0, formatLine("Upper left T %u (%0.2f)", unsigned(t.ult), t.ult / 4.0f)},
        {0, formatLine("Lower right S %u (%0.2f)", unsigned(t.lrs), t.lrs / 4.0f)},
        {0, formatLine("Lower right T %u (%0.2f)", unsigned(t.lrt), t.lrt / 4.0f)},
        {0, "Format: " + imageFormatName(t.fmt)},
        {0, "Pixel size: " + pixelSizeName(t.siz)},
        {0, formatLine("Line %u", unsigned(t.line))},
        {0, formatLine("TMEM %u", unsigned(t.tmem))},
        {0, formatLine("Palette %u", unsigned(t.palette))},
    };
}

// Which members of the operation are read depends on its type, so a new type needs its own case
// here. Until it has one, it is listed as "Unknown".
PanelLines framebufferOperationLines(const FramebufferOperation& o) {
    PanelLines out;
    switch (o.type) {
        case FramebufferOperation::Type::ApplyChange:
            out.push_back({0, "WriteChanges"});
            out.push_back({1, formatLine("Address: 0x%08X", o.address)});
            out.push_back({1, formatLine("Tile ID: %llu", static_cast<unsigned long long>(o.id))});
            break;
        case FramebufferOperation::Type::TileCopy:
            out.push_back({0, "CreateTileCopy"});
            out.push_back({1, formatLine("Address (Operation): 0x%08X", o.address)});
            out.push_back({1, formatLine("Tile ID: %llu", static_cast<unsigned long long>(o.id))});
            // The operation and its tile each carry an address, and both are printed so that they
            // can be compared.
            out.push_back({1, formatLine("Address (Tile): 0x%08X", o.tile.address)});
            out.push_back({1, formatLine("Left: %u", o.tile.left)});
            out.push_back({1, formatLine("Top: %u", o.tile.top)});
            out.push_back({1, formatLine("Right: %u", o.tile.right)});
            out.push_back({1, formatLine("Bottom: %u", o.tile.bottom)});
            out.push_back({1, "Pixel Size: " + pixelSizeName(o.tile.siz)});
            out.push_back({1, "Pixel Format: " + imageFormatName(o.tile.fmt)});
            break;
        // The braces give the reference declared below its own scope. Without them the jump to the
        // default label would pass its initialisation, which C++ does not allow.
        case FramebufferOperation::Type::Reinterpret: {
            const TileReinterpretation& r = o.reinterpret;
            out.push_back({0, "ReinterpretTile"});
            out.push_back({1, formatLine("Source Tile ID: %llu", static_cast<unsigned long long>(r.srcId))});
            out.push_back({1, "Source Pixel Size: " + pixelSizeName(r.srcSiz)});
            out.push_back({1, "Source Pixel Format: " + imageFormatName(r.srcFmt)});
            out.push_back({1, formatLine("Destination Tile ID: %llu", static_cast<unsigned long long>(r.dstId))});
            out.push_back({1, "Destination Pixel Size: " + pixelSizeName(r.dstSiz)});
            out.push_back({1, "Destination Pixel Format: " + imageFormatName(r.dstFmt)});
            out.push_back({1, formatLine("UL Scale S: %d", int(r.ulScaleS))});
            out.push_back({1, formatLine("UL Scale T: %d", int(r.ulScaleT))});
            out.push_back({1, formatLine("Texel Shift: %u %u", r.texelShift[0], r.texelShift[1])});
            out.push_back({1, formatLine("Texel Mask: 0x%X 0x%X", r.texelMask[0], r.texelMask[1])});
            out.push_back({1, formatLine("TLUT Hash: 0x%016llx", static_cast<unsigned long long>(r.tlutHash))});
            break;
        }
        default:
            out.push_back({0, "Unknown"});
            break;
    }
    return out;
}

// Lists the colours and remaining registers of a call. The vectors are first copied into plain
// arrays, because vectorText reads adjacent floats through a pointer.
PanelLines callStateLines(const DrawCall& c, uint8_t colorImageSiz) {
    // The fill register is read according to the colour image it would fill. Size 3, G_IM_SIZ_32b,
    // uses the whole word as one colour; for other sizes the cast keeps the low 16 bits, so
    // 0xFFFF0001 is decoded from 0x0001.
    const glm::vec4 f = colorImageSiz == 3 ? ColorConverter::RGBA32::toRGBAF(c.fillColor)
                                           : ColorConverter::RGBA16::toRGBAF(uint16_t(c.fillColor));
    const float prim[4] = {c.primColor.x, c.primColor.y, c.primColor.z, c.primColor.w};
    const float env[4] = {c.envColor.x, c.envColor.y, c.envColor.z, c.envColor.w};
    const float fog[4] = {c.fogColor.x, c.fogColor.y, c.fogColor.z, c.fogColor.w};
    const float blend[4] = {c.blendColor.x, c.blendColor.y, c.blendColor.z, c.blendColor.w};
    const float fillValues[4] = {f.x, f.y, f.z, f.w};
    const float keyCenter[3] = {c.keyCenter.x, c.keyCenter.y, c.keyCenter.z};
    const float keyScale[3] = {c.keyScale.x, c.keyScale.y, c.keyScale.z};
    return {
        {0, vectorText("Prim color:", prim, 4)},
        {0, formatLine("Prim LOD (Frac/Min): %f %f", c.primLOD.x, c.primLOD.y)},
        {0, formatLine("Prim depth (Z/DZ): %f %f", c.primDepth.x, c.primDepth.y)},
        {0, vectorText("Env color:", env, 4)},
        {0, vectorText("Fog color:", fog, 4)},
        {0, vectorText("Fill color:", fillValues, 4)},
        {0, vectorText("Blend color:", blend, 4)},
        {0, formatLine("Convert K: %d %d %d %d %d %d", c.convertK[0], c.convertK[1], c.convertK[2], c.convertK[3],
                       c.convertK[4], c.convertK[5])},
        {0, vectorText("Key center:", keyCenter, 3)},
        {0, vectorText("Key scale:", keyScale, 3)},
        {0, formatLine("Scissor: %d %d %d %d", c.scissorRect.ulx, c.scissorRect.uly, c.scissorRect.lrx,
                       c.scissorRect.lry)},
        {0, formatLine("Scissor Mode: %u", unsigned(c.scissorMode))},
    };
}

}  // namespace PRISMO
