#pragma once
// Shared by the command handlers: reading the command at a walk position through the checked window.
#include "renderer/display_lists/display_list.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {

// False when the command's 8 bytes leave the window.
inline bool readCommand(const State* state, DLPosition position, DisplayList* out) {
    if (!state->rdram.contains(position, 8)) return false;
    out->w0 = state->rdram.word(position);
    out->w1 = state->rdram.word(position + 4);
    return true;
}

inline DisplayList currentCommand(const State* state, const DLPosition* position) {
    DisplayList dl;
    readCommand(state, *position, &dl);
    return dl;
}

namespace GBI_S2DEX {
// Copies n console-order bytes of the object record named by word 1 into the scratch; false outside the window.
bool readObject(State* s, uint32_t w1, uint32_t n);
void bgCopy(State* s, DLPosition* p);
void bg1Cyc(State* s, DLPosition* p);
}  // namespace GBI_S2DEX

}  // namespace PRISMO
