#pragma once
// The present thread's interpolation aid: the once-a-second log line and, while a capture runs, the picture of
// every drawn sub-frame copied into a read-back buffer on the GPU and saved after the list has run.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/frame_interp/hifps_capture.h"
#include "renderer/frame_interp/interp_2d.h"
#include "renderer/interface/render_interface.h"

namespace PRISMO {

class HifpsDebug {
public:
    struct Environment {
        bool logEnabled = false;
        // Empty: capture off.
        std::string captureDirectory;
        // PRISMO_HIFPS_LOG and PRISMO_HIFPS_CAPTURE.
        static Environment fromProcess();
    };

    HifpsDebug(const Environment& environment, uint64_t nowNs);

    // Once per screen update; a trigger also asks `interp` (may be null) to dump the captured frames' matches.
    void pollTrigger(Interp2D* interp);
    bool capturing() const { return capture.capturing(); }
    // Records the copy of the picture (subresource 0, format 20 or 11, left in the shader-read layout) into the
    // read-back buffer; false, recording nothing, when no capture runs or the picture cannot be captured.
    bool recordCopy(RenderDevice* device, RenderCommandList* list, RenderTexture* texture, RenderFormat format,
                    uint32_t width, uint32_t height);
    // After the list with the copy has run and been waited for: saves the picture and counts the frame.
    void writeCapture(uint64_t presentId, int subFrame, int subFrameCount);
    // After each present; true when a log line was written.
    bool countPresent(bool interpolated, bool gameFrame, const Interp2D::Stats& stats,
                      const HifpsPresentLog::Rates& rates, uint64_t nowNs);

private:
    HifpsCapture capture;
    HifpsPresentLog log;
    std::unique_ptr<RenderBuffer> readbackBuffer;
    // Buffers replaced while a recorded copy into them had not run yet; freed once the list has run.
    std::vector<std::unique_ptr<RenderBuffer>> retiredBuffers;
    uint64_t readbackSize = 0;
    uint32_t copyWidth = 0, copyHeight = 0, copyRowPitch = 0;
    RenderFormat copyFormat = RenderFormat::UNKNOWN;
    bool copyPending = false;
};

}  // namespace PRISMO
