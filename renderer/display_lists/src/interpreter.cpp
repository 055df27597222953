// The display-list walk: one byte read, one table lookup and one call per command, inside the RDRAM window and a
// per-task command budget.
#include "renderer/display_lists/interpreter.h"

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
    state->checkRDRAM();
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
        // The routed byte wins over the table, even for a byte the table knows.
        if (state->extendedOpCode != 0 && dl.command() == state->extendedOpCode) handler = GBI_EXTENDED::extendedOp;
        if (handler != nullptr) handler(state, &position);
        if (position == kEndOfList) break;
        position += 8;
    }
}

void Interpreter::processRDPLists(uint32_t begin, uint32_t end) {
    state->dlStartAddress = begin;
    state->dlCounter++;
    if (begin >= end) return;
    GBI* table = gbiManager.getGBIForRDP();
    RDP& rdp = *state->rdp;
    DLPosition position = begin;
    if (rdp.pendingMissing > 0) {
        const uint32_t take = std::min<uint32_t>(end - begin, rdp.pendingMissing);
        const uint8_t* bytes = state->rdram.bytes(begin, take);
        if (bytes == nullptr) return;
        std::memcpy(reinterpret_cast<uint8_t*>(rdp.pendingWords.data()) + rdp.pendingStored, bytes, take);
        position += take;
        if (take < rdp.pendingMissing) {
            rdp.pendingStored += take;
            rdp.pendingMissing -= take;
            return;
        }
        DisplayList records[22];
        for (uint32_t i = 0; i < 22; i++) records[i] = {rdp.pendingWords[i * 2], rdp.pendingWords[i * 2 + 1]};
        rdp.pendingStored = rdp.pendingMissing = 0;
        GBI_RDP::runBufferedCommand(state, records);
    }
    uint64_t budget = budgetPerTask;
    while (position < DLPosition(end) && budget-- > 0) {
        DisplayList dl;
        if (!readCommand(state, position, &dl)) break;
        walked++;
        const uint32_t id = dl.p0(24, 6);
        const uint32_t records = GBI_RDP::rawCommandRecords(id);
        const int64_t length = 8 * int64_t(records);
        if (position + length > DLPosition(end)) {
            // Keep the part that is here; the next list supplies the rest.
            const uint32_t stored = uint32_t(DLPosition(end) - position);
            const uint8_t* bytes = state->rdram.bytes(position, stored);
            if (bytes != nullptr) {
                std::memcpy(rdp.pendingWords.data(), bytes, stored);
                rdp.pendingStored = stored;
                rdp.pendingMissing = uint32_t(length) - stored;
            }
            break;
        }
        state->dlCurrentAddress = uint32_t(position);
        DLPosition copy = position;
        if (table->handlers[id] != nullptr) table->handlers[id](state, &copy);
        position += length;
    }
}

}  // namespace PRISMO
