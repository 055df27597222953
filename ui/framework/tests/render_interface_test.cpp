// The render interface on the software device with the validation layer: pixels read back against values worked
// out by hand, buffer growth, texture handles and uploads, the forced 4-sample path, and engine documents drawn
// on the GPU against the engine's CPU-rasterised goldens.
#include <gtest/gtest.h>

#include <vector>

#include "gpu_frame.h"

namespace vanticui::test {
namespace {

using qrml::Vertex;

// Draws small quads through the render interface inside frame(), then compares pixels of the
// returned picture with expected colours. quad() makes the geometry, draw() hands it to
// render_geometry, and impl() exposes buffer sizes, the texture map and the retired objects. The
// lambda given to frame() runs during the frame, so checks on mid-frame state sit inside it and
// pixel checks come after frame() returns. Several tests run further frames to see what is kept,
// reused or let go between them.
struct Quad {
    std::vector<Vertex> vertices;
    // Two triangles sharing the diagonal from corner 0 to corner 2; this relies on quad() writing
    // the corners in order around the rectangle.
    std::vector<int> indices{0, 1, 2, 0, 2, 3};
};

// The default texture coordinates span the whole texture, so a quad as large as the texture in
// pixels shows one texel per pixel.
Quad quad(float x, float y, float w, float h, qrml::Colour colour, float u0 = 0, float v0 = 0, float u1 = 1,
          float v1 = 1) {
    // Only the vertices are given here; the indices keep their default initialiser.
    return {{{{x, y}, colour, {u0, v0}},
             {{x + w, y}, colour, {u1, v0}},
             {{x + w, y + h}, colour, {u1, v1}},
             {{x, y + h}, colour, {u0, v1}}}};
}

class RenderInterfaceTest : public GpuFrameTest {
protected:
    // Texture 0 is white, so by default the vertex colour comes out unchanged. The quads passed in
    // are mostly temporaries that end with the calling statement, so their data must not be needed
    // after render_geometry returns.
    void draw(const Quad& q, qrml::TextureHandle texture = 0, qrml::Vec2 translation = {}) {
        impl().render_geometry(q.vertices.data(), int(q.vertices.size()), q.indices.data(), int(q.indices.size()),
                               texture, translation);
    }
};

constexpr Rgba kBlack{0, 0, 0, 255};

TEST_F(RenderInterfaceTest, UntexturedTexturedScissoredAndTransformedGeometry) {
    qrml::TextureHandle texture = 0;
    // Four texels drawn one to one, so every pixel samples one texel centre exactly.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The shift sits in the last column, entries 3 and 7: x + 30 and y + 2. The quad drawn at (2,
    // 30) therefore lands at (32, 32), which puts (33, 33) inside it and leaves (3, 31) black.
    const float row_major_shift[16] = {1, 0, 0, 30, 0, 1, 0, 2, 0, 0, 1, 0, 0, 0, 0, 1};
    const Picture picture = frame(64, 48, kBlack, [&] {
        draw(quad(2, 2, 8, 8, {255, 0, 0, 255}));
        draw(quad(0, 0, 8, 8, {0, 0, 255, 128}), 0, {12, 2});
        ASSERT_TRUE(impl().generate_texture(texture, texels, {2, 2}));
        draw(quad(24, 2, 2, 2, {255, 255, 255, 255}), texture);
        impl().enable_scissor(true);
        // The scissor covers x 40 to 43 and y 4 to 7, the quad x 36 to 51 and y 0 to 15. So (41,
        // 5) turns green, while (38, 2) lies in the quad but stays black.
        impl().set_scissor(40, 4, 4, 4);
        draw(quad(36, 0, 16, 16, {0, 255, 0, 255}));
        impl().enable_scissor(false);
        draw(quad(2, 20, 4, 4, {255, 255, 0, 255}));
        impl().set_transform(row_major_shift);
        draw(quad(2, 30, 4, 4, {0, 255, 255, 255}));
        // Null means identity. If the shift stayed active, the next quad would land at (32, 42)
        // and (3, 41) would be black.
        impl().set_transform(nullptr);
        draw(quad(2, 40, 4, 4, {255, 0, 255, 255}));
    });
    struct Case {
        int x, y;
        Rgba want;
        const char* what;
    } cases[] = {
        {5, 5, {255, 0, 0, 255}, "vertex colour, untextured"},
        {15, 5, {0, 0, 128, 255}, "half-transparent blue over black, translated by (12, 2)"},
        {11, 5, kBlack, "left of the translated quad"},
        {24, 2, {255, 0, 0, 255}, "texel (0, 0)"},
        {25, 2, {0, 255, 0, 255}, "texel (1, 0)"},
        {24, 3, {0, 0, 255, 255}, "texel (0, 1)"},
        {25, 3, {255, 255, 255, 255}, "texel (1, 1)"},
        {41, 5, {0, 255, 0, 255}, "inside the scissor"},
        {38, 2, kBlack, "quad outside the scissor"},
        {4, 22, {255, 255, 0, 255}, "scissor disabled again"},
        {33, 33, {0, 255, 255, 255}, "moved by the transform"},
        {3, 31, kBlack, "where the transformed quad would be without it"},
        {3, 41, {255, 0, 255, 255}, "identity restored"},
    };
    for (const Case& c : cases) EXPECT_TRUE(near(picture.at(c.x, c.y), c.want, 1)) << c.what;
}

TEST_F(RenderInterfaceTest, VertexBufferGrowsMidFrameAndKeepsEarlierDraws) {
    // 128 quads of 80 vertex bytes fill the first 10240 bytes; the 129th grows the buffer to 1.5 x 10320.
    const Picture picture = frame(64, 64, kBlack, [&] {
        // Sixteen quads of 4 pixels fill a row. The 129th, i = 128, starts row 8 at (0, 32), so
        // (1, 33) is white and (5, 33) beside it is still black.
        for (int i = 0; i < 129; ++i) draw(quad(float(i % 16) * 4, float(i / 16) * 4, 4, 4, {255, 255, 255, 255}));
        EXPECT_EQ(impl().vertex_buffer.size, 15480u);
        // The old vertex buffer is kept because the first 128 draws of this frame still read from
        // it. The index buffer adds no second entry: 129 x 24 bytes is only 3096.
        EXPECT_EQ(impl().stale_buffers.size(), 1u);
    });
    EXPECT_TRUE(near(picture.at(1, 1), {255, 255, 255, 255}, 0)) << "first quad, from the outgrown buffer";
    EXPECT_TRUE(near(picture.at(1, 33), {255, 255, 255, 255}, 0)) << "129th quad";
    EXPECT_TRUE(near(picture.at(5, 33), kBlack, 0));
    // The outgrown buffer has to be gone once the next frame is under way.
    frame(64, 64, kBlack, [&] { EXPECT_TRUE(impl().stale_buffers.empty()); });
}

TEST_F(RenderInterfaceTest, AFrameThatOutgrewTheBuffersLeavesRoomForItsRepeat) {
    // 300 quads: 24000 vertex bytes and 7200 index bytes, more than one mid-frame growth of either buffer holds.
    auto quads = [&] {
        for (int i = 0; i < 300; ++i) draw(quad(float(i % 16) * 4, float(i / 16) * 4, 4, 4, {255, 255, 255, 255}));
    };
    frame(64, 64, kBlack, quads);
    // Both sizes are the frame's whole need and half again: 24000 x 1.5 and 7200 x 1.5.
    EXPECT_EQ(impl().vertex_buffer.size, 36000u);
    EXPECT_EQ(impl().index_buffer.size, 10800u);
    // Kept to show that the repeat uses the very same buffers; equal sizes alone would not rule
    // out new ones.
    const PRISMO::RenderBuffer* vertices = impl().vertex_buffer.buffer.get();
    const PRISMO::RenderBuffer* indices = impl().index_buffer.buffer.get();
    const Picture picture = frame(64, 64, kBlack, [&] {
        quads();
        EXPECT_TRUE(impl().stale_buffers.empty()) << "nothing outgrown";
    });
    EXPECT_EQ(impl().vertex_buffer.buffer.get(), vertices);
    EXPECT_EQ(impl().index_buffer.buffer.get(), indices);
    EXPECT_TRUE(near(picture.at(1, 1), {255, 255, 255, 255}, 0)) << "first quad";
    // 256 quads fill the 64 by 64 picture. The other 44 start at y = 64, below its edge, but still
    // take up buffer space.
    EXPECT_TRUE(near(picture.at(61, 61), {255, 255, 255, 255}, 0)) << "256th quad";
}

TEST_F(RenderInterfaceTest, TextureHandlesAreNeverReused) {
    const uint8_t pixel[4] = {1, 2, 3, 4};
    qrml::TextureHandle handles[4] = {};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(impl().generate_texture(handles[i], pixel, {1, 1}));
    // Handles 0 and 1 are taken by the built-in white and transparent textures, so generated ones
    // start at 2.
    EXPECT_EQ(handles[0], 2u);
    EXPECT_EQ(handles[1], 3u);
    EXPECT_EQ(handles[2], 4u);
    // The gap left by 3 is not filled: the next texture gets 5, so an old handle cannot come to
    // mean a different texture.
    impl().release_texture(3);
    ASSERT_TRUE(impl().generate_texture(handles[3], pixel, {1, 1}));
    EXPECT_EQ(handles[3], 5u);
    // An empty size counts as success and yields handle 0. Starting from 7 shows that the handle
    // really is written.
    qrml::TextureHandle empty = 7;
    EXPECT_TRUE(impl().generate_texture(empty, pixel, {0, 4}));
    EXPECT_EQ(empty, 0u);
    const Picture picture = frame(64, 8, kBlack, [&] {
        draw(quad(0, 0, 4, 4, {255, 255, 255, 255}), 0);
        draw(quad(8, 0, 4, 4, {255, 255, 255, 255}), 1);
        // Releasing a built-in handle must have no effect, even in the middle of a frame: both
        // stay in the map, and the draw after it still gets white.
        impl().release_texture(0);
        impl().release_texture(1);
        EXPECT_EQ(impl().textures.count(0), 1u);
        EXPECT_EQ(impl().textures.count(1), 1u);
        draw(quad(16, 0, 4, 4, {0, 255, 0, 255}), 0);
    });
    EXPECT_TRUE(near(picture.at(1, 1), {255, 255, 255, 255}, 0)) << "white texture";
    EXPECT_TRUE(near(picture.at(9, 1), kBlack, 0)) << "transparent texture";
    EXPECT_TRUE(near(picture.at(17, 1), {0, 255, 0, 255}, 0)) << "white texture after a release request";
}

TEST_F(RenderInterfaceTest, TextureReleasedAfterItsDrawLivesUntilTheFrameHasRun) {
    const uint8_t pixel[4] = {0, 200, 0, 255};
    qrml::TextureHandle texture = 0;
    ASSERT_TRUE(impl().generate_texture(texture, pixel, {1, 1}));
    const Picture picture = frame(64, 4, kBlack, [&] {
        draw(quad(0, 0, 4, 4, {255, 255, 255, 255}), texture);
        // The handle leaves the map, but the draw before it still has to sample the texture, so
        // the texture itself must outlast the release.
        impl().release_texture(texture);
    });
    EXPECT_TRUE(near(picture.at(1, 1), {0, 200, 0, 255}, 0));
    EXPECT_EQ(impl().textures.count(texture), 0u);
    // An empty frame passes first; the retired list is checked in the one after it.
    frame(64, 4, kBlack, [] {});
    frame(64, 4, kBlack, [&] { EXPECT_TRUE(impl().retired_textures.empty()); });
}

TEST_F(RenderInterfaceTest, RowsArePaddedToTheUploadPitch) {
    // A row of 100 texels is 400 bytes and is padded to 512, while 64 texels are exactly 256 and
    // need no padding. The expected sizes are thus 1536 and 768.
    struct Case {
        int width;
        uint64_t upload_size;  // two rows of the padded pitch, with half again as headroom
    } cases[] = {{100, 512 * 2 * 3 / 2}, {64, 256 * 2 * 3 / 2}};
    for (const Case& c : cases) {
        // A new interface for each case, so that the upload buffer's size comes from this texture
        // alone and not from the wider one before it.
        init_interface(0);
        std::vector<uint8_t> texels(size_t(c.width) * 2 * 4);
        for (size_t i = 0; i < texels.size() / 4; ++i) {
            // Red alone differs for every texel, as i stays below 200, so a row read at the wrong
            // offset shows up. The i * 7 in blue wraps around at 256.
            texels[i * 4] = uint8_t(i);
            texels[i * 4 + 1] = uint8_t(255 - i);
            texels[i * 4 + 2] = uint8_t(i * 7);
            texels[i * 4 + 3] = 255;
        }
        qrml::TextureHandle texture = 0;
        ASSERT_TRUE(impl().generate_texture(texture, texels.data(), {c.width, 2}));
        EXPECT_EQ(impl().upload_buffer_size, c.upload_size);
        const Picture picture = frame(128, 2, kBlack, [&] {
            draw(quad(0, 0, float(c.width), 2, {255, 255, 255, 255}), texture);
        });
        // Mismatches are counted, so a wrong pitch gives one failure per width instead of one for
        // each pixel.
        int wrong = 0;
        for (int i = 0; i < c.width * 2; ++i) {
            const uint8_t* t = &texels[size_t(i) * 4];
            wrong += near(picture.at(i % c.width, i / c.width), {t[0], t[1], t[2], 255}, 0) ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "width " << c.width;
    }
}

TEST_F(RenderInterfaceTest, FourSamplesResolveAndComposite) {
    init_interface(4);
    const Rgba grey{64, 64, 64, 255};
    const Picture first = frame(64, 32, grey, [&] {
        EXPECT_NE(impl().msaa_texture, nullptr);
        draw(quad(4, 4, 8, 8, {255, 0, 0, 255}));
        draw(quad(20, 4, 8, 8, {0, 0, 255, 128}));
    });
    EXPECT_TRUE(near(first.at(8, 8), {255, 0, 0, 255}, 1));
    // Offscreen: (0, 0, a, a) with a = 128/255 after blending over transparent black; the composite blends that
    // again over the grey: blue = a*a + 64/255*(1-a), red and green = 64/255*(1-a).
    EXPECT_TRUE(near(first.at(24, 8), {32, 32, 96, 255}, 2));
    EXPECT_TRUE(near(first.at(40, 8), grey, 0)) << "untouched pixels keep the frame";
    // Only the address is compared later, to see whether the same target is still in use.
    const PRISMO::RenderTexture* offscreen = impl().msaa_texture.get();
    const Picture empty = frame(64, 32, grey, [] {});
    EXPECT_EQ(impl().msaa_texture.get(), offscreen) << "an unchanged size keeps the targets";
    // This pixel was red in the frame before, so it also shows that the kept offscreen target does
    // not carry old geometry over.
    EXPECT_TRUE(near(empty.at(8, 8), grey, 0)) << "a frame without geometry leaves the frame as it was";
    // A different size has to be picked up within the frame that brings it.
    frame(32, 16, grey, [&] { EXPECT_EQ(impl().window_width, 32); });
}

TEST_F(RenderInterfaceTest, ImagesQueuedByName) {
    const Picture three_by_one{3, 1, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}};
    const Picture one_by_one{1, 1, {1, 2, 3, 255}};
    // The same name is queued twice with different sizes. The 3 by 1 result expected below shows
    // that the first bytes win.
    ui.queue_image_from_bytes_file("?first", encode_png(three_by_one));
    ui.queue_image_from_bytes_file("?first", encode_png(one_by_one));
    ui.queue_image_from_bytes_rgba32("?raw", std::vector<char>(16, char(200)), 2, 2);
    // 2 x 2 pixels of 4 bytes need exactly 16, so both 15 and 17 bytes must fail to load.
    ui.queue_image_from_bytes_rgba32("?short", std::vector<char>(15, char(200)), 2, 2);
    ui.queue_image_from_bytes_rgba32("?long", std::vector<char>(17, char(200)), 2, 2);
    ui.queue_image_from_bytes_rgba32("?empty", {}, 0, 4);
    ui.queue_image_from_bytes_file("?text", {'G', 'I', 'F', '8', '9', 'a'});
    // A name that was not queued loads as a 1 by 1 texture, while a name queued with unusable data
    // fails. "?first" is listed twice because loading must not use up its bytes.
    struct Case {
        const char* name;
        bool loads;
        qrml::Vec2i dimensions;
    } cases[] = {
        {"?first", true, {3, 1}}, {"?raw", true, {2, 2}},    {"?never-queued", true, {1, 1}}, {"?short", false, {0, 0}},
        {"?long", false, {0, 0}}, {"?empty", false, {0, 0}}, {"?text", false, {0, 0}},        {"?first", true, {3, 1}},
    };
    for (const Case& c : cases) {
        // The 99 and -1 are markers that show whether load_texture has written its outputs.
        qrml::TextureHandle handle = 99;
        qrml::Vec2i dimensions{-1, -1};
        EXPECT_EQ(impl().load_texture(handle, dimensions, c.name), c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(dimensions, c.dimensions) << c.name;
        } else {
            EXPECT_EQ(handle, 99u) << c.name << ": nothing written on failure";
        }
    }
    qrml::TextureHandle first = 0;
    qrml::Vec2i dimensions;
    ASSERT_TRUE(impl().load_texture(first, dimensions, "?first"));
    // After the release, the second load can only succeed if the queued bytes are still held under
    // the name.
    impl().release_texture(first);
    qrml::TextureHandle again = 0;
    ASSERT_TRUE(impl().load_texture(again, dimensions, "?first"));
    EXPECT_GT(again, first) << "a released name is uploaded again under a new handle";
    // Three by one pixels match the image exactly, so x = 1 shows its second texel, (40, 50, 60).
    const Picture picture = frame(64, 4, kBlack, [&] { draw(quad(0, 0, 3, 1, {255, 255, 255, 255}), again); });
    EXPECT_TRUE(near(picture.at(1, 0), {40, 50, 60, 255}, 0)) << "the first bytes queued under the name";
}

}  // namespace
}  // namespace vanticui::test
