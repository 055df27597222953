// Captured pictures read back from render targets on the software driver; the validation layer must stay silent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/platform/testing/text_of.h"
#include "frame_gpu_fixture.h"
#include "renderer/frame_interp/hifps_debug.h"

namespace prismo_test {
namespace {

namespace fs = std::filesystem;

// 8-bit channels of a test picture; the 16-bit picture carries them in its high bytes over a distinct low byte.
uint8_t channel(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(c == 0 ? x * 2 : c == 1 ? y * 25 + 3 : x ^ y); }

// Rows are packed without padding and alpha is 255. The PPM has no alpha, so that channel is not
// compared.
std::vector<uint8_t> picture8(uint32_t w, uint32_t h) {
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (uint32_t c = 0; c < 4; c++) texels[(y * w + x) * 4 + c] = c == 3 ? 255 : channel(x, y, c);
    return texels;
}

// The low byte is 0xA5, 0xA4 or 0xA7 for the three colours. A reader that took the low byte
// instead of the high one would give nearly flat colours and miss the expected picture.
std::vector<uint16_t> picture16(uint32_t w, uint32_t h) {
    std::vector<uint16_t> texels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (uint32_t c = 0; c < 4; c++)
                texels[(y * w + x) * 4 + c] = c == 3 ? 0xFFFF : uint16_t(channel(x, y, c) << 8 | (0xA5 ^ c));
    return texels;
}

// The PPM a picture of the test pattern gives.
std::string expectedPpm(uint32_t w, uint32_t h) {
    // The pixels follow the header directly, three bytes each and without row padding, so whole
    // files can be compared as strings.
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (uint32_t c = 0; c < 3; c++) ppm.push_back(char(channel(x, y, c)));
    return ppm;
}

// Gives each test an empty capture folder on top of the render target fixture. The folder is named
// after the process id and removed again at the end.
class HifpsReadbackTest : public RenderTargetTest {
protected:
    void SetUp() override {
        RenderTargetTest::SetUp();
        dir = fs::temp_directory_path() / ("qvc_readback_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The folder goes first and the base fixture last, the reverse of the order in SetUp.
        fs::remove_all(dir);
        RenderTargetTest::TearDown();
    }
    fs::path dir;
};

// Follows one capture of two pictures from trigger to files: refused before the poll, recorded,
// written, and refused again once both are used up.
TEST_F(HifpsReadbackTest, TargetsAreCopiedAndSavedAsPpm) {
    // Width 100 in 8 bits: 512-byte rows in the buffer. Width 70 in 16 bits: 768-byte rows, a larger buffer.
    const uint32_t W8 = 100, H8 = 6, W16 = 70, H16 = 9;
    RenderMultisampling single;
    auto target8 = makeTarget(FramebufferType::Color, W8, H8);
    // Built directly instead of through makeTarget, because this target has to come out with
    // 16-bit channels.
    auto target16 = std::make_unique<RenderTarget>(0x2000, FramebufferType::Color, single, true);
    target16->resize(worker.get(), W16, H16);
    auto depth = makeTarget(FramebufferType::Depth, 8, 8);
    // The upload and the copy below name this format themselves, so a target of another format
    // would make the rest of the test meaningless; hence an ASSERT.
    ASSERT_EQ(target16->format, RenderFormat::R16G16B16A16_UNORM);
    const std::vector<uint8_t> texels8 = picture8(W8, H8);
    const std::vector<uint16_t> texels16 = picture16(W16, H16);
    // The last argument is the size of a texel: four channels of one byte here, four of two bytes
    // in the next upload.
    upload(target8->texture.get(), W8, H8, RGBA8, texels8.data(), 4);
    upload(target16->texture.get(), W16, H16, RenderFormat::R16G16B16A16_UNORM, texels16.data(), 8);

    std::ofstream(dir / "trigger") << "2";
    PRISMO::Interp2D interp;
    PRISMO::HifpsDebug debug({false, dir.string()}, 0);
    RenderCommandList* list = worker->commandList.get();
    record([&](RenderWorker*) {
        // The trigger file already exists, but nothing has polled for it, so a copy is still
        // refused.
        EXPECT_FALSE(debug.recordCopy(device.get(), list, target8->texture.get(), RGBA8, W8, H8));  // no capture yet
    });
    debug.pollTrigger(&interp);
    ASSERT_TRUE(debug.capturing());
    // Two requested pictures plus eight, the same surplus as for a trigger of three.
    EXPECT_EQ(interp.captureDumpRequests.load(), 10);

    record([&](RenderWorker*) {
        EXPECT_TRUE(debug.recordCopy(device.get(), list, target8->texture.get(), RGBA8, W8, H8));
    });
    // Called after record and not inside its callback: a copy command only takes effect when its
    // list executes, so there are no pixels to read before that. The numbers passed here end up in
    // frames.txt as present=41 sub=1/4.
    debug.writeCapture(41, 1, 4);
    EXPECT_EQ(platform::testing::fileText(dir / "cap_0000.ppm"), expectedPpm(W8, H8));

    // Two copies in one list: the second outgrows the buffer the first still writes into; the latest is saved.
    // A depth picture is not captured and uses up no frame.
    record([&](RenderWorker*) {
        EXPECT_TRUE(debug.recordCopy(device.get(), list, target8->texture.get(), RGBA8, W8, H8));
        // The first copy needs 6 rows of 512 bytes, 3072 in all, and this one 9 rows of 768, 6912
        // in all. The smaller buffer must outlive its replacement until the list has executed.
        EXPECT_TRUE(
            debug.recordCopy(device.get(), list, target16->texture.get(), RenderFormat::R16G16B16A16_UNORM, W16, H16));
        EXPECT_FALSE(debug.recordCopy(device.get(), list, depth->texture.get(), RenderFormat::D32_FLOAT, 8, 8));
    });
    // Two copies were recorded but one picture is written, so this uses up the second and last
    // frame.
    debug.writeCapture(42, 2, 4);
    EXPECT_EQ(platform::testing::fileText(dir / "cap_0001.ppm"), expectedPpm(W16, H16));
    EXPECT_FALSE(debug.capturing());
    debug.writeCapture(43, 3, 4);  // nothing pending: no file
    EXPECT_FALSE(fs::exists(dir / "cap_0002.ppm"));
    // With both frames used up, a copy is refused again, as it was before the poll.
    record([&](RenderWorker*) {
        EXPECT_FALSE(debug.recordCopy(device.get(), list, target8->texture.get(), RGBA8, W8, H8));
    });

    EXPECT_EQ(platform::testing::fileText(dir / "frames.txt"),
              "cap_0000.ppm present=41 sub=1/4\ncap_0001.ppm present=42 sub=2/4\n");
    // An independent decoder confirms that the files are valid PPMs. It reads the last pixel of
    // each picture, where a wrong row pitch would show.
    const std::string check = platform::testing::commandOutput(
        "/usr/bin/python3 -c \"from PIL import Image; a=Image.open('" + (dir / "cap_0000.ppm").string() +
        "'); b=Image.open('" + (dir / "cap_0001.ppm").string() +
        "'); print(a.format, a.size, a.getpixel((99, 5)), b.size, b.getpixel((69, 8)))\"");
    // (99, 5): 198, 128, 102; (69, 8): 138, 203, 77.
    EXPECT_EQ(check, "PPM (100, 6) (198, 128, 102) (70, 9) (138, 203, 77)\n");
}

TEST(HifpsDebugEnvironment, LogAndCaptureFolderFromTheProcess) {
    // The log goes by the first character: "01" is off and "yes" is on, while unset and empty are
    // off. An unset capture variable gives an empty folder name.
    const struct {
        const char *log, *capture;
        bool logEnabled;
        const char* directory;
    } cases[] = {{nullptr, nullptr, false, ""}, {"1", "/tmp/cap", true, "/tmp/cap"},
                 {"0", "", false, ""},          {"01", nullptr, false, ""},
                 {"", nullptr, false, ""},      {"yes", nullptr, true, ""}};
    for (const auto& c : cases) {
        // A null entry stands for a variable that is not set. It has to go to unsetenv, because
        // setenv needs a real string.
        c.log ? setenv("PRISMO_HIFPS_LOG", c.log, 1) : unsetenv("PRISMO_HIFPS_LOG");
        c.capture ? setenv("PRISMO_HIFPS_CAPTURE", c.capture, 1) : unsetenv("PRISMO_HIFPS_CAPTURE");
        const PRISMO::HifpsDebug::Environment env = PRISMO::HifpsDebug::Environment::fromProcess();
        // Streaming a null char pointer is undefined, so the unset case gets a text of its own.
        EXPECT_EQ(env.logEnabled, c.logEnabled) << (c.log ? c.log : "(unset)");
        EXPECT_EQ(env.captureDirectory, c.directory);
    }
    // The environment belongs to the whole process, so values left here would reach tests that run
    // later.
    unsetenv("PRISMO_HIFPS_LOG");
    unsetenv("PRISMO_HIFPS_CAPTURE");
}

}  // namespace
}  // namespace prismo_test
