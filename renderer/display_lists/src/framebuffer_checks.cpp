// Framebuffer pairs against emulated framebuffers: submitting a pair marks the RDRAM its draws overwrite, loads
// that read a drawn image end the pair, and loads from a framebuffer's bytes note where TMEM came from.
#include <algorithm>

#include "renderer/display_lists/rdp.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

// Rounds towards minus infinity where plain division would round towards zero: -1 gives -1, and 5
// gives 1.
int32_t floorPixels(int32_t quarters) { return quarters >= 0 ? quarters / 4 : -((-quarters + 3) / 4); }

// [first, last) of the rows a drawn area covers.
struct RowRange {
    // 64 bits wide so that an image near the top of the address space cannot wrap its end round to
    // a low address.
    uint64_t first, last;
};

// Covers whole rows and ignores the left and right edges. With address 4096, 640 bytes a row, uly
// 8 and bottom 5, the rows 2 to 4 give 5376 up to 7296.
RowRange drawnRows(const RdpRect& bounds, uint32_t address, uint32_t rowBytes) {
    const int64_t top = std::max(floorPixels(bounds.uly), 0);
    const int64_t bottom = std::max(bounds.bottom(), 0);
    const uint64_t first = uint64_t(address) + uint64_t(top) * rowBytes;
    return {first, first + uint64_t(std::max<int64_t>(bottom - top, 0)) * rowBytes};
}

// Both ranges are half open, so a load that ends exactly where the rows begin does not overlap.
bool overlaps(const RowRange& rows, uint32_t start, uint32_t end) { return end > rows.first && start < rows.last; }

}  // namespace

// Records that the first n bytes of the framebuffer now hold GPU output. sizeWritten only grows,
// while RAMBytes shrinks by n and stops at zero.
void State::markWrittenByGPU(Framebuffer& fb, uint32_t rowWidth, uint8_t format, uint64_t timestamp) {
    const uint64_t n = uint64_t(fb.imageRowBytes(rowWidth)) * fb.height;
    fb.sizeWritten = std::max(fb.sizeWritten, n);
    fb.RAMBytes = fb.RAMBytes > n ? fb.RAMBytes - n : 0;
    fb.lastWriteFmt = format;
    fb.lastWriteType = format == Framebuffer::kDepthFormat ? Framebuffer::Type::Depth : Framebuffer::Type::Color;
    fb.lastWriteTimestamp = timestamp;
    // The end is capped at 32 bits because the sum is formed in 64.
    framebufferManager->changeRAM(fb, fb.addressStart, uint32_t(std::min<uint64_t>(fb.addressStart + n, UINT32_MAX)));
}

// Hands the pending work to a pair, behind what it already holds. The lists are emptied so that
// the next pair does not run the same operations again.
void State::flushFramebufferOperations(FramebufferPair& pair) {
    pair.framebufferOperations.insert(pair.framebufferOperations.end(), framebufferOperations.begin(),
                                      framebufferOperations.end());
    pair.startFbDiscards.insert(pair.startFbDiscards.end(), framebufferDiscards.begin(), framebufferDiscards.end());
    framebufferOperations.clear();
    framebufferDiscards.clear();
}

void State::submitFramebufferPair(FramebufferPair::FlushReason reason) {
    Workload& w = workload();
    // The submitted count trails the pair count, so a second call for the same pair does nothing
    // and callers need not check first.
    if (w.fbPairCount <= w.fbPairSubmitted) return;
    const uint32_t index = w.currentFramebufferPairIndex();
    FramebufferPair& pair = w.fbPairs[index];
    pair.flushReason = reason;
    flushFramebufferOperations(pair);
    // A pair that drew no colour is still closed below, but touches no framebuffer.
    if (framebufferManager != nullptr && !pair.drawColorRect.isNull()) {
        FramebufferManager& fm = *framebufferManager;
        const uint32_t width = pair.colorImage.width;
        const uint32_t rows = uint32_t(std::max(pair.drawColorRect.bottom(), 0));
        const auto writtenWidth = [&](const RdpRect& bounds) {
            // From two rows up the full row width counts as written, since the bytes run on from
            // one row to the next. A single row ends at the drawn right edge.
            if (rows >= 2) return width;
            return uint32_t(std::clamp<int32_t>(bounds.right(), 0, int32_t(width)));
        };
        Framebuffer& color = fm.get(pair.colorImage.address, pair.colorImage.siz, width, rows);
        // The change state must be read before it is cleared, as it decides whether this pair has
        // to synchronise.
        pair.colorSyncNeeded = color.anyChanged();
        color.clearChanged();
        color.addDitherPatterns(pair.ditherPatterns);
        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;
        if (pair.depthCompare || pair.depthUpdate) {
            // Zero when no depth was drawn, which keeps the depth buffer from being marked as
            // written further down.
            depthWidth = pair.drawDepthRect.isNull() ? 0 : writtenWidth(pair.drawDepthRect);
            depth = &fm.get(pair.depthImage.address, 2, width, rows);
            pair.depthSyncNeeded = depth->anyChanged();
            depth->clearChanged();
            if (index > 0) {
                // A pair that only fill-rectangled the depth image clears this pair's depth buffer.
                FramebufferPair& previous = w.fbPairs[index - 1];
                if (previous.fillRectOnly && previous.gameCallCount > 0 &&
                    previous.colorImage.address == pair.depthImage.address && previous.colorImage.siz == 2)
                    previous.nextDepthClear |= 1;
            }
        }
        pair.syncRequired = pair.colorSyncNeeded || pair.depthSyncNeeded;
        // One timestamp serves colour and depth, so neither counts as the later write of the pair.
        const uint64_t timestamp = fm.nextWriteTimestamp();
        markWrittenByGPU(color, writtenWidth(pair.drawColorRect), pair.colorImage.fmt, timestamp);
        if (depth != nullptr && pair.depthUpdate && depthWidth != 0)
            markWrittenByGPU(*depth, depthWidth, Framebuffer::kDepthFormat, timestamp);
    }
    pair.displayListAddress = dlStartAddress;
    pair.displayListCounter = dlCounter;
    // Raised even if the images stay the same, because the pair that used them is now closed.
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    w.fbPairSubmitted++;
}

