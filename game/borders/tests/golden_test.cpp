// The four built-in styles composed on the synthetic cartridge, compared with golden pictures that were looked
// at. Tolerance: every channel within 1 of the golden (the arithmetic is double precision; only a compiler's
// different rounding of a half could move a value). On a mismatch "<name>.actual.png" and "<name>.diff.png"
// (differing pixels red, others dimmed) stay in the test's working directory.
// Regenerate (then look at every picture): QVC_UPDATE_GOLDENS=1 ctest -R BorderGoldens
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "border_test_support.h"
#include "game/borders/borders.h"
#include "game/borders/png.h"

namespace qvcws {
namespace {

namespace fs = std::filesystem;

constexpr int kTolerance = 1;

// Counts the pixels that differ by more than the tolerance and draws them into `diff`.
long compare(const Image& actual, const Image& golden, Image& diff) {
    if (actual.width != golden.width || actual.height != golden.height) return long(actual.width) * actual.height;
    diff.resize(actual.width, actual.height);
    long bad = 0;
    for (int y = 0; y < actual.height; y++) {
        for (int x = 0; x < actual.width; x++) {
            const std::uint8_t *a = actual.at(x, y), *g = golden.at(x, y);
            bool off = false;
            for (int c = 0; c < 4; c++) off = off || std::abs(int(a[c]) - int(g[c])) > kTolerance;
            std::uint8_t* d = diff.at(x, y);
            d[0] = off ? 255 : a[0] / 4;
            d[1] = off ? 0 : a[1] / 4;
            d[2] = off ? 0 : a[2] / 4;
            d[3] = 255;
            bad += off;
        }
    }
    return bad;
}

// Goldens are kept deflated (our own writer stores rows uncompressed): the same chunks, zlib's IDAT.
bool writeGolden(const fs::path& path, const Image& image) {
    std::vector<std::uint8_t> file = encodePng(image), rows;
    for (int y = 0; y < image.height; y++) {
        rows.push_back(0);
        rows.insert(rows.end(), image.at(0, y), image.at(0, y) + std::size_t(image.width) * 4);
    }
    uLongf size = compressBound(rows.size());
    std::vector<std::uint8_t> deflated(size);
    if (compress2(deflated.data(), &size, rows.data(), rows.size(), Z_BEST_COMPRESSION) != Z_OK) return false;
    deflated.resize(size);
    std::vector<std::uint8_t> png(file.begin(), file.begin() + 8 + 25);  // signature and IHDR
    chunk(png, "IDAT", deflated);
    chunk(png, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(out);
}

TEST(BorderGoldens, BuiltinStylesOnTheSyntheticCartridge) {
    const std::pair<const char*, const char*> shots[] = {
        {"bricks", "title"}, {"bricks", "other"},    {"stage", "stage0"},     {"stage", "title"},
        {"stage", "other"},  {"planks", "cutscene"}, {"characters", "other"}, {"characters", "stage3"},
    };
    Borders borders;
    testing::loadBuiltin(borders);
    const bool update = std::getenv("QVC_UPDATE_GOLDENS") != nullptr;
    for (const auto& [style, screen] : shots) {
        const std::string name = std::string("borders_") + style + "_" + screen;
        Image canvas;
        std::string error;
        ASSERT_TRUE(borders.compose(testing::syntheticRom(), style, screen, 0, canvas, error)) << name << ": " << error;
        ASSERT_EQ(canvas.width, 480);
        ASSERT_EQ(canvas.height, 240);
        // Opaque borders, a clear game area.
        for (int y = 0; y < 240; y += 17) {
            EXPECT_EQ(canvas.at(0, y)[3], 255) << name;
            EXPECT_EQ(canvas.at(479, y)[3], 255) << name;
            EXPECT_EQ(testing::pixel(canvas, 200, y), 0u) << name;
        }
        const fs::path golden = fs::path(QVC_BORDER_GOLDEN_DIR) / (name + ".png");
        if (update) {
            fs::create_directories(golden.parent_path());
            ASSERT_TRUE(writeGolden(golden, canvas)) << golden;
            continue;
        }
        Image expected, diff;
        ASSERT_TRUE(testing::readPng(golden, expected)) << "no golden " << golden;
        const long bad = compare(canvas, expected, diff);
        if (bad == 0) continue;
        writePng(fs::current_path() / (name + ".actual.png"), canvas, error);
        if (!diff.empty()) writePng(fs::current_path() / (name + ".diff.png"), diff, error);
        ADD_FAILURE() << name << ": " << bad << " pixels differ by more than " << kTolerance << ", see "
                      << fs::current_path() / (name + ".actual.png");
    }
}

TEST(BorderGoldens, EveryStyleComposesForEveryScreen) {
    Borders borders;
    testing::loadBuiltin(borders);
    std::vector<std::string> screens = {"other", ""};
    for (const ScreenInfo& s : borders.screens()) screens.push_back(s.key);
    for (const std::string& style : borders.styles()) {
        for (const std::string& screen : screens) {
            Image canvas;
            std::string error;
            EXPECT_TRUE(borders.compose(testing::syntheticRom(), style, screen, 0, canvas, error))
                << style << "/" << screen << ": " << error;
        }
    }
}

}  // namespace
}  // namespace qvcws
