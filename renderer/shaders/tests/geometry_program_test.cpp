// Vertex processing on the GPU against the CPU reference. Floats compare within a relative tolerance of 1e-4 (fused
// operations differ in the last bits), generated texture coordinates within 1e-3 (Vulkan lets acos err as much as
// atan2 does); indices and untouched entries exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "cpu_reference.h"
#include "program_harness.h"
#include "renderer/shaders/shader_records.h"

namespace prismo_test {
namespace {

using namespace interop;

// Each test here feeds seeded random or hand-built vertex data to one compute program, reads the
// destination buffers back and checks them entry by entry against values worked out on the CPU.
// The order is fixed: build the vectors, wrap them in buffers and views, bind those to the
// program's descriptor set, dispatch with a constant block, read back, compare. Binding passes raw
// pointers, so the tests keep the owning objects in locals until the results are read. Most
// destinations start from a known filler, which lets the same comparison show that entries outside
// the requested range were not written.
constexpr float Tolerance = 1e-4f;
constexpr float AcosTolerance = 1e-3f;

// The tolerance is absolute for expected values up to 1 and relative above: 500 may be off by
// 0.05, while 0.01 may still be off by 0.0001. Values much smaller than the tolerance therefore
// need an exact check of their own. A failed ASSERT_NEAR returns from this helper only, so the
// calling loop goes on to the next component and vertex.
void expectNear(float got, float expected, const char* what, uint32_t v, float tolerance = Tolerance) {
    ASSERT_NEAR(got, expected, tolerance * std::max(1.0f, std::fabs(expected))) << what << " of vertex " << v;
}

// Adds noise within plus or minus scale to the identity, so a scale of 0.3 gives diagonal entries
// between 0.7 and 1.3 and the rest between -0.3 and 0.3. All sixteen entries are filled, the last
// column included, so a program that assumes an affine matrix would give different results.
float4x4 randomMatrix(std::mt19937& random, float scale) {
    std::uniform_real_distribution<float> value(-scale, scale);
    float4x4 m{};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) m.m[r][c] = value(random) + (r == c ? 1.0f : 0.0f);
    }
    return m;
}

RenderBufferStructuredView structured(uint32_t stride) { return RenderBufferStructuredView{stride, 0}; }

class GeometryTest : public ProgramTest {
protected:
    // Owns a typed buffer together with the view made from it. The view is declared after the
    // buffer, so it is destroyed first and never outlives what it refers to.
    struct Formatted {
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<RenderBufferFormattedView> view;
        uint64_t size;
    };
    // Uploads the vector as a buffer of single scalars. The format has to agree with T, as nothing
    // here checks it, and a vertex's components become consecutive elements, so vertex v of a
    // three-component array starts at element 3 * v.
    template <typename T>
    Formatted formatted(const std::vector<T>& values, RenderFormat format) {
        Formatted f;
        // Size in bytes, not elements: 150 positions are 450 values, or 1800 bytes at four bytes
        // each.
        f.size = values.size() * sizeof(T);
        f.buffer = input(values, RenderBufferFlag::FORMATTED);
        f.view = f.buffer->createBufferFormattedView(format);
        return f;
    }
    // Passes null for the structured view because the shader reads this binding through the typed
    // view. The set receives raw pointers, so f has to live until the dispatch has finished.
    void bind(RenderDescriptorSet* set, uint32_t index, const Formatted& f) {
        set->setBuffer(index, f.buffer.get(), f.size, nullptr, f.view.get());
    }
    // Uploads the values, binds them with a stride of sizeof(T) and hands ownership to the caller,
    // who has to hold the result through the dispatch even when it is never read back. The stride
    // comes from the C++ type, so T must have the same layout as the shader's record.
    template <typename T>
    std::unique_ptr<RenderBuffer> bindStructured(RenderDescriptorSet* set, uint32_t index, const std::vector<T>& values,
                                                 bool writable) {
        // A writable buffer is also filled from values, so whatever the shader leaves alone still
        // holds the caller's filler when it is read back.
        auto buffer = writable ? output(values.data(), values.size() * sizeof(T), RenderBufferFlag::STORAGE)
                               : input(values, RenderBufferFlag::STORAGE);
        const RenderBufferStructuredView view = structured(sizeof(T));
        set->setBuffer(index, buffer.get(), values.size() * sizeof(T), &view);
        return buffer;
    }
};

