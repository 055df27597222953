#pragma once
// Microcode identification: the task names its microcode only by RDRAM addresses, so the text and data bytes are
// hashed (XXH3-64 of the bytes as they lie in the window) at each length the database lists, and the build whose
// text and data both match selects a command table. The database is data handed to the manager.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/display_lists/gbi.h"
#include "renderer/display_lists/rdram.h"

namespace PRISMO {

struct MicrocodeDescriptor {
    std::string name;
    uint32_t family = 0;
    std::array<uint8_t, 4> flags{};
    uint32_t pointLighting = 0;
    // Version-text entries: matched by the text in the data segment after every digest failed, when every one
    // of these strings occurs in it. Empty for digest-only entries.
    std::vector<std::string> versionText;
};

struct GBISegment {
    uint32_t size = 0;
    uint64_t hash = 0;
    // Indices into MicrocodeDatabase::descriptors.
    std::vector<uint32_t> descriptors;
};

inline constexpr uint64_t kPlaceholderHash = 0xFFFFFFFFFFFFFFFFull;

struct MicrocodeDatabase {
    std::vector<MicrocodeDescriptor> descriptors;
    std::vector<GBISegment> textSegments;
    std::vector<GBISegment> dataSegments;
};

// The database shipped with the renderer: the test cartridge's F3DEX2 build by digest and one version-text entry
// per family built here. Sorted once per process.
const MicrocodeDatabase& defaultMicrocodeDatabase();

class GBIManager {
public:
    explicit GBIManager(MicrocodeDatabase database = defaultMicrocodeDatabase());
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // The table of the build at these RDRAM offsets, or null (with the reasons printed).
    GBI* getGBIForUCode(const RdramView& rdram, uint32_t textAddress, uint32_t dataAddress);
    GBI* getGBIForRDP();
    // Prints what the data segment says about itself; returns the index of a version-text entry it matches, or -1.
    int32_t deduceGBIInformation(const RdramView& rdram, uint32_t dataAddress);

    const MicrocodeDatabase& database() const { return database_; }
    // Number of hashing passes run so far (one per identification).
    uint64_t identificationCount() const { return identifications_; }

private:
    GBI* tableFor(const MicrocodeDescriptor& descriptor);
    int32_t matchSegments(const RdramView& rdram, uint32_t address, const std::vector<GBISegment>& segments) const;

    MicrocodeDatabase database_;
    std::array<std::unique_ptr<GBI>, GBIFamily::FamilyCount> tables_;
    uint64_t identifications_ = 0;
};

// Sorts segment lists by length, ascending (the lookup relies on it).
void sortMicrocodeDatabase(MicrocodeDatabase& database);

}  // namespace PRISMO
