#pragma once
// The door through which every graphics task enters: identifies the task's microcode and walks its display list
// with that family's table. Positions are RDRAM offsets; the walk stops at the window's end, at the end of the
// list, or after a fixed command budget per task.
#include <cstdint>

#include "renderer/display_lists/gbi_manager.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {

// Commands walked per task at most: lists that never end (or loop) stop here.
inline constexpr uint64_t kCommandBudget = uint64_t(1) << 20;

class Interpreter {
public:
    explicit Interpreter(MicrocodeDatabase database = defaultMicrocodeDatabase());

    void setup(State* hub);
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool resetFromTask);
    // Walks one high-level display list starting at an RDRAM offset.
    void processDisplayLists(uint32_t address);
    // Walks raw display-processor commands in [begin, end).
    void processRDPLists(uint32_t begin, uint32_t end);
    // Tests and the fuzzer pick a table directly.
    void forceGBI(GBI* table);

    // The fuzzer walks many inputs with a smaller budget; the bound works the same way.
    void setCommandBudget(uint64_t commands) { budgetPerTask = commands; }

    GBIManager& manager() { return gbiManager; }
    GBI* current() const { return currentGBI; }
    uint64_t commandsWalked() const { return walked; }

private:
    State* state = nullptr;
    GBIManager gbiManager;
    GBI* currentGBI = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;
    uint64_t walked = 0;
    uint64_t budgetPerTask = kCommandBudget;
};

}  // namespace PRISMO
