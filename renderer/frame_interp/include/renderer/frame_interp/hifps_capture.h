#pragma once
// Developer aid for interpolation: on a trigger file in the capture folder, saves the next presented pictures as
// PPM files listed in "frames.txt" and asks 2D matching to dump its decisions for the same frames.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "renderer/frame_interp/interp_2d.h"

namespace PRISMO {

// Pictures to capture for a trigger file's text: its number limited to 2000, or 12 without a usable number.
uint32_t captureFramesFromTrigger(const std::string& text);
// PRISMO_HIFPS_LOG: on when set, not empty and not starting with '0'.
bool hifpsLogEnabled(const char* value);
// Bytes per row in the read-back buffer (multiple of 256) for format 20 (8-bit RGBA) or 11 (16-bit RGBA); 0 for
// any other format, which is not captured.
uint32_t captureRowPitch(uint32_t width, uint32_t format);
// A binary PPM of the RGB high bytes; false when the file does not open or a write or the close fails.
bool writeCapturePpm(const std::string& path, uint32_t width, uint32_t height, uint32_t rowPitch, uint32_t format,
                     const uint8_t* pixels);

// Once a second, presents per second (all, interpolated, game frames) and the 2D matching counters since the
// last line. Time comes from the caller (steady clock, nanoseconds).
class HifpsPresentLog {
public:
    struct Rates {
        uint32_t target = 0, display = 0, vi = 0;
        bool vsync = false;
    };
    HifpsPresentLog(bool enabled, uint64_t nowNs) : enabled(enabled), lastLogTime(nowNs) {}
    // True when a line was written.
    bool countPresent(bool interpolated, bool gameFrame, const Interp2D::Stats& stats, const Rates& rates,
                      uint64_t nowNs);

private:
    bool enabled;
    uint64_t lastLogTime;
    uint64_t presentCount = 0, interpolatedCount = 0, gameFrameCount = 0;
    Interp2D::Stats lastStats;
};

class HifpsCapture {
public:
    explicit HifpsCapture(std::string directory) : directory(std::move(directory)) {}
    ~HifpsCapture();
    HifpsCapture(const HifpsCapture&) = delete;
    HifpsCapture& operator=(const HifpsCapture&) = delete;

    // Once per screen update; looks for the trigger every 30th call. dumpRequests may be null.
    void pollTrigger(std::atomic<int32_t>* dumpRequests);
    bool capturing() const { return framesLeft != 0; }
    // Saves one presented picture read back with captureRowPitch; the frame counts whether or not it was written.
    void writeCapture(uint64_t presentId, int subFrame, int subFrameCount, uint32_t width, uint32_t height,
                      uint32_t format, const uint8_t* pixels);
    uint32_t nextIndex() const { return captureIndex; }

private:
    std::string directory;
    int32_t framesLeft = 0;
    uint32_t captureIndex = 0;
    uint32_t pollCounter = 0;
    std::FILE* framesFile = nullptr;
    bool failureReported = false;

    void reportFailure(const std::string& path);
};

}  // namespace PRISMO