// Builds small shared tables of transforms, viewports, fogs, look-ats and lights, then per-vertex
// data with indices into them. Every index is drawn so that it stays inside its table, so a change
// to a table size has to be matched in the index expressions below. All values come from one
// generator in sequence; adding or moving a draw changes everything drawn after it.
reference::RSPInputs randomInputs(std::mt19937& random, uint32_t count) {
    reference::RSPInputs in;
    std::uniform_int_distribution<int> coordinate(-200, 200), velocity(-20, 20), normal(-127, 127), byte(0, 255);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), texcoord(-2048.0f, 2048.0f);
    // The second view-projection has a zero last column: every clip w is exactly 0.
    in.viewProj = {randomMatrix(random, 0.01f), randomMatrix(random, 0.01f)};
    // The first keeps w within 1.2..2.8, away from the cancellation that would make the division ill-conditioned.
    const float wColumn[4] = {0.001f, 0.001f, 0.001f, 2.0f};
    // Only the last column is overwritten, because with a row vector on the left it alone produces
    // clip w. A point (100, -50, 20, 1) entering the first matrix gets 0.1 - 0.05 + 0.02 + 2 =
    // 2.07, and the same point entering the second gets 0. This has to follow the random fill
    // above, which would otherwise replace the column.
    for (int r = 0; r < 4; r++) {
        in.viewProj[0].m[r][3] = wColumn[r];
        in.viewProj[1].m[r][3] = 0.0f;
    }
    in.world = {randomMatrix(random, 0.3f), randomMatrix(random, 0.3f)};
    in.viewports = {{{160, 120, 511}, {160, 120, 511}}, {{320, 240, 1}, {320, 240, 0}}};
    // There are two entries but three index values per vertex: 0 means no fog, and 1 and 2 pick an
    // entry.
    in.fogs = {{4000.0f, -3000.0f}, {128.0f, 64.0f}};
    in.lookAts = {{{1, 0, 0}, {0, 1, 0}}, {{0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}}};
    for (int l = 0; l < 12; l++) {
        RSPLight light{};
        light.col = {unit(random), unit(random), unit(random)};
        light.colc = light.col;
        // Lights 1, 4, 7 and 10 are point lights, so any three consecutive lights contain exactly
        // one.
        const bool point = l % 3 == 1;
        // A point light gets a position in the same range as the vertices. A directional light
        // gets components between -0.5 and 0.5, which are not scaled to unit length.
        light.posDir = point ? float3{float(coordinate(random)), float(coordinate(random)), float(coordinate(random))}
                             : float3{unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f};
        light.kc = point ? 1 + random() % 8 : 0;
        light.kl = point ? random() % 256 : 0;
        light.kq = point ? random() % 256 : 0;
        in.lights.push_back(light);
    }
    for (uint32_t v = 0; v < count; v++) {
        for (int i = 0; i < 3; i++) {
            in.pos.push_back(coordinate(random));
            in.vel.push_back(velocity(random));
        }
        for (int i = 0; i < 4; i++) {
            in.norm.push_back(normal(random));
            in.col.push_back(byte(random));
        }
        in.tc.push_back(texcoord(random));
        in.tc.push_back(texcoord(random));
        // Vertices 3, 10, 17 and so on use the projection whose clip w is 0, so these cases are
        // spread among ordinary vertices instead of forming a block.
        const uint32_t vp = v % 7 == 3 ? 1 : 0;
        in.viewProjIndices.push_back(vp);
        in.worldIndices.push_back(random() % 2);
        // Vertices with a clip w of 0 always go without fog; the others draw from all three fog
        // choices.
        in.fogIndices.push_back(vp == 1 ? 0 : random() % 3);
        const uint32_t lights = v % 4;  // counts 0-3: none, ambient only, one or two lights and ambient
        in.lightCounts.push_back(lights);
        // The first light is limited so that the whole run fits in the table of 12: with 3 lights
        // the start is 0 to 9, and 9 + 3 = 12 still ends on the last entry.
        in.lightIndices.push_back(lights == 0 ? 0 : random() % (12 - lights + 1));
        // The two low bits are mode flags and the bit above them picks one of the two look-ats: 7
        // is flags 3 with entry 1, and 2 is flags 2 with entry 0.
        in.lookAtIndices.push_back(random() % 4 | ((random() % 2) << 2));
    }
    return in;
}

