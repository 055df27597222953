#pragma once
// The process's peak resident memory, for tests that bound what a hostile input makes a reader allocate: set the
// peak back to the present size, run the reader, read the peak. Sizes, not times: the figures do not depend on the
// machine's speed.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::testing {

// One "Vm...:  N kB" line of /proc/self/status, in bytes; 0 when the line is absent.
inline std::uint64_t procStatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        std::uint64_t kilobytes = 0;
        value >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}

// Sets the peak (VmHWM) back to the present resident size; false where the kernel refuses.
inline bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return clear.good();
}

inline std::uint64_t peakResidentBytes() { return procStatusBytes("VmHWM"); }

// The thread checker's shadow memory grows with every byte touched, so there the resident size says nothing of ours.
inline bool residentSizeIsOurs() {
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

}  // namespace platform::testing
