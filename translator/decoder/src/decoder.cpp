/*
 * Gives eight pseudo-form switches in the shared r4300i configuration fixed values, whatever they
 * held before.
 */
#include "translator/decoder/decoder.h"

namespace N64Vantic {

void configure_decoder() {
    r4300i::Config& cfg = r4300i::config();
    cfg.pseudo_b = true;
    cfg.pseudo_negu = true;
    cfg.pseudo_nop = true;
    cfg.pseudo_beqz = false;
    cfg.pseudo_bnez = false;
    cfg.pseudo_move = false;
    cfg.pseudo_not = false;
    cfg.pseudo_bal = false;
}

}  // namespace N64Vantic
