// The display-list walk: one byte read, one table lookup and one call per command, inside the RDRAM window and a
// per-task command budget.
#include "PRISMO/display_lists/interpreter.h"

#include <algorithm>
#include <cstring>

#include "handler_support.h"

namespace PRISMO {

Interpreter::Interpreter(MicrocodeDatabase database) : gbiManager(std::move(database)) {}

void Interpreter::setup(State* hub) {
    state = hub;
    hub->interpreter = this;
}

void Interpreter::forceGBI(GBI* table) {
    currentGBI = table;
    if (table != nullptr) state->rsp->setGBI(*table);
}

void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool resetFromTask) {
    if (!resetFromTask) state->flush();
    textAddress &= 0xFFFFF8;
    dataAddress &= 0xFFFFF8;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        currentGBI = gbiManager.getGBIForUCode(state->rdram, textAddress, dataAddress);
        if (currentGBI != nullptr) state->rsp->setGBI(*currentGBI);
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI == nullptr) return;
    GBIResetHook hook = resetFromTask ? currentGBI->reset : currentGBI->resetFromLoad;
    if (hook != nullptr) hook(state);
}

void Interpreter::processDisplayLists(uint32_t address) {
    state->dlStartAddress = address;
    state->dlCounter++;
    state->returnAddressStack.clear();
    // Without a table there is nothing to dispatch through: the task's commands are skipped.
    if (currentGBI == nullptr) return;
    DLPosition position = address;
    uint64_t budget = budgetPerTask;
    while (position != kEndOfList && budget-- > 0) {
        DisplayList dl;
        if (!readCommand(state, position, &dl)) break;
        walked++;
        state->dlCurrentAddress = uint32_t(position);
        // The table can change under a handler (a microcode load), so it is read per command.
        GBIHandler handler = currentGBI != nullptr ? currentGBI->handlers[dl.command()] : nullptr;
        if (handler != nullptr) handler(state, &position);
        if (position == kEndOfList) break;
        position += 8;
    }
}

void Interpreter::processRDPLists(uint32_t begin, uint32_t end) {
    state->dlStartAddress = begin;
    state->dlCounter++;
    GBI* table = gbiManager.getGBIForRDP();
    DLPosition position = begin;
    uint64_t budget = budgetPerTask;
    while (position < DLPosition(end) && budget-- > 0) {
        DisplayList dl;
        if (!readCommand(state, position, &dl)) break;
        walked++;
        const uint32_t id = dl.p0(24, 6);
        uint32_t words = 1;
        if (id >= 0x08 && id <= 0x0F) words = GBI_RDP::triangleRecords(id);
        if (id == 0x24 || id == 0x25) words = 2;
        // A command cut by the end of the block is dropped here; completing it across calls is not built.
        if (position + 8 * int64_t(words) > DLPosition(end)) break;
        state->dlCurrentAddress = uint32_t(position);
        DLPosition copy = position;
        if (table->handlers[id] != nullptr) table->handlers[id](state, &copy);
        position += 8 * int64_t(words);
    }
}

}  // namespace PRISMO
