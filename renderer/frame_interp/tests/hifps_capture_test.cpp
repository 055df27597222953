/*
 * Drives frame capture to disk and the once-per-second present log without a GPU or a real clock.
 * A trigger file in a watched folder sets how many pictures to take. After a poll finds it,
 * pictures passed in as raw memory become numbered PPM files plus a line each in frames.txt until
 * that number is used up. The log tests pass in their own nanosecond times and counters and catch
 * the output through a replaced log sink. Captures therefore need their trigger written before the
 * poll, and the poll before the first picture.
 */
#include "renderer/frame_interp/hifps_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/platform/log.h"
#include "base/platform/testing/text_of.h"

namespace PRISMO {
namespace {

namespace fs = std::filesystem;

// The process id keeps test processes running side by side out of each other's folders. Removing
// the folder first clears what an earlier process with the same id may have left.
fs::path freshDirectory(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string("qvc_capture_") + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(HifpsCapture, TriggerTextAndLogSwitch) {
    struct Case {
        const char* text;
        uint32_t frames;
    };
    // Zero, text that is no number and an empty trigger fall back to 12 frames, and 5000 is cut to
    // 2000.
    for (const Case& c : {Case{"0", 12}, Case{"text", 12}, Case{"", 12}, Case{"5000", 2000}, Case{"3", 3}})
        EXPECT_EQ(captureFramesFromTrigger(c.text), c.frames) << c.text;
    EXPECT_FALSE(hifpsLogEnabled(nullptr));
    EXPECT_FALSE(hifpsLogEnabled(""));
    EXPECT_FALSE(hifpsLogEnabled("0"));
    // A leading zero is enough to keep the log off, whatever follows it.
    EXPECT_FALSE(hifpsLogEnabled("0yes"));
    EXPECT_TRUE(hifpsLogEnabled("1"));
    // 100 texels of 4 bytes are 400, padded to 512; at 8 bytes they are 800, padded to 1024. A
    // pitch of 0 marks a format that cannot be captured.
    EXPECT_EQ(captureRowPitch(100, 20), 512u);
    EXPECT_EQ(captureRowPitch(100, 11), 1024u);
    EXPECT_EQ(captureRowPitch(100, 28), 0u);
}

// Width 100 in format 20: 512 bytes per buffer row, 300 per file row; python3-pil reads the file back.
TEST(HifpsCapture, PicturesAreReadableAndListed) {
    fs::path dir = freshDirectory("list");
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the poll reads it.
    std::ofstream(dir / "trigger") << "3";
    HifpsCapture capture(dir.string());
    std::atomic<int32_t> dumps{0};
    capture.pollTrigger(&dumps);
    ASSERT_TRUE(capture.capturing());
    // Three frames ask for 11 dumps, eight more than the pictures. The trigger file is gone
    // afterwards, so one trigger starts one capture.
    EXPECT_EQ(dumps.load(), 11);
    EXPECT_FALSE(fs::exists(dir / "trigger"));

    const uint32_t width = 100, height = 3, pitch = 512;
    // The 0xEE filler marks the 112 padding bytes of each row; copying them into the file would
    // change its size and shift the later rows.
    std::vector<uint8_t> rgba(pitch * height, 0xEE);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = &rgba[y * pitch + x * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y * 50), p[2] = 7, p[3] = 255;
        }
    // Counted in 16-bit values: 512 * 2 * 3 / 2 = 1536 of them, or three rows of 1024 bytes.
    std::vector<uint16_t> wide(pitch * 2 * height / 2, 0);
    // Only the high byte of each channel is kept: 0xAB, 0xCD and 0xEF are the 171, 205 and 239
    // expected below.
    wide[0] = 0xAB12, wide[1] = 0xCD34, wide[2] = 0xEF56;
    capture.writeCapture(41, 1, 4, width, height, 20, rgba.data());
    capture.writeCapture(41, 2, 4, width, height, 28, rgba.data());  // other format: not captured, not counted
    capture.writeCapture(42, 0, 4, width, height, 11, reinterpret_cast<const uint8_t*>(wide.data()));
    // Two of the three requested pictures are written, so one is still owed.
    EXPECT_TRUE(capture.capturing());
    EXPECT_EQ(fs::file_size(dir / "cap_0000.ppm"), std::string("P6\n100 3\n255\n").size() + 300u * 3);

    std::string check = platform::testing::commandOutput(
        "/usr/bin/python3 -c \"from PIL import Image; a=Image.open('" + (dir / "cap_0000.ppm").string() +
        "'); b=Image.open('" + (dir / "cap_0001.ppm").string() +
        "'); print(a.format, a.size, a.getpixel((99, 2)), b.getpixel((0, 0)))\"");
    EXPECT_EQ(check, "PPM (100, 3) (99, 100, 7) (171, 205, 239)\n");
    EXPECT_EQ(platform::testing::fileText(dir / "frames.txt"),
              "cap_0000.ppm present=41 sub=1/4\ncap_0001.ppm present=42 sub=0/4\n");
    fs::remove_all(dir);
}

// A full disk fails only at the close; the frame is still used up.
TEST(HifpsCapture, FailedWritesAreReportedAndStillCount) {
    std::vector<uint8_t> rgba(512, 1);
    EXPECT_FALSE(writeCapturePpm("/dev/full", 100, 1, 512, 20, rgba.data()));
    EXPECT_FALSE(writeCapturePpm("/nonexistent/dir/x.ppm", 100, 1, 512, 20, rgba.data()));
    fs::path dir = freshDirectory("fail");
    std::ofstream(dir / "trigger") << "1";
    HifpsCapture capture((dir / "missing").string());
    capture.pollTrigger(nullptr);
    EXPECT_FALSE(capture.capturing());  // no trigger in that folder
    HifpsCapture real(dir.string());
    real.pollTrigger(nullptr);
    ASSERT_TRUE(real.capturing());
    // The folder disappears after the trigger was accepted, so the write has to fail. The single
    // frame is spent all the same, which ends the capture instead of retrying at each present.
    fs::remove_all(dir);
    real.writeCapture(1, 0, 1, 100, 1, 20, rgba.data());
    EXPECT_FALSE(real.capturing());
    EXPECT_EQ(real.nextIndex(), 1u);
}

std::string lastLine;
// Copies the text, because a string_view does not own the characters it points to.
void keepLine(std::string_view line) { lastLine = line; }

// The clock is injected: nothing before a second has passed, then rates over the elapsed time and counter deltas.
TEST(HifpsPresentLog, OneLinePerSecondWithDeltas) {
    platform::log::Sink previous = platform::log::set_sink(keepLine);
    HifpsPresentLog log(true, 1'000'000'000);
    Interp2D::Stats stats;
    stats.calls = 10;
    HifpsPresentLog::Rates rates{120, 60, 30, true};
    // 239 presents, 60 of them game frames (i = 0, 4, ... 236) and 179 interpolated, all 0.9 s
    // after the start, so no line is due.
    for (int i = 0; i < 239; i++) EXPECT_FALSE(log.countPresent(i % 4 != 0, i % 4 == 0, stats, rates, 1'900'000'000));
    stats.calls = 25;
    stats.moving = 4;
    // The 240th present comes 2 s after the start: 240 / 2 = 120 presents, 180 / 2 = 90
    // interpolated and 60 / 2 = 30 game frames per second. The line shows calls=25 rather than 15,
    // so the counters are measured from zero and not from the 10 seen in between.
    EXPECT_TRUE(log.countPresent(true, false, stats, rates, 3'000'000'000));
    EXPECT_EQ(lastLine,
              "[renderer] [hifps] 120.0 presents/s (90.0 interpolated, 30.0 game frames/s) target=120 display=60 vi=30 "
              "vsync=1 | 2D calls=25 matched=0 moving=4 grid=0 teleport=0 tag=0 tagged=0\n");
    stats.calls = 30;
    // Exactly one second after the last line is enough, and the delta is now 30 - 25 = 5.
    EXPECT_TRUE(log.countPresent(false, true, stats, rates, 4'000'000'000));
    EXPECT_NE(lastLine.find("2D calls=5 "), std::string::npos);
    HifpsPresentLog off(false, 0);
    EXPECT_FALSE(off.countPresent(true, true, stats, rates, 9'000'000'000));
    // The checks above are EXPECTs, which do not leave the test, so the earlier sink is put back
    // even when one fails.
    platform::log::set_sink(previous);
}

}  // namespace
}  // namespace PRISMO
