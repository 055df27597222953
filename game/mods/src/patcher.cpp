/*
 * Applies a BPS patch to a ROM held in memory. patch_rom_capped checks the signature and header
 * through a PatchReader, then calls run_action until the reader reaches the footer. Each action
 * appends to the output in PatchState, taking bytes from the ROM, from the patch or from output
 * already made. The caller's vector is assigned only on success, so a refused patch leaves it as
 * it was.
 */
#include "game/mods/patcher.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vantic::patcher {
namespace {

// Three 32-bit checksums end a BPS file, 3 * 4 = 12 bytes, and the actions must stop right before
// them.
constexpr std::size_t footer_size = 12;

class PatchReader {
public:
    explicit PatchReader(std::span<const std::uint8_t> patch) : patch_(patch) {}

    std::size_t pos() const { return pos_; }
    void set_pos(std::size_t pos) { pos_ = pos; }

    // Unsigned number of the BPS format; wraps like the format's 64-bit arithmetic. Empty when the number runs
    // past the end of the patch.
    std::optional<std::uint64_t> number() {
        std::uint64_t value = 0;
        std::uint64_t shift = 1;
        while (pos_ < patch_.size()) {
            std::uint8_t byte = patch_[pos_++];
            // Seven bits per byte, lowest group first; the high bit marks the last byte.
            value += (byte & 0x7F) * shift;
            if (byte & 0x80) return value;
            shift <<= 7;
            // Adding the new shift gives each number a single encoding: 0x80 is 0, 0xFF is 127,
            // and 0x00 0x80 is 128 rather than a second way to write 0.
            value += shift;
        }
        return std::nullopt;
    }

    // Bit 0 is the sign and the rest the magnitude, so 4 reads as 2 and 5 as -2. The magnitude has
    // at most 63 bits, so negating it cannot overflow.
    std::optional<std::int64_t> signed_number() {
        auto v = number();
        if (!v) return std::nullopt;
        auto magnitude = static_cast<std::int64_t>(*v >> 1);
        return (*v & 1) ? -magnitude : magnitude;
    }

private:
    std::span<const std::uint8_t> patch_;
    std::size_t pos_ = 0;
};

// Offsets move by signed deltas; the result is only accepted inside [0, limit].
bool move_offset(std::uint64_t& offset, std::int64_t delta, std::uint64_t limit) {
    if (delta < 0) {
        // Adding 1 before negating keeps even the smallest int64 in range: -3 becomes 2, then 3.
        auto back = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        if (back > offset) return false;
        offset -= back;
        return true;
    }
    auto ahead = static_cast<std::uint64_t>(delta);
    // Compares with the room left instead of adding first, which could wrap. With limit 10 and
    // offset 8, a delta of 2 passes and 3 fails.
    if (ahead > limit - std::min(offset, limit)) return false;
    offset += ahead;
    return true;
}

// The two offsets outlive a single action: a copy's delta counts from where the previous copy of
// the same kind ended. rom and patch are views, so their bytes must stay alive during patching.
struct PatchState {
    std::span<const std::uint8_t> rom;
    std::span<const std::uint8_t> patch;
    PatchReader reader;
    std::vector<std::uint8_t> out;
    std::uint64_t source_offset = 0;
    std::uint64_t target_offset = 0;
    std::size_t max_output = max_patched_size;
};

// Written as a subtraction so that a huge length cannot wrap pos + length.
bool fits(std::uint64_t pos, std::uint64_t length, std::uint64_t size) { return pos <= size && length <= size - pos; }

// Runs one action and returns false when it is malformed. The low two bits are the kind and the
// rest is the length minus one: 14 is kind 2 with length 4.
bool run_action(PatchState& s) {
    auto action = s.reader.number();
    if (!action) return false;
    std::uint64_t kind = *action & 3;
    std::uint64_t length = (*action >> 2) + 1;
    // The output never grows past max_output, so the subtraction cannot wrap, and the check comes
    // before any memory is taken.
    if (length > s.max_output - s.out.size()) return false;
    switch (kind) {
        case 0: {  // SourceRead
            // Reads the ROM at the current output position and leaves source_offset alone.
            if (!fits(s.out.size(), length, s.rom.size())) return false;
            auto from = s.rom.begin() + static_cast<std::ptrdiff_t>(s.out.size());
            s.out.insert(s.out.end(), from, from + static_cast<std::ptrdiff_t>(length));
            return true;
        }
        case 1: {  // TargetRead
            std::size_t pos = s.reader.pos();
            if (!fits(pos, length, s.patch.size())) return false;
            auto from = s.patch.begin() + static_cast<std::ptrdiff_t>(pos);
            s.out.insert(s.out.end(), from, from + static_cast<std::ptrdiff_t>(length));
            // The literal bytes sit between actions, so the reader has to step over them to find
            // the next one.
            s.reader.set_pos(pos + length);
            return true;
        }
        case 2: {  // SourceCopy
            auto delta = s.reader.signed_number();
            if (!delta || !move_offset(s.source_offset, *delta, s.rom.size())) return false;
            // move_offset allows an offset equal to the ROM size; this check refuses it, since
            // length is at least 1.
            if (!fits(s.source_offset, length, s.rom.size())) return false;
            auto from = s.rom.begin() + static_cast<std::ptrdiff_t>(s.source_offset);
            s.out.insert(s.out.end(), from, from + static_cast<std::ptrdiff_t>(length));
            s.source_offset += length;
            return true;
        }
        default: {  // TargetCopy: byte by byte, so an overlapping copy repeats what it has just written
            auto delta = s.reader.signed_number();
            if (!delta || !move_offset(s.target_offset, *delta, s.out.size())) return false;
            // The copy must start in bytes already written. With "AB" written, offset 1 and length
            // 3 give "ABBBB".
            if (s.target_offset >= s.out.size()) return false;
            std::size_t dst = s.out.size();
            // Resizing may move the buffer, so data is taken afterwards and the source is kept as
            // an index.
            s.out.resize(dst + length);
            std::uint8_t* data = s.out.data();
            for (std::uint64_t i = 0; i < length; ++i) data[dst + i] = data[s.target_offset + i];
            s.target_offset += length;
            return true;
        }
    }
}

}  // namespace