// Light counts 0-3 with point and directional lights, fog on and off, linear and arc-cosine texture coordinates,
// clip w of exactly 0; threads past the vertex count leave their entries alone.
TEST_F(GeometryTest, ProcessMatchesTheReference) {
    // Vertices 5 to 134 are processed, which leaves entries 0 to 4 and 135 to 149 as guards on
    // both sides. Since 130 is not a multiple of 64, three groups are needed, and the last 62 of
    // their 192 threads must write nothing.
    constexpr uint32_t Count = 150, Start = 5, Processed = 130;
    std::mt19937 random(4101);
    const reference::RSPInputs in = randomInputs(random, Count);
    RSPProcessDescriptorSet set(device.get());
    RenderDescriptorSet* s = set.descriptorSet.get();
    auto pos = formatted(in.pos, RenderFormat::R32_SINT);
    auto vel = formatted(in.vel, RenderFormat::R32_SINT);
    auto tc = formatted(in.tc, RenderFormat::R32_FLOAT);
    auto col = formatted(in.col, RenderFormat::R32_UINT);
    auto norm = formatted(in.norm, RenderFormat::R32_SINT);
    auto vpIndices = formatted(in.viewProjIndices, RenderFormat::R32_UINT);
    auto worldIndices = formatted(in.worldIndices, RenderFormat::R32_UINT);
    auto fogIndices = formatted(in.fogIndices, RenderFormat::R32_UINT);
    auto lightIndices = formatted(in.lightIndices, RenderFormat::R32_UINT);
    auto lightCounts = formatted(in.lightCounts, RenderFormat::R32_UINT);
    auto lookAtIndices = formatted(in.lookAtIndices, RenderFormat::R32_UINT);
    bind(s, set.srcPos, pos);
    bind(s, set.srcVel, vel);
    bind(s, set.srcTc, tc);
    bind(s, set.srcCol, col);
    bind(s, set.srcNorm, norm);
    bind(s, set.srcViewProjIndices, vpIndices);
    bind(s, set.srcWorldIndices, worldIndices);
    bind(s, set.srcFogIndices, fogIndices);
    bind(s, set.srcLightIndices, lightIndices);
    bind(s, set.srcLightCounts, lightCounts);
    bind(s, set.srcLookAtIndices, lookAtIndices);
    auto viewports = bindStructured(s, set.rspViewportVector, in.viewports, false);
    auto fogs = bindStructured(s, set.rspFogVector, in.fogs, false);
    auto lights = bindStructured(s, set.rspLightVector, in.lights, false);
    auto lookAts = bindStructured(s, set.rspLookAtVector, in.lookAts, false);
    auto viewProj = bindStructured(s, set.viewProjTransforms, in.viewProj, false);
    auto world = bindStructured(s, set.worldTransforms, in.world, false);
    // Filler for the destinations, so that an entry the program skipped can be told from one it
    // wrote.
    const std::vector<float4> sentinel4(Count, float4{-7, -7, -7, -7});
    const std::vector<float2> sentinel2(Count, float2{-7, -7});
    auto dstPos = bindStructured(s, set.dstPos, sentinel4, true);
    auto dstTc = bindStructured(s, set.dstTc, sentinel2, true);
    auto dstCol = bindStructured(s, set.dstCol, sentinel4, true);
    const RSPProcessCB cb{Start, Processed, 0.25f, 0.75f};
    dispatch(library->rspProcess, {s}, &cb, groups(Processed, 64));
    const auto gotPos = readBackAs<float4>(dstPos.get(), Count);
    const auto gotTc = readBackAs<float2>(dstTc.get(), Count);
    const auto gotCol = readBackAs<float4>(dstCol.get(), Count);
    for (uint32_t v = 0; v < Count; v++) {
        // Guards are compared exactly, since an untouched float comes back bit for bit. The
        // continue also matters for the reference, which describes processed vertices only.
        if (v < Start || v >= Start + Processed) {
            ASSERT_EQ(gotPos[v].x, -7.0f) << v;
            ASSERT_EQ(gotTc[v].y, -7.0f) << v;
            continue;
        }
        // The reference takes the same constants and the absolute vertex number, so v counts from
        // the start of the buffers and not from Start.
        const reference::RSPVertex expected = reference::rspProcess(in, cb, v);
        expectNear(gotPos[v].x, expected.pos.x, "screen x", v);
        expectNear(gotPos[v].y, expected.pos.y, "screen y", v);
        expectNear(gotPos[v].z, expected.pos.z, "screen z", v);
        expectNear(gotPos[v].w, expected.pos.w, "w", v);
        // The tolerance above is 0.0001 for small values and would accept a w of 0 as well as
        // 0.000001, so the replacement value is checked exactly.
        if (in.viewProjIndices[v] == 1) {
            ASSERT_EQ(gotPos[v].w, 0.000001f) << "w of 0 is replaced, vertex " << v;
        }
        // Only vertices with both low flags set take the arc-cosine path and get the wider
        // tolerance; the others keep the strict one, so the allowance does not hide errors
        // elsewhere.
        const float tcTolerance = (in.lookAtIndices[v] & 3) == 3 ? AcosTolerance : Tolerance;
        expectNear(gotTc[v].x, expected.tc.x, "s", v, tcTolerance);
        expectNear(gotTc[v].y, expected.tc.y, "t", v, tcTolerance);
        expectNear(gotCol[v].x, expected.col.x, "red", v);
        expectNear(gotCol[v].y, expected.col.y, "green", v);
        expectNear(gotCol[v].z, expected.col.z, "blue", v);
        expectNear(gotCol[v].w, expected.col.w, "alpha", v);
    }
}

