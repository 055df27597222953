#pragma once
// Shared by the hook and event tests: three opened mods a, b, c (load order 0, 1, 2), a trace the callbacks write
// (one per thread) and an RDRAM window.
#include <gtest/gtest.h>

#include <string>

#include "console/os/rdram.h"
#include "game/mods/mod_context.h"

namespace mods_test {

inline thread_local std::string trace;

// Notes its name and the a0 it sees, then clobbers a0 and v0.
template <char Name>
void note(std::uint8_t*, vantic_context* ctx) {
    trace += std::string(1, Name) + std::to_string(ctx->r4) + " ";
    ctx->r4 += 100;
    ctx->r2 = 7;
}

class ThreeMods : public ::testing::Test {
protected:
    void SetUp() override {
        context_.print = [](const std::string&) {};
        for (const char* id : {"a", "b", "c"}) {
            vantic::mods::ModManifest manifest;
            manifest.mod_id = id;
            context_.add_opened_mod(std::move(manifest), {}, {}, {}, {});
        }
        trace.clear();
    }

    vantic::mods::ModContext context_;
    palimon::RdramWindow rdram_;
};

}  // namespace mods_test
