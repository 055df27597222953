#pragma once
// How the ubershader's eight pipelines (one per combination of depth test, depth write and destination-alpha
// accumulation) are shared among its creation threads: variant 0 always comes first on thread 0.
#include <cstdint>
#include <vector>

namespace PRISMO {

struct RasterUberPipelines {
    static constexpr uint32_t kPipelineCount = 8;

    static uint32_t pipelineStateIndex(bool zCompare, bool zUpdate, bool alphaAccumulate) {
        return (zCompare ? 1u : 0u) + (zUpdate ? 2u : 0u) + (alphaAccumulate ? 4u : 0u);
    }
    // The pipeline-state indices each creation thread builds, in order; min(threadCount, 8) lists (at least one).
    static std::vector<std::vector<uint32_t>> workLists(uint32_t threadCount);
};

}  // namespace PRISMO
