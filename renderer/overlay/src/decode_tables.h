#pragma once
// The debugger window's decoding of registers, modes and records into the lines it shows: each function returns
// the text of one block, so the tables are checked apart from the widgets that show them.
#include <cstdint>
#include <string>
#include <vector>

#include "blender.h"
#include "renderer/display_lists/workload.h"
#include "renderer/frame_pipeline/vi_record.h"

namespace PRISMO {

// One shown line and how many levels it is indented below its block's first level.
struct PanelLine {
    uint32_t depth = 0;
    std::string text;
    bool operator==(const PanelLine&) const = default;
};
using PanelLines = std::vector<PanelLine>;

// printf into a string; lines are short.
std::string formatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Names of small codes; values past a table give the table's "Unknown" form.
const char* projectionTypeName(Projection::Type type);
const char* flushReasonText(FramebufferPair::FlushReason reason);
std::string imageFormatName(uint32_t format);
std::string pixelSizeName(uint32_t size);
std::string tileAddressingName(uint32_t mode);
const char* loadOperationName(LoadOperation::Type type);

PanelLines viLines(const VIRecord& vi);
PanelLines otherModeLowLines(uint32_t otherModeL);
PanelLines otherModeHighLines(uint32_t otherModeH);
PanelLines blenderLines(uint32_t otherModeL, uint32_t otherModeH, const EmulationRequirements& requirements);
PanelLines geometryModeLines(const DrawCall& call);
// The fields a load tile and a call tile share, then what each adds.
PanelLines loadTileLines(const LoadTile& tile);
PanelLines framebufferOperationLines(const FramebufferOperation& operation);
// The colours and constants of a call; the fill colour is read as 32-bit when the pair's colour image is.
PanelLines callStateLines(const DrawCall& call, uint8_t colorImageSiz);

}  // namespace PRISMO
