/*
 * Writes presented frames to PPM images on request and logs presentation rates about once a
 * second. A capture starts when pollTrigger() finds a file named "trigger" in the capture
 * directory; its text sets the number of frames, and writeCapture() then counts them down while
 * adding a line per image to frames.txt. The present log keeps its own counters and compares
 * running 2D totals with those at its last line.
 */
#include "renderer/frame_interp/hifps_capture.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "base/platform/log.h"

namespace PRISMO {

// Text that does not start with a number, or gives 0, yields 12 frames; "30" yields 30 and "5000"
// is cut to 2000.
uint32_t captureFramesFromTrigger(const std::string& text) {
    unsigned frames = 0;
    if (std::sscanf(text.c_str(), "%u", &frames) != 1 || frames == 0) return 12;
    return frames > 2000 ? 2000 : frames;
}

// Only the first character counts, so "0" and "01" both leave the log off.
bool hifpsLogEnabled(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

// A result of 0 marks a format that cannot be captured, and callers stop on it. Otherwise the row
// is rounded up to a multiple of 256: 100 pixels of format 20 take 400 bytes, giving a pitch of
// 512.
uint32_t captureRowPitch(uint32_t width, uint32_t format) {
    uint32_t pixel = format == 20 ? 4 : format == 11 ? 8 : 0;
    return (uint64_t(width) * pixel + 255) / 256 * 256;
}

bool writeCapturePpm(const std::string& path, uint32_t width, uint32_t height, uint32_t rowPitch, uint32_t format,
                     const uint8_t* pixels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "P6\n%u %u\n255\n", width, height) > 0;
    // The high byte of each 16-bit little-endian channel, or the 8-bit channel itself.
    const int wide = format == 11 ? 1 : 0, pixel = wide ? 8 : 4;
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; ok && y < height; y++) {
        const uint8_t* src = pixels + size_t(y) * rowPitch;
        // Keeps three channels and drops the fourth. Pixel 2 is read from bytes 8, 9 and 10 in the
        // 4-byte layout, and from bytes 17, 19 and 21 in the 8-byte one.
        for (uint32_t x = 0; x < width; x++)
            for (int c = 0; c < 3; c++) row[x * 3 + c] = src[x * pixel + c * (1 + wide) + wide];
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // Closing comes first so that the file is closed after a failed write too; it also flushes, so
    // its own failure counts as a failed write.
    return (std::fclose(f) == 0) && ok;
}

bool HifpsPresentLog::countPresent(bool interpolated, bool gameFrame, const Interp2D::Stats& s, const Rates& rates,
                                   uint64_t nowNs) {
    presentCount++;
    interpolatedCount += interpolated;
    gameFrameCount += gameFrame;
    if (!enabled) return false;
    // The rates divide by the real time passed: 90 presents in 1.5 seconds print as 60.0. The 2D
    // figures are plain increases since the last line.
    double seconds = double(nowNs - lastLogTime) / 1e9;
    if (seconds < 1.0) return false;
    const Interp2D::Stats& l = lastStats;
    platform::log::print(platform::log::Area::Renderer,
                         "[hifps] %.1f presents/s (%.1f interpolated, %.1f game frames/s) target=%u display=%u vi=%u "
                         "vsync=%d | 2D calls=%" PRIu64 " matched=%" PRIu64 " moving=%" PRIu64 " grid=%" PRIu64
                         " teleport=%" PRIu64 " tag=%" PRIu64 " tagged=%" PRIu64,
                         presentCount / seconds, interpolatedCount / seconds, gameFrameCount / seconds, rates.target,
                         rates.display, rates.vi, int(rates.vsync), s.calls - l.calls, s.matched - l.matched,
                         s.moving - l.moving, s.grid - l.grid, s.teleport - l.teleport, s.tag - l.tag,
                         s.tagged - l.tagged);
    lastStats = s;
    presentCount = interpolatedCount = gameFrameCount = 0;
    lastLogTime = nowNs;
    return true;
}

HifpsCapture::~HifpsCapture() {
    if (framesFile) std::fclose(framesFile);
}

void HifpsCapture::pollTrigger(std::atomic<int32_t>* dumpRequests) {
    if (directory.empty() || capturing()) return;
    // Looks for the file on the first call and then on every 30th, which keeps file access rare.
    if (pollCounter++ % 30 != 0) return;
    std::string trigger = directory + "/trigger";
    std::FILE* f = std::fopen(trigger.c_str(), "rb");
    if (!f) return;
    char text[32] = {};
    size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    // Removing the file makes one trigger start one capture.
    std::remove(trigger.c_str());
    uint32_t frames = captureFramesFromTrigger(std::string(text, n));
    framesLeft = int32_t(frames);
    if (framesFile) std::fclose(framesFile);
    framesFile = std::fopen((directory + "/frames.txt").c_str(), "ab");
    failureReported = false;
    platform::log::print(platform::log::Area::Renderer, "[hifps] capturing %u frames to %s", frames, directory.c_str());
    // Asks for 8 more dumps than frames, so 12 frames give 20 requests; Interp2D takes one per
    // match.
    if (dumpRequests) dumpRequests->store(int32_t(frames) + 8);
}

// Reports once per capture, since pollTrigger() resets the flag.
void HifpsCapture::reportFailure(const std::string& path) {
    if (failureReported) return;
    failureReported = true;
    platform::log::print(platform::log::Area::Warn, "[hifps] could not write %s", path.c_str());
}

void HifpsCapture::writeCapture(uint64_t presentId, int subFrame, int subFrameCount, uint32_t width, uint32_t height,
                                uint32_t format, const uint8_t* pixels) {
    uint32_t pitch = captureRowPitch(width, format);
    if (!capturing() || pitch == 0 || width == 0 || height == 0 || !pixels) return;
    char name[32];
    std::snprintf(name, sizeof(name), "cap_%04u.ppm", captureIndex);
    std::string path = directory + "/" + name;
    if (!writeCapturePpm(path, width, height, pitch, format, pixels)) reportFailure(path);
    if (framesFile) {
        bool ok = std::fprintf(framesFile, "%s present=%" PRIu64 " sub=%d/%d\n", name, presentId, subFrame,
                               subFrameCount) > 0;
        if (!ok || std::fflush(framesFile) != 0) reportFailure(directory + "/frames.txt");
    }
    // A failed write still uses up a frame, so the capture ends even when nothing can be written.
    // The index carries on across captures, which keeps image names distinct for the life of this
    // object.
    framesLeft--;
    captureIndex++;
}

}  // namespace PRISMO
