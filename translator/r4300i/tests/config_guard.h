#pragma once
// The decoder's pseudo-form switches are process-wide; a test that changes them puts them back on the way out.
#include "translator/r4300i/instruction.h"

namespace r4300i_testing {

class ConfigGuard {
public:
    ConfigGuard() : saved_(r4300i::config()) {}
    ~ConfigGuard() { r4300i::config() = saved_; }
    ConfigGuard(const ConfigGuard&) = delete;
    ConfigGuard& operator=(const ConfigGuard&) = delete;

private:
    r4300i::Config saved_;
};

}  // namespace r4300i_testing
