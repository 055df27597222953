#include "PRISMO/raster/raster_shader_uber.h"

#include <algorithm>

namespace PRISMO {

std::vector<std::vector<uint32_t>> RasterUberPipelines::workLists(uint32_t threadCount) {
    const uint32_t lists = std::clamp<uint32_t>(threadCount, 1, kPipelineCount);
    std::vector<std::vector<uint32_t>> result(lists);
    for (uint32_t i = 0, j = 0; i < kPipelineCount; ++i, j = (j + 1) % lists) result[j].push_back(i);
    return result;
}

}  // namespace PRISMO
