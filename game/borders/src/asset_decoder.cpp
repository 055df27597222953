// The asset kinds that need no game table: raw texels, compressed backgrounds, image packs and composites; the
// cache in front of them all.
#include "asset_decoder.h"

#include <algorithm>

namespace qvcws {

namespace {

// 256 palette entries of two bytes each.
constexpr std::uint64_t kPaletteBytes256 = 0x200;
constexpr std::uint64_t kLzbgMinBytes = kPaletteBytes256 + 2;  // the palette and one word of stream
// One pack entry is three big-endian 32-bit words: texel offset, width and height.
constexpr std::uint64_t kPackEntryBytes = 12;
constexpr std::int64_t kMaxPackSide = 1024;
// Composites nest through the call stack; a chain this deep is surely a mistake, and deeper ones would risk it.
constexpr std::size_t kMaxNesting = 64;

bool sideInRange(std::int64_t v) { return v >= 1 && v <= kMaxTexelSide; }

}  // namespace

// Maps a manifest kind word to the method that decodes it. A word in AssetKinds without a row here
// would load, then yield an empty image that decodeCached turns into an error.
const AssetDecoder::Kind AssetDecoder::kKinds[] = {
    {"raw", &AssetDecoder::raw}, {"lzbg", &AssetDecoder::lzbg}, {"bank", &AssetDecoder::bank},
    {"ui", &AssetDecoder::ui},   {"pack", &AssetDecoder::pack}, {"composite", &AssetDecoder::composite},
};

bool AssetDecoder::decode(Image& image) {
    for (const Kind& kind : kKinds) {
        if (def_.kind == kind.word) return (this->*kind.run)(image);
    }
    return true;  // an unknown kind leaves the image empty
}

// The offset is the address's distance from dataVram added to dataRom: with dataVram 0x80100000
// and dataRom 0x5000, address 0x80100010 gives 0x5010. Addresses below dataVram are refused first
// because the unsigned subtraction would wrap. `offset` is written even when the final bounds
// check fails, so use it only on true.
bool AssetDecoder::map(std::uint32_t address, std::uint64_t n, std::uint64_t& offset) const {
    const Manifest& m = borders_.manifest_;
    if (m.dataVram == 0 || address < m.dataVram || rom_.bytes.empty()) return false;
    offset = std::uint64_t(m.dataRom) + std::uint32_t(address - m.dataVram);
    return within(offset, n);
}

// A missing constant reads as 0, which the caller cannot tell from one defined as 0.
std::uint32_t AssetDecoder::constant(const std::string& name) const {
    const auto it = borders_.manifest_.constants.find(name);
    return it == borders_.manifest_.constants.end() ? 0 : it->second;
}

// Does no bounds check: the caller must first have within() accept these four bytes. The casts
// keep the shift by 24 out of the sign bit of int.
std::uint32_t AssetDecoder::be32(std::uint64_t offset) const {
    const std::uint8_t* p = at(offset);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool AssetDecoder::raw(Image& image) {
    TexelFormat format{};
    if (!parseTexelFormat(reader_.str("fmt", ""), format)) return fail("bad or missing fmt=");
    // The zeros for tlut and colors stand for "not given", since num() leaves an absent optional
    // key untouched.
    std::int64_t rom = 0, w = 0, h = 0, tlut = 0, colors = 0;
    if (!reader_.num("rom", rom, true) || !reader_.num("w", w, true) || !reader_.num("h", h, true) ||
        !reader_.num("tlut", tlut, false) || !reader_.num("colors", colors, false)) {
        return false;
    }
    if (!sideInRange(w) || !sideInRange(h)) return fail("decode failed");  // before any buffer is sized
    const std::uint64_t bytes = texelBytes(format, std::int32_t(w), std::int32_t(h));
    if (rom < 0 || rom_.bytes.empty() || !within(std::uint64_t(rom), bytes)) return fail("outside the ROM");
    Palette palette;
    if (format == TexelFormat::CI4 || format == TexelFormat::CI8) {
        const std::int64_t size = format == TexelFormat::CI4 ? 16 : 256;
        const std::int64_t entries = colors < 1 ? size : colors;
        // Comparing entries with half the image size first keeps the doubling from overflowing.
        // The bounds check covers all entries asked for, even those not decoded: CI4 with
        // colors=20 must have 40 bytes in range but decodes 16, while colors=4 decodes 4 and pads
        // 12.
        if (tlut <= 0 || std::uint64_t(entries) > rom_.bytes.size() / 2 ||
            !within(std::uint64_t(tlut), 2 * std::uint64_t(entries))) {
            return fail("needs a valid tlut=");
        }
        // Entries past the used ones would be cut anyway; missing ones are transparent black.
        palette = decodePalette(at(std::uint64_t(tlut)), std::int32_t(std::min(entries, size)));
        palette.resize(std::size_t(size), 0);
    }
    if (!decodeTexels(at(std::uint64_t(rom)), bytes, format, std::int32_t(w), std::int32_t(h), &palette, image)) {
        return fail("decode failed");
    }
    return true;
}

// The data is a 256-colour palette followed directly by an LZ16 stream of one index byte per
// pixel.
bool AssetDecoder::lzbg(Image& image) {
    std::int64_t rom = 0, w = 0, h = 0;
    if (!reader_.num("rom", rom, true) || !reader_.num("w", w, true) || !reader_.num("h", h, true)) return false;
    if (!sideInRange(w) || !sideInRange(h)) return fail("decode failed");  // before any buffer is sized
    // Demanding 514 bytes here also puts the stream's start inside the image, so the size
    // subtraction below cannot wrap.
    if (rom < 0 || !within(std::uint64_t(rom), kLzbgMinBytes)) return fail("outside the ROM");
    const std::uint64_t stream = std::uint64_t(rom) + kPaletteBytes256;
    const std::uint64_t count = std::uint64_t(w) * std::uint64_t(h);
    std::vector<std::uint8_t> indices;
    // A stream that meets its end marker early still returns true, so the output length is
    // compared as well; otherwise the index buffer could be smaller than w x h.
    if (!lz16Decompress(at(stream), rom_.bytes.size() - stream, count, indices) || indices.size() != count) {
        return fail("LZ16 stream is malformed or too short");
    }
    const Palette palette = decodePalette(at(std::uint64_t(rom)), 256);
    if (!decodeTexels(indices.data(), indices.size(), TexelFormat::CI8, std::int32_t(w), std::int32_t(h), &palette,
                      image)) {
        return fail("decode failed");
    }
    return true;
}

// A pack is a shared 256-colour palette, then a table of 12-byte entries, with CI8 texels located
// through the entry's offset.
bool AssetDecoder::pack(Image& image) {
    std::int64_t base = 0, item = 0;
    if (!reader_.num("base", base, true) || !reader_.num("item", item, true)) return false;
    // Bounding item by the image size keeps the multiplication by 12 from overflowing. For base
    // 0x1000 and item 2 the entry lies at 0x1000 + 0x200 + 24 = 0x1218.
    if (base < 0 || item < 0 || !within(std::uint64_t(base), kPaletteBytes256) ||
        std::uint64_t(item) > rom_.bytes.size() / kPackEntryBytes) {
        return fail("outside the ROM");
    }
    const std::uint64_t entry = std::uint64_t(base) + kPaletteBytes256 + std::uint64_t(item) * kPackEntryBytes;
    if (!within(entry, kPackEntryBytes)) return fail("outside the ROM");
    const std::uint32_t offset = be32(entry), w = be32(entry + 4), h = be32(entry + 8);
    if (offset == 0 || w == 0 || h == 0 || w > kMaxPackSide || h > kMaxPackSide) return fail("empty pack item");
    // The stored offset counts from the pack's base, not from the table or the entry.
    const std::uint64_t texels = std::uint64_t(base) + offset;
    if (!within(texels, std::uint64_t(w) * h)) return fail("outside the ROM");
    const Palette palette = decodePalette(at(std::uint64_t(base)), 256);
    if (!decodeTexels(at(texels), std::uint64_t(w) * h, TexelFormat::CI8, std::int32_t(w), std::int32_t(h), &palette,
                      image)) {
        return fail("decode failed");
    }
    return true;
}

// Blends the parts in listed order from the top left corner. The first part sets the size; later
// ones are cut to it. Each part goes through the cache and may itself be a composite.
bool AssetDecoder::composite(Image& image) {
    if (open_.size() >= kMaxNesting) return fail("composites nested too deeply");
    // Splitting an empty text gives one empty piece, so a missing of= is looked up as an asset
    // with an empty name. `open_` already holds this asset's own name, which makes a direct
    // self-reference fail too.
    for (const std::string& name : split(reader_.str("of", ""), '+')) {
        if (std::find(open_.begin(), open_.end(), name) != open_.end()) {
            return fail("of= leads back to itself through " + name);
        }
        const Image* part = borders_.decodeCached(rom_, name, open_, error_);
        if (part == nullptr) return false;
        // True just for the first part, because decodeCached never returns an empty image. Copying
        // it keeps the blending below from altering the cached original.
        if (image.empty()) {
            image = *part;
            continue;
        }
        const std::int32_t w = std::min(image.width, part->width), h = std::min(image.height, part->height);
        for (std::int32_t y = 0; y < h; y++) {
            for (std::int32_t x = 0; x < w; x++) blendOver(image.at(x, y), part->at(x, y), 1.0);
        }
    }
    return true;
}

// Recurses through composite(), with `open` as the chain of names being decoded. The returned
// pointer stays valid while further assets are cached, since std::map does not move its elements,
// but not once the cache is emptied. Failures are not cached.
const Image* Borders::decodeCached(const Rom& rom, const std::string& name, std::vector<std::string>& open,
                                   std::string& error) {
    if (const auto cached = cache_.find(name); cached != cache_.end()) return &cached->second;
    const auto def = manifest_.assets.find(name);
    if (def == manifest_.assets.end()) {
        error = "unknown asset " + name;
        return nullptr;
    }
    // The name must be on the chain before decoding starts, so that composite() can see a loop,
    // and must come off on failure as well as success.
    open.push_back(name);
    AssetDecoder decoder(*this, rom, def->second, open, error);
    Image image;
    const bool ok = decoder.decode(image);
    open.pop_back();
    if (!ok) return nullptr;
    if (image.empty()) {
        Reader(def->second.statement, manifest_, error).fail("asset " + name + ": produced no image");
        return nullptr;
    }
    return &cache_.emplace(name, std::move(image)).first->second;
}

bool Borders::decodeAsset(const Rom& rom, const std::string& name, Image& image, std::string& error) {
    std::vector<std::string> open;
    const Image* decoded = decodeCached(rom, name, open, error);
    if (decoded == nullptr) return false;
    image = *decoded;
    return true;
}

}  // namespace qvcws
