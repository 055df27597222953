// Microcode identification by digests of the microcode's bytes in RDRAM.
#include "renderer/display_lists/gbi_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/platform/log.h"
#include "xxh3_prefixes.h"

namespace PRISMO {

namespace {
// Results of the diagnostic besides a matching entry's index.
constexpr int32_t kNoName = -1;
constexpr int32_t kNameOnly = -2;
}  // namespace

void sortMicrocodeDatabase(MicrocodeDatabase& database) {
    auto bySize = [](const GBISegment& a, const GBISegment& b) { return a.size < b.size; };
    std::stable_sort(database.textSegments.begin(), database.textSegments.end(), bySize);
    std::stable_sort(database.dataSegments.begin(), database.dataSegments.end(), bySize);
}

GBIManager::GBIManager(MicrocodeDatabase database)
    : database_(std::move(database)), prefixes_(std::make_unique<Xxh3Prefixes>()) {
    sortMicrocodeDatabase(database_);
    for (auto& table : tables_) table = std::make_unique<GBI>();
}

GBIManager::~GBIManager() = default;

// One pass over the bytes keeps the hash state at every listed length. The longest match wins, so the digests are
// closed from the longest down and the first match ends the search; entries still being added (placeholders) print
// every digest instead.
int32_t GBIManager::matchSegments(const RdramView& rdram, uint32_t address, const std::vector<GBISegment>& segments) {
    // A segment that leaves the window cannot match, nor can any longer one (the list is sorted by length).
    size_t inWindow = 0;
    while (inWindow < segments.size() && rdram.bytes(int64_t(address), segments[inWindow].size) != nullptr) inWindow++;
    if (inWindow == 0) return -1;
    lengths_.resize(inWindow);
    for (size_t i = 0; i < inWindow; i++) lengths_[i] = segments[i].size;
    Xxh3Prefixes& prefixes = *prefixes_;
    prefixes.prepare(rdram.bytes(int64_t(address), lengths_.back()), lengths_);
    const bool placeholders = std::any_of(segments.begin(), segments.begin() + ptrdiff_t(inWindow),
                                          [](const GBISegment& s) { return s.hash == kPlaceholderHash; });
    if (!placeholders) {
        for (size_t i = inWindow; i-- > 0;)
            if (prefixes.digest(i) == segments[i].hash) return int32_t(i);
        return -1;
    }
    int32_t match = -1;
    for (size_t i = 0; i < inWindow; i++) {
        const uint64_t digest = prefixes.digest(i);
        if (digest == segments[i].hash) match = int32_t(i);
        if (segments[i].hash == kPlaceholderHash)
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), segments[i].size);
    }
    return match;
}

GBI* GBIManager::tableFor(const MicrocodeDescriptor& descriptor) {
    GBI* table = tables_[descriptor.family % GBIFamily::FamilyCount].get();
    if (table->family == 0) fillTable(table, descriptor.family % GBIFamily::FamilyCount);
    table->pointLighting = (descriptor.pointLighting & 0xFF) != 0;
    for (int i = 0; i < 4; i++) table->flags[i] = descriptor.flags[i] != 0;
    return table;
}

GBI* GBIManager::getGBIForUCode(const RdramView& rdram, uint32_t textAddress, uint32_t dataAddress) {
    identifications_++;
    const int32_t text = matchSegments(rdram, textAddress, database_.textSegments);
    const int32_t data = matchSegments(rdram, dataAddress, database_.dataSegments);
    if (text < 0 || data < 0) {
        const int32_t byVersion = deduceGBIInformation(rdram, dataAddress);
        if (byVersion >= 0) {
            MicrocodeDescriptor descriptor = database_.descriptors[byVersion];
            for (size_t f = 0; f < descriptor.flags.size(); f++) descriptor.flags[f] |= lastTextFlags_[f];
            return tableFor(descriptor);
        }
        if (byVersion == kNoName)
            platform::log::print(platform::log::Area::Untagged,
                                 "Unable to find a matching GBI in the current database. This game is not supported in "
                                 "HLE.");
        return nullptr;
    }
    const auto& textList = database_.textSegments[text].descriptors;
    const auto& dataList = database_.dataSegments[data].descriptors;
    int32_t shared = -1;
    for (uint32_t candidate : textList)
        if (std::find(dataList.begin(), dataList.end(), candidate) != dataList.end()) shared = int32_t(candidate);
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
    const std::string_view view(buffer, kScan);
    const size_t start = view.find("RSP");
    if (start == std::string_view::npos) return kNoName;
    size_t end = start;
    while (end < kScan && uint8_t(buffer[end]) > 10) end++;
    const std::string_view name = view.substr(start, end - start);

    // A version-text entry identifies the build by name alone; only the name line is printed then.
    for (size_t d = 0; d < database_.descriptors.size(); d++) {
        const auto& texts = database_.descriptors[d].versionText;
        if (texts.empty()) continue;
        const bool all = std::all_of(texts.begin(), texts.end(),
                                     [&](const std::string& t) { return name.find(t) != std::string_view::npos; });
        if (all) {
            platform::log::print(platform::log::Area::Untagged, "Detected name in data: %.*s", int(name.size()),
                                 name.data());
            // ".NoN" and ".Rej" in the name are the builds without near clipping and with triangle rejection.
            lastTextFlags_ = {0, name.find(".NoN") != std::string_view::npos ? uint8_t(1) : uint8_t(0),
                              name.find(".Rej") != std::string_view::npos ? uint8_t(1) : uint8_t(0), 0};
            return int32_t(d);
        }
    }
    // The failure message comes first, then what the data says of itself.
    platform::log::print(platform::log::Area::Untagged,
                         "Unable to find a matching GBI in the current database. This game is not supported in HLE.");
    platform::log::print(platform::log::Area::Untagged, "Detected name in data: %.*s", int(name.size()), name.data());
    const int64_t base = dataAddress;
    if (name.find("F3DEX") != std::string_view::npos && name.find("2.") != std::string_view::npos) {
        platform::log::print(platform::log::Area::Untagged, "Detected text size is 0x%X",
                             rdram.word(base + 0x410) + rdram.half(base + 0x414) + 1);
        platform::log::print(platform::log::Area::Untagged, "Estimated data size is 0x%X", rdram.half(base + 0x380));
    }
    if (name.find("S2DEX") != std::string_view::npos && name.find("2.") != std::string_view::npos)
        platform::log::print(platform::log::Area::Untagged, "Detected text size is 0x%X",
                             rdram.word(base + 0x31C) + rdram.half(base + 0x320) + 1);
    return kNameOnly;
}

GBI* GBIManager::getGBIForRDP() {
    GBI* table = tables_[GBIFamily::RDP].get();
    if (table->family == 0) {
        table->family = GBIFamily::RDP;
        GBI_RDP::setup(table, false);
    }
    return table;
}

}  // namespace PRISMO
