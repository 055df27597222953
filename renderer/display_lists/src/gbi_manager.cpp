// Microcode identification by digests of the microcode's bytes in RDRAM.
#include "renderer/display_lists/gbi_manager.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/platform/log.h"

namespace PRISMO {

namespace {
// Results of the diagnostic besides a matching entry's index.
constexpr int32_t kNoName = -1;
// The data holds a name that fits no descriptor. It is kept apart from kNoName because the failure
// message has then already been printed.
constexpr int32_t kNameOnly = -2;
}  // namespace

// matchSegments hashes forward and cannot go back, so it needs sizes in rising order. The stable
// sort keeps the listed order among equal sizes, where the later of two equal hashes wins.
void sortMicrocodeDatabase(MicrocodeDatabase& database) {
    auto bySize = [](const GBISegment& a, const GBISegment& b) { return a.size < b.size; };
    std::stable_sort(database.textSegments.begin(), database.textSegments.end(), bySize);
    std::stable_sort(database.dataSegments.begin(), database.dataSegments.end(), bySize);
}

GBIManager::GBIManager(MicrocodeDatabase database) : database_(std::move(database)) {
    sortMicrocodeDatabase(database_);
    // Tables are allocated once and filled on first use, so the pointers handed out stay valid as
    // long as the manager does.
    for (auto& table : tables_) table = std::make_unique<GBI>();
}

// One streaming pass: each byte is hashed once, digests are taken at every listed length; the longest match wins.
int32_t GBIManager::matchSegments(const RdramView& rdram, uint32_t address,
                                  const std::vector<GBISegment>& segments) const {
    XXH3_state_t* xxh = XXH3_createState();
    XXH3_64bits_reset(xxh);
    uint32_t processed = 0;
    uint64_t digest = 0;
    int32_t match = -1;
    for (size_t i = 0; i < segments.size(); i++) {
        const GBISegment& segment = segments[i];
        // Neighbours of equal size reuse the last digest. For sizes 0x1000, 0x1000 and 0x1400, the
        // second adds no bytes and the third adds just the 0x400 that are new.
        if (processed < segment.size) {
            const uint8_t* bytes = rdram.bytes(int64_t(address) + processed, segment.size - processed);
            // A segment that leaves the window cannot match, nor can any longer one.
            if (bytes == nullptr) break;
            XXH3_64bits_update(xxh, bytes, segment.size - processed);
            processed = segment.size;
            digest = XXH3_64bits_digest(xxh);
        }
        // Does not stop at a hit, since a longer segment further on may match as well and should
        // replace it.
        if (digest == segment.hash) match = int32_t(i);
        // An entry with the placeholder hash asks for its real digest to be printed, ready to be
        // copied into the database.
        if (segment.hash == kPlaceholderHash)
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), processed);
    }
    XXH3_freeState(xxh);
    return match;
}

// There is one table per family, shared by its descriptors. The handlers are filled in once, but
// the lighting switch and flags are rewritten on each call, so a pointer obtained earlier for the
// same family sees the new settings too.
GBI* GBIManager::tableFor(const MicrocodeDescriptor& descriptor) {
    GBI* table = tables_[descriptor.family % GBIFamily::FamilyCount].get();
    if (table->family == 0) fillTable(table, descriptor.family % GBIFamily::FamilyCount);
    // Just the low byte counts: a value of 0x100 leaves point lighting off.
    table->pointLighting = (descriptor.pointLighting & 0xFF) != 0;
    for (int i = 0; i < 4; i++) table->flags[i] = descriptor.flags[i] != 0;
    return table;
}