int patch_rom(std::span<const std::uint8_t> rom, std::span<const std::uint8_t> patch,
              std::vector<std::uint8_t>& patched_rom) {
    return patch_rom_capped(rom, patch, patched_rom, max_patched_size);
}

int patch_rom_capped(std::span<const std::uint8_t> rom, std::span<const std::uint8_t> patch,
                     std::vector<std::uint8_t>& patched_rom, std::size_t max_output) {
    if (patch.size() <= 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) return PatchMalformed;
    PatchReader header(patch);
    header.set_pos(4);
    auto source_size = header.number();
    // Each number is read only if the one before it was, so an empty metadata_size stands for a
    // failure in any of the three.
    auto target_size = source_size ? header.number() : std::nullopt;
    auto metadata_size = target_size ? header.number() : std::nullopt;
    if (!metadata_size) return PatchMalformed;
    // Keeps the sum below from wrapping and the start of the actions inside the patch.
    if (*metadata_size >= patch.size() - header.pos()) return PatchMalformed;
    std::size_t actions_start = header.pos() + *metadata_size;
    if (*source_size != rom.size()) return PatchWrongSource;
    if (patch.size() < footer_size) return PatchMalformed;
    std::size_t actions_end = patch.size() - footer_size;

    PatchState s{rom, patch, PatchReader(patch), {}, 0, 0, max_output};
    // The stated size only sizes the reservation, and a forged one must not make it huge.
    s.out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*target_size, max_output)));
    s.reader.set_pos(actions_start);
    while (s.reader.pos() < actions_end) {
        if (!run_action(s)) return PatchMalformed;
    }
    // Catches a last action that ran into the footer, and metadata that reached into it so that
    // the loop did not run.
    if (s.reader.pos() != actions_end) return PatchMalformed;
    patched_rom = std::move(s.out);
    return PatchGood;
}

}  // namespace vantic::patcher