// World-space data: the zero normal stays (0, 0, 0, 1), other normals go through the inverse transpose.
TEST_F(GeometryTest, WorldMatchesTheReference) {
    constexpr uint32_t Count = 70;
    std::mt19937 random(4102);
    reference::RSPInputs in = randomInputs(random, Count);
    // Zeroes the x, y and z of vertex 9, four values being stored per normal, so the zero-normal
    // branch is certain to be reached whatever the seed yields.
    for (int i = 0; i < 3; i++) in.norm[4 * 9 + i] = 0;
    std::vector<uint32_t> indices(Count);
    for (uint32_t& m : indices) m = random() % 2;
    const std::vector<float4x4> worldMats = in.world;
    // These matrices are unrelated to worldMats, not their real inverse transposes. The program
    // only multiplies by what it is given, and independent values reveal a normal that went
    // through the wrong matrix.
    const std::vector<float4x4> invT = {randomMatrix(random, 0.3f), randomMatrix(random, 0.3f)};
    const std::vector<float4x4> prev = {randomMatrix(random, 0.3f), randomMatrix(random, 0.3f)};
    RSPWorldDescriptorSet set(device.get());
    RenderDescriptorSet* s = set.descriptorSet.get();
    auto pos = formatted(in.pos, RenderFormat::R32_SINT);
    auto vel = formatted(in.vel, RenderFormat::R32_SINT);
    auto norm = formatted(in.norm, RenderFormat::R32_SINT);
    auto idx = formatted(indices, RenderFormat::R32_UINT);
    bind(s, set.srcPos, pos);
    bind(s, set.srcVel, vel);
    bind(s, set.srcNorm, norm);
    bind(s, set.srcIndices, idx);
    auto w = bindStructured(s, set.worldMats, worldMats, false);
    auto it = bindStructured(s, set.invTWorldMats, invT, false);
    auto pw = bindStructured(s, set.prevWorldMats, prev, false);
    const std::vector<float4> zeros(Count, float4{0, 0, 0, 0});
    auto dstPos = bindStructured(s, set.dstPos, zeros, true);
    auto dstNorm = bindStructured(s, set.dstNorm, zeros, true);
    auto dstVel = bindStructured(s, set.dstVel, zeros, true);
    const RSPWorldCB cb{0, Count, 0.5f, 0.9f};
    dispatch(library->rspWorld, {s}, &cb, groups(Count, 64));
    const auto gotPos = readBackAs<float4>(dstPos.get(), Count);
    const auto gotNorm = readBackAs<float4>(dstNorm.get(), Count);
    const auto gotVel = readBackAs<float4>(dstVel.get(), Count);
    for (uint32_t v = 0; v < Count; v++) {
        const float P[3] = {float(in.pos[3 * v]), float(in.pos[3 * v + 1]), float(in.pos[3 * v + 2])};
        const float V[3] = {float(in.vel[3 * v]), float(in.vel[3 * v + 1]), float(in.vel[3 * v + 2])};
        // Steps the position back along the velocity by the part of the frame not yet reached,
        // then transforms it. With position 100, velocity 10 and weight 0.9 the result is 100 - 10
        // * 0.1 = 99; weight 1 gives the position itself and weight 0 gives 90.
        auto at = [&](float weight, const float4x4& m) {
            const float k = 1.0f - weight;
            return reference::rowTimes({P[0] - V[0] * k, P[1] - V[1] * k, P[2] - V[2] * k, 1}, m);
        };
        const float4 p = at(cb.curFrameWeight, worldMats[indices[v]]);
        // The previous point differs from the current one in both weight and matrix, while the
        // index is shared. Velocity is the difference of the two transformed points.
        const float4 q = at(cb.prevFrameWeight, prev[indices[v]]);
        expectNear(gotPos[v].x, p.x, "x", v);
        expectNear(gotPos[v].w, p.w, "w", v);
        expectNear(gotVel[v].y, p.y - q.y, "velocity y", v);
        expectNear(gotVel[v].z, p.z - q.z, "velocity z", v);
        const float N[3] = {float(in.norm[4 * v]), float(in.norm[4 * v + 1]), float(in.norm[4 * v + 2])};
        // A zero vector has no length to divide by, and the formula below would give NaN as the
        // expected value, so this case is checked exactly and skipped.
        if (N[0] == 0 && N[1] == 0 && N[2] == 0) {
            ASSERT_EQ(gotNorm[v].x, 0.0f);
            ASSERT_EQ(gotNorm[v].y, 0.0f);
            ASSERT_EQ(gotNorm[v].z, 0.0f);
            ASSERT_EQ(gotNorm[v].w, 1.0f);
            continue;
        }
        // The fourth component is 0, so the matrix's translation row adds nothing to a direction.
        const float4 n = reference::rowTimes({N[0], N[1], N[2], 0}, invT[indices[v]]);
        // The length covers x, y and z only. The random last column makes n.w nonzero, and
        // including it would shorten the expected normal.
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        expectNear(gotNorm[v].x, n.x / len, "normal x", v);
        expectNear(gotNorm[v].z, n.z / len, "normal z", v);
        ASSERT_EQ(gotNorm[v].w, 1.0f);
    }
}

