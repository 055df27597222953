#pragma once
// Decoding one manifest asset from the cartridge image. Every read is bounds-checked against the image; offsets
// and indices from the manifest are checked before any arithmetic on them.
#include <cstdint>
#include <string>
#include <vector>

#include "game/borders/borders.h"
#include "game/borders/image.h"
#include "game/borders/manifest.h"
#include "game/borders/texels.h"

namespace qvcws {

class AssetDecoder {
public:
    AssetDecoder(Borders& borders, const Rom& rom, const AssetDef& def, std::vector<std::string>& open,
                 std::string& error)
        : borders_(borders),
          rom_(rom),
          def_(def),
          open_(open),
          error_(error),
          reader_(def.statement, borders.manifest_, error) {}

    bool decode(Image& image);

private:
    struct Kind {
        const char* word;
        bool (AssetDecoder::*run)(Image&);
    };
    static const Kind kKinds[];

    bool raw(Image& image);
    bool lzbg(Image& image);
    bool ui(Image& image);
    bool bank(Image& image);
    bool pack(Image& image);
    bool composite(Image& image);

    // The frame's palette as the "pal" key chooses it; `slot` is the frame's own palette slot.
    bool bankPalette(std::uint32_t slot, Palette& palette);

    bool fail(const std::string& message) const { return reader_.fail("asset " + def_.name + ": " + message); }
    // True when the `n` bytes at cartridge offset `offset` lie inside the image.
    bool within(std::uint64_t offset, std::uint64_t n) const {
        return offset <= rom_.bytes.size() && n <= rom_.bytes.size() - offset;
    }
    // The cartridge offset of game address `address` in the mapped data segment, when `n` bytes fit there.
    bool map(std::uint32_t address, std::uint64_t n, std::uint64_t& offset) const;
    std::uint32_t constant(const std::string& name) const;
    std::uint32_t be32(std::uint64_t offset) const;
    const std::uint8_t* at(std::uint64_t offset) const { return rom_.bytes.data() + offset; }

    Borders& borders_;
    const Rom& rom_;
    const AssetDef& def_;
    std::vector<std::string>& open_;
    std::string& error_;
    Reader reader_;
};

}  // namespace qvcws
