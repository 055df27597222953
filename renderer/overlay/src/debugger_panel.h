#pragma once
// One frame of the debugger panel: the references it works on and its sections, split over the debugger's source
// files by the part of the frame they show.
#include <imgui.h>

#include "decode_tables.h"
#include "renderer/overlay/debugger_inspector.h"

namespace PRISMO {

struct DebuggerInspector::Panel {
    DebuggerInspector& debugger;
    const VIRecord& vi;
    Workload& workload;
    DebuggerServices& services;
    DrawCallKey& presetKey;
    bool& presetRequested;
    // A replacement modal to open at the panel's top level, where the modals are drawn.
    const char* modalRequest = nullptr;

    void note(std::string_view label) const {
        if (debugger.itemObserver) debugger.itemObserver(label);
    }
    // Text of a line, reported to the observer as its label.
    void text(const std::string& line) const;
    void lines(const PanelLines& shown) const;
    bool button(const char* label) const;
    bool checkbox(const char* label, bool& value) const;
    bool header(const std::string& label) const;
    bool treeNode(const std::string& label) const;
    // A tree node whose shown label changes with values it shows keeps its state under a fixed id.
    bool treeNode(const char* id, const std::string& label) const;

    void controls();
    void frameStats();
    void freeCamera();
    void viRegisters();
    void warnings();
    void spriteCommands();
    void rspRecords();
    void framebufferPairs();
    void pair(uint32_t pairIndex);
    void projection(uint32_t pairIndex, uint32_t projectionIndex, bool pairHovered);
    void call(uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex, bool parentHovered);
    void callGeometry(const Projection& projection, const GameCall& call);
    void callTextures(const DrawCall& call);
    void callModes(const DrawCall& call, uint8_t colorImageSiz);

    // Texture panel of one hash, the replacement modals and the dumps.
    void texturePanel(uint64_t hash, ReplacementShift shift);
    void replace(uint64_t hash, ReplacementShift shift);
    void replacementModals();
    void dumpTMEM(uint64_t hash);
    void dumpShader(const GameCall& call, bool pixel);

    void highlightPair(uint32_t pairIndex);
    void highlightProjection(uint32_t pairIndex, uint32_t projectionIndex);
};

}  // namespace PRISMO