// A grid of quads where neighbouring corners share positions; colours split the grid so that only same-coloured
// faces are averaged.
TEST_F(GeometryTest, SmoothNormalsAverageMatchingNeighbours) {
    constexpr uint32_t Side = 5;
    std::mt19937 random(4103);
    std::uniform_real_distribution<float> height(-0.4f, 0.4f);
    std::vector<float4> positions;
    std::vector<uint32_t> colors;
    std::vector<uint32_t> faces;
    for (uint32_t qy = 0; qy < Side; qy++) {
        for (uint32_t qx = 0; qx < Side; qx++) {
            const uint32_t base = uint32_t(positions.size());
            // Quads in columns 0 and 1 have one colour, the rest another. At x = 6 corners of both
            // colours lie at identical positions, so distance alone would merge them and only the
            // colour test keeps their normals apart.
            const uint32_t color = qx < 2 ? 0xFF0000FFu : 0x00FF00FFu;
            for (uint32_t c = 0; c < 4; c++) {
                // Bit 0 of c steps in x and bit 1 in z, so corner 3 of quad (1, 0) is at x = 6, z
                // = 3. Different grid points are at least 3 apart, well outside the matching
                // radius of 1, and coinciding corners get the same height because it depends on x
                // and z alone.
                const float x = float(qx + (c & 1)) * 3.0f, z = float(qy + (c >> 1)) * 3.0f;
                positions.push_back({x, std::sin(x) + std::cos(z), z, 1});
                colors.push_back(color);
            }
            // Both triangles wind the same way and have normals with a positive y, so neighbouring
            // faces never cancel to a zero sum.
            for (uint32_t i : {0u, 2u, 1u, 1u, 2u, 3u}) faces.push_back(base + i);
        }
    }
    (void)height;
    // Leaves out the first quad, so vertices 0 to 3 must stay unwritten and its two faces must not
    // contribute to neighbours that touch it. The remaining 144 indices make 48 triangles.
    const uint32_t indexStart = 6, indexCount = uint32_t(faces.size()) - 6;
    RSPSmoothNormalDescriptorSet set(device.get());
    RenderDescriptorSet* s = set.descriptorSet.get();
    auto pos = bindStructured(s, set.srcWorldPos, positions, false);
    auto col = bindStructured(s, set.srcCol, colors, false);
    auto idx = bindStructured(s, set.srcFaceIndices, faces, false);
    const std::vector<float4> zeros(positions.size(), float4{0, 0, 0, 0});
    auto out = bindStructured(s, set.dstWorldNorm, zeros, true);
    const RSPSmoothNormalCB cb{indexStart, indexCount};
    dispatch(library->rspSmoothNormal, {s}, &cb, groups(indexCount / 3, 64));
    const auto got = readBackAs<float4>(out.get(), positions.size());

    auto sub = [](float4 a, float4 b) { return float4{a.x - b.x, a.y - b.y, a.z - b.z, 0}; };
    auto normalize = [](float4 v) {
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return float4{v.x / len, v.y / len, v.z / len, 0};
    };
    for (uint32_t corner = indexStart; corner < indexStart + indexCount; corner++) {
        const uint32_t u = faces[corner];
        float4 sum{0, 0, 0, 0};
        // Sums over the faces of the dispatched range only. Each normal is scaled to unit length
        // first, so a large and a small face weigh the same, and a face counts once for each of
        // its corners that matches.
        for (uint32_t f = indexStart; f < indexStart + indexCount; f += 3) {
            const float4 A = positions[faces[f]], B = positions[faces[f + 1]], C = positions[faces[f + 2]];
            const float4 e1 = sub(B, A), e2 = sub(C, A);
            const float4 n =
                normalize({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0});
            for (uint32_t j = 0; j < 3; j++) {
                const float4 d = sub(positions[faces[f + j]], positions[u]);
                // Compares the squared distance with the squared radius, both 1 here, and includes
                // the boundary. The vertex's own corner is at distance 0, so the sum always holds
                // at least one face.
                if (d.x * d.x + d.y * d.y + d.z * d.z <= 1.0f && colors[faces[f + j]] == colors[u]) {
                    sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z, 0};
                }
            }
        }
        const float4 expected = normalize(sum);
        expectNear(got[u].x, expected.x, "normal x", u);
        expectNear(got[u].y, expected.y, "normal y", u);
        expectNear(got[u].z, expected.z, "normal z", u);
        ASSERT_EQ(got[u].w, 1.0f);
    }
    // Written normals carry w = 1 and the buffer started at 0, so w shows whether an entry was
    // touched.
    for (uint32_t v = 0; v < 4; v++) EXPECT_EQ(got[v].w, 0.0f) << "vertices outside the range stay untouched";
}