// Does its work once for each time the check is made pending. RAM is stored before it is compared,
// and any uploads join the pending lists that flushFramebufferOperations later gives to a pair.
void State::checkRDRAM() {
    if (!checkRDRAMPending || framebufferManager == nullptr) return;
    FramebufferManager& fm = *framebufferManager;
    fm.storeRAM(rdram, workload().currentFramebufferPairIndex());
    changedFramebuffers.clear();
    fm.checkRAM(rdram, changedFramebuffers, true);
    if (!changedFramebuffers.empty())
        fm.uploadRAM(changedFramebuffers, rdram, true, framebufferOperations, framebufferDiscards);
    // The discards are performed but stay listed, so the pair still receives them.
    fm.performDiscards(framebufferDiscards);
    checkRDRAMPending = false;
}

// Takes the byte range a load is about to read. If the open pair drew into it, the pair is
// submitted first, so the load comes after those draws.
void RDP::checkImageOverlap(uint32_t start, uint32_t end) {
    Workload& w = state->workload();
    if (w.fbPairCount == 0) return;
    const FramebufferPair& pair = w.currentPair();
    if (pair.drawColorRect.isNull()) return;
    // The size code doubles the pixel size at each step from half a byte: 320 pixels at code 2
    // give 640 bytes, at code 0 they give 160.
    const uint32_t colorRowBytes = (uint32_t(pair.colorImage.width) << pair.colorImage.siz) >> 1;
    if (overlaps(drawnRows(pair.drawColorRect, pair.colorImage.address, colorRowBytes), start, end)) {
        colorImageChanged = true;
        // Flushed before submitting, so that calls still being gathered land in the pair that is
        // about to close.
        state->flush();
        state->submitFramebufferPair(FramebufferPair::FlushReason::SamplingFromColorImage);
        return;
    }
    if (!pair.depthUpdate || pair.drawDepthRect.isNull()) return;
    // Depth pixels take two bytes whatever the colour size, and the depth image shares the colour
    // image's width.
    if (overlaps(drawnRows(pair.drawDepthRect, pair.depthImage.address, pair.colorImage.width * 2u), start, end)) {
        // Read before the flag is set: a colour change already pending keeps the colour reason.
        const bool colorPending = colorImageChanged;
        depthImageChanged = true;
        state->flush();
        state->submitFramebufferPair(colorPending ? FramebufferPair::FlushReason::SamplingFromColorImage
                                                  : FramebufferPair::FlushReason::SamplingFromDepthImage);
    }
}

// Notes which framebuffer a load's TMEM words came from, which is what useTileCopy later asks
// about. Where a tile can be cut from the framebuffer, the words are also tied to a GPU copy.
void RDP::checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                                  uint32_t end, uint32_t width, uint32_t height, bool split, bool makeTileCopy) {
    FramebufferManager* fm = state->framebufferManager;
    if (fm == nullptr) return;
    Framebuffer* fb = fm->findMostRecentContaining(start, end);
    if (fb == nullptr || !state->copyWithGPU) return;
    FramebufferTile tile;
    const bool ok = makeTileCopy && fm->makeFramebufferTile(*fb, start, end, width, height, tile, split);
    const uint64_t fbEnd = uint64_t(fb->addressStart) + uint64_t(fb->imageRowBytes(fb->width)) * fb->height;
    const bool overlapsFb = start < fbEnd && fb->addressStart < end;
    // TMEM holds 512 words of 8 bytes, so a longer load cannot mark more than that.
    const uint32_t words = std::min(tmemWords, 512u);
    if (!ok) {
        // The origin is recorded even without a copy, so a tile sampling these words can still be
        // seen to read a framebuffer.
        fm->insertRegionsTMEM(fb->addressStart, tmemStart, words, tmemMask, split, overlapsFb, nullptr);
        return;
    }
    std::vector<uint32_t> positions;
    fm->insertRegionsTMEM(fb->addressStart, tmemStart, words, tmemMask, split, overlapsFb, &positions);
    const uint64_t id = fm->findTileCopyId(tile.right - tile.left, tile.bottom - tile.top);
    // One load may be entered as several regions; each gets the same tile and id and so leads to
    // the same copy.
    for (uint32_t position : positions) fm->setRegionTileCopy(position, tile, id);
    // Queued rather than run here: the copy travels with the pending operations to the next pair
    // that flushes them.
    state->framebufferOperations.push_back(fm->makeTileCopyTMEM(id, tile));
}

}  // namespace PRISMO