GBI* GBIManager::getGBIForUCode(const RdramView& rdram, uint32_t textAddress, uint32_t dataAddress) {
    identifications_++;
    const int32_t text = matchSegments(rdram, textAddress, database_.textSegments);
    const int32_t data = matchSegments(rdram, dataAddress, database_.dataSegments);
    // Text and data must both be known. If either is not, the version text in the data is the last
    // resort, and a null result means no table could be chosen.
    if (text < 0 || data < 0) {
        const int32_t byVersion = deduceGBIInformation(rdram, dataAddress);
        if (byVersion >= 0) return tableFor(database_.descriptors[byVersion]);
        if (byVersion == kNoName)
            platform::log::print(platform::log::Area::Untagged,
                                 "Unable to find a matching GBI in the current database. This game is not supported in "
                                 "HLE.");
        return nullptr;
    }
    const auto& textList = database_.textSegments[text].descriptors;
    const auto& dataList = database_.dataSegments[data].descriptors;
    // Text and data may each belong to several descriptors, so the answer has to be in both lists.
    // The last shared one in text order wins: {3, 5, 8} against {5, 8} gives 8.
    int32_t shared = -1;
    for (uint32_t candidate : textList)
        if (std::find(dataList.begin(), dataList.end(), candidate) != dataList.end()) shared = int32_t(candidate);
    // The range test catches a segment that lists a descriptor the database does not have.
    if (shared < 0 || uint32_t(shared) >= database_.descriptors.size()) {
        platform::log::print(
            platform::log::Area::Untagged,
            "Unable to find a GBI that is shared between the text and data segment. Is the GBI database "
            "configured incorrectly?");
        return nullptr;
    }
    return tableFor(database_.descriptors[shared]);
}

int32_t GBIManager::deduceGBIInformation(const RdramView& rdram, uint32_t dataAddress) {
    constexpr uint32_t kScan = 2048;
    char buffer[kScan];
    for (uint32_t i = 0; i < kScan; i++) buffer[i] = char(rdram.byte(int64_t(dataAddress) + i));
    // The length is given explicitly because the buffer has no terminator and may hold zero bytes
    // before the name.
    const std::string_view view(buffer, kScan);
    const size_t start = view.find("RSP");
    if (start == std::string_view::npos) return kNoName;
    // The name runs up to the first byte of value 10 or less, such as a line feed or a zero. The
    // cast keeps bytes from 0x80 up from counting as negative and ending it early.
    size_t end = start;
    while (end < kScan && uint8_t(buffer[end]) > 10) end++;
    const std::string_view name = view.substr(start, end - start);

    // A version-text entry identifies the build by name alone; only the name line is printed then.
    for (size_t d = 0; d < database_.descriptors.size(); d++) {
        const auto& texts = database_.descriptors[d].versionText;
        // all_of is true for an empty list, so without this test a descriptor with no version text
        // would match every name.
        if (texts.empty()) continue;
        const bool all = std::all_of(texts.begin(), texts.end(),
                                     [&](const std::string& t) { return name.find(t) != std::string_view::npos; });
        if (all) {
            platform::log::print(platform::log::Area::Untagged, "Detected name in data: %.*s", int(name.size()),
                                 name.data());
            return int32_t(d);
        }
    }
    // The failure message comes first, then what the data says of itself.
    platform::log::print(platform::log::Area::Untagged,
                         "Unable to find a matching GBI in the current database. This game is not supported in HLE.");
    platform::log::print(platform::log::Area::Untagged, "Detected name in data: %.*s", int(name.size()), name.data());
    // Widened so that adding the offsets below cannot wrap around at 32 bits.
    const int64_t base = dataAddress;
    if (name.find("F3DEX") != std::string_view::npos && name.find("2.") != std::string_view::npos) {
        // The sizes are printed to help with a new database entry and do not affect the result. A
        // word of 0x1000 and a half of 0x3AF give 0x13B0.
        platform::log::print(platform::log::Area::Untagged, "Detected text size is 0x%X",
                             rdram.word(base + 0x410) + rdram.half(base + 0x414) + 1);
        platform::log::print(platform::log::Area::Untagged, "Estimated data size is 0x%X", rdram.half(base + 0x380));
    }
    if (name.find("S2DEX") != std::string_view::npos && name.find("2.") != std::string_view::npos)
        platform::log::print(platform::log::Area::Untagged, "Detected text size is 0x%X",
                             rdram.word(base + 0x31C) + rdram.half(base + 0x320) + 1);
    return kNameOnly;
}

// Raw display-processor lists need no identification. The table is filled on the first call with
// the low command numbers, and its family field then stops a second setup.
GBI* GBIManager::getGBIForRDP() {
    GBI* table = tables_[GBIFamily::RDP].get();
    if (table->family == 0) {
        table->family = GBIFamily::RDP;
        GBI_RDP::setup(table, false);
    }
    return table;
}

}  // namespace PRISMO