// 70 changes (not a multiple of 64): x/y halves and 16.16 depth; vertices past the count untouched.
TEST_F(GeometryTest, ModifyAppliesScreenChanges) {
    constexpr uint32_t Vertices = 100, Changes = 70;
    std::mt19937 random(4104);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < Changes; i++) {
        // The first word of a change holds the vertex number above bit 0, and bit 0 selects depth.
        // Change 3 becomes 7, depth of vertex 3; change 4 becomes 8, x and y of vertex 4.
        words.push_back((i << 1) | (i % 3 == 0 ? 1 : 0));
        words.push_back(uint32_t(random()));
    }
    // Vertex 90 has no change of its own, so if this one were applied its x and y would become
    // 32767 * 0.25 = 8191.75.
    words.push_back(uint32_t(90 << 1));  // one change past the count: must not apply
    words.push_back(0x7FFF7FFF);
    RSPModifyDescriptorSet set(device.get());
    auto src = input(words, RenderBufferFlag::FORMATTED);
    auto view = src->createBufferFormattedView(RenderFormat::R32_UINT);
    set.descriptorSet->setBuffer(set.srcModifyPos, src.get(), words.size() * 4, nullptr, view.get());
    std::vector<float4> screen(Vertices);
    for (uint32_t v = 0; v < Vertices; v++) screen[v] = {float(v), float(-v), 0.5f, 1};
    auto out = output(screen.data(), screen.size() * sizeof(float4), RenderBufferFlag::STORAGE);
    const RenderBufferStructuredView structuredView{16, 0};
    set.descriptorSet->setBuffer(set.screenPos, out.get(), screen.size() * sizeof(float4), &structuredView);
    const RSPModifyCB cb{Changes};
    dispatch(library->rspModify, {set.descriptorSet.get()}, &cb, groups(Changes, 64));
    const auto got = readBackAs<float4>(out.get(), Vertices);
    // Applies the changes to the starting data itself, so components a change does not name, and
    // vertices 70 to 99, keep their initial values as the expectation.
    for (uint32_t i = 0; i < Changes; i++) {
        const uint32_t w1 = words[2 * i + 1];
        if (i % 3 == 0) {
            // The whole word is an unsigned 16.16 number: 0x00018000 is 98304, and divided by
            // 65536 gives 1.5.
            screen[i].z = float(w1) / 65536.0f;
        } else {
            // Each half is a signed count of quarter units, x in the upper half. The int16_t cast
            // restores the sign: 0xFFFE is -2 and gives -0.5.
            screen[i].x = float(int16_t(w1 >> 16)) * 0.25f;
            screen[i].y = float(int16_t(w1 & 0xFFFF)) * 0.25f;
        }
    }
    for (uint32_t v = 0; v < Vertices; v++) {
        ASSERT_EQ(got[v].x, screen[v].x) << v;
        ASSERT_EQ(got[v].y, screen[v].y) << v;
        ASSERT_EQ(got[v].z, screen[v].z) << v;
        ASSERT_EQ(got[v].w, screen[v].w) << v;
    }
}

