// The game's LZ16 streams: groups of a 16-bit flag word and up to 16 items, each a literal 16-bit word or a copy
// of N words from D words back (D 0..2047; N in the item's high bits, or in a following word when those are 0).
#include "game/borders/texels.h"

namespace qvcws {

namespace {

constexpr int kItemsPerGroup = 16;
constexpr unsigned kShortCountShift = 3;
constexpr unsigned kDistanceHighMask = 7;

class Stream {
public:
    Stream(const std::uint8_t* src, std::uint64_t size) : src_(src), size_(size) {}
    bool has(std::uint64_t n) const { return size_ - pos_ >= n; }
    std::uint8_t byte() { return src_[pos_++]; }
    std::uint16_t word() {
        const std::uint16_t value = std::uint16_t(src_[pos_] << 8 | src_[pos_ + 1]);
        pos_ += 2;
        return value;
    }

private:
    const std::uint8_t* src_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

}  // namespace

bool lz16Decompress(const std::uint8_t* src, std::uint64_t srcSize, std::uint64_t outSize,
                    std::vector<std::uint8_t>& out) {
    out.clear();
    if (outSize == 0) return true;
    if (outSize > kMaxLz16Output || src == nullptr) return false;
    out.reserve(outSize + 1);
    Stream in(src, srcSize);
    while (out.size() < outSize) {
        if (!in.has(2)) return false;
        const std::uint16_t flags = in.word();
        for (int bit = kItemsPerGroup - 1; bit >= 0 && out.size() < outSize; bit--) {
            if (!in.has(2)) return false;
            if ((flags >> bit & 1) == 0) {
                out.push_back(in.byte());
                out.push_back(in.byte());
                continue;
            }
            const std::uint8_t c = in.byte();
            const std::uint8_t b = in.byte();
            const std::uint64_t distance = (c & kDistanceHighMask) << 8 | b;
            std::uint64_t count = c >> kShortCountShift;
            if (count == 0) {
                if (!in.has(2)) return false;
                count = in.word();
                if (count == 0 && distance == 0) return true;
            }
            if (distance == 0 || out.size() < 2 * distance) return false;
            for (std::uint64_t i = 0; i < count && out.size() < outSize; i++) {
                const std::size_t from = out.size() - 2 * distance;
                const std::uint8_t high = out[from], low = out[from + 1];
                out.push_back(high);
                out.push_back(low);
            }
        }
    }
    out.resize(outSize);
    return true;
}

}  // namespace qvcws
