// Scans a mods folder ROUNDS times and prints the best time of one scan in seconds.
// Usage: mods_scan_bench DATA_FOLDER ROUNDS (the mods are in DATA_FOLDER/mods).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console/runtime/game_registry.h"
#include "game/mods/mod_context.h"
#include "game/mods/texture_packs.h"

// One mod context is set up before any timing and reused by each round, so only the scan falls
// between the two clock reads; a mod that fails to open ends the run with status 1 and no figure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER ROUNDS\n", argv[0]);
        return 2;
    }
    const std::filesystem::path data = argv[1];
    // Text that is not a number gives 0 from atoi, so "abc" still runs one round; with none, the
    // 1e30 below would be printed as the best time.
    const int rounds = std::max(1, std::atoi(argv[2]));
    vantic::register_config_path(data);
    vantic::mods::ModContext context;
    context.register_game("qvc");
    vantic::mods::register_texture_pack_content(context, vantic::mods::null_texture_pack_host());
    context.print = [](const std::string&) {};
    double best = 1e30;
    std::size_t opened = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        auto failures = context.scan_mod_folder(data / "mods");
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        // Overwritten each round, so the printed count is the last scan's, not a sum.
        opened = context.num_opened_mods();
        if (!failures.empty()) {
            std::fprintf(stderr, "%zu mods failed to open\n", failures.size());
            return 1;
        }
    }
    std::printf("%zu %.6f\n", opened, best);
    return 0;
}