// The vertex test collapses the range when the background is nearer or equal, copies it otherwise; single sample and
// sample 0 of a four-sample background.
TEST_F(GeometryTest, VertexTestZCollapsesOrCopies) {
    constexpr uint32_t W = 16, H = 16;
    const float background = 0.5f;
    struct Case {
        float z;
        uint32_t samples;
        bool collapses;
    };
    // All three depths and the background are exact in binary, so the equal case really is equal
    // and settles which side of the comparison it falls on.
    const Case cases[] = {{0.25f, 1, false}, {0.5f, 1, true}, {0.75f, 1, true},
                          {0.25f, 4, false}, {0.5f, 4, true}, {0.75f, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z " << c.z << " samples " << c.samples);
        const FilledTexture depth = filledFloatTexture(W, H, background, c.samples);
        RSPVertexTestZDescriptorSet set(device.get());
        FramebufferRendererDescriptorFramebufferSet framebufferSet(device.get());
        framebufferSet.descriptorSet->setTexture(framebufferSet.gBackgroundDepth, depth.texture.get(),
                                                 RenderTextureLayout::SHADER_READ);
        // Only vertex 3 has the depth under test. The others have depth 0, which never collapses,
        // so testing the wrong vertex would fail the collapsing cases.
        const std::vector<float4> screen = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {5.5f, 3.2f, c.z, 1}};
        const std::vector<uint32_t> source = {0, 1, 2, 3, 0, 1, 2, 3, 9, 8, 7, 6};
        const std::vector<uint32_t> destination(14, 0xEEEEEEEE);
        auto screenBuffer = input(screen, RenderBufferFlag::STORAGE);
        auto sourceBuffer = input(source, RenderBufferFlag::STORAGE);
        auto destinationBuffer = output(destination.data(), destination.size() * 4, RenderBufferFlag::STORAGE);
        const RenderBufferStructuredView float4View{16, 0}, uintView{4, 0};
        set.descriptorSet->setBuffer(set.screenPos, screenBuffer.get(), screen.size() * 16, &float4View);
        set.descriptorSet->setBuffer(set.srcFaceIndices, sourceBuffer.get(), source.size() * 4, &uintView);
        set.descriptorSet->setBuffer(set.dstFaceIndices, destinationBuffer.get(), destination.size() * 4, &uintView);
        // Tests vertex 3 and handles 9 indices, read from source entry 2 and written from
        // destination entry 1. The offsets differ so that swapping them shows up in the copied
        // values.
        const RSPVertexTestZCB cb{{2.0f, 2.0f}, 3, 2, 1, 9};
        dispatch(c.samples == 1 ? library->rspVertexTestZ : library->rspVertexTestZMS,
                 {set.descriptorSet.get(), framebufferSet.descriptorSet.get()}, &cb, 1);
        const auto got = readBackAs<uint32_t>(destinationBuffer.get(), destination.size());
        for (uint32_t i = 0; i < got.size(); i++) {
            uint32_t expected = 0xEEEEEEEE;
            // A copy puts source[2] into entry 1 and source[10] into entry 9. A collapse writes
            // the tested vertex's own number everywhere, and triangles with three equal corners
            // cover no pixels. Entries 0 and 10 to 13 must keep the filler.
            if (i >= 1 && i < 10) expected = c.collapses ? 3 : source[2 + i - 1];
            ASSERT_EQ(got[i], expected) << i;
        }
    }
}

}  // namespace
}  // namespace prismo_test
