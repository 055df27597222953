// Builds symbol files record by record for tests, so each case states only what it changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SymBuilder {
    std::vector<uint32_t> counts = std::vector<uint32_t>(9, 0);  // sections .. hooks
    std::string strings;
    std::vector<uint8_t> body;
    uint32_t version = 1;
    // A negative value means that the real padded size is written.
    int32_t string_size_override = -1;

    enum Count { Sections, Dependencies, Imports, DependencyEvents, Replacements, Exports, Callbacks, Events, Hooks };

    void u32(uint32_t v) {
        for (int b = 0; b < 4; b++) body.push_back(uint8_t(v >> (8 * b)));
    }
    // Appends words without touching the counts, for the function and relocation entries nested in
    // a section.
    void words(std::initializer_list<uint32_t> vs) {
        for (uint32_t v : vs) u32(v);
    }
    // Counts the record and appends it to the one shared body, so tables must be added in file
    // order.
    void add(Count c, std::initializer_list<uint32_t> record) {
        counts[c]++;
        words(record);
    }
    // Stores no terminator. The caller passes the length along with the returned start offset.
    uint32_t name(const std::string& n) {
        uint32_t start = uint32_t(strings.size());
        strings += n;
        return start;
    }
    // Leaves the builder unchanged, so it can be called again after an edit.
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'};
        auto put = [&](uint32_t v) {
            for (int b = 0; b < 4; b++) out.push_back(uint8_t(v >> (8 * b)));
        };
        put(version);
        for (uint32_t c : counts) put(c);
        // Six bytes of names become eight, for example.
        std::string padded = strings;
        while (padded.size() % 4) padded.push_back('\0');
        put(string_size_override >= 0 ? uint32_t(string_size_override) : uint32_t(padded.size()));
        out.insert(out.end(), padded.begin(), padded.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};
