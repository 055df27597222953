// The sound library's own diagnostics, with and without the quieting the program installs before SDL's audio:
// opening a device the library does not know makes it print its configuration error on standard error.
#include "base/platform/sound_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "base/platform/dynlib.h"
#include "test_folder.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;

// What `run` writes on standard error.
std::string standard_error_of(const std::function<void()>& run) {
    TestFolder folder;
    const std::filesystem::path file = folder.path() / "stderr.txt";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    ::close(fd);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    return read_file(file);
}

TEST(SoundLibrary, QuietedLibraryPrintsNothingForADeviceThatCannotOpen) {
    platform::DynamicLibrary library;
    if (!library.open("libasound.so.2")) GTEST_SKIP() << "no sound library here: " << library.error();
    using OpenDevice = int (*)(void**, const char*, int, int);
    using Restore = int (*)(void*);
    const auto open_device = reinterpret_cast<OpenDevice>(library.symbol("snd_pcm_open"));
    const auto set_handler = reinterpret_cast<Restore>(library.symbol("snd_lib_error_set_handler"));
    ASSERT_NE(open_device, nullptr);
    ASSERT_NE(set_handler, nullptr);
    const auto open_unknown = [&] {
        void* device = nullptr;
        EXPECT_LT(open_device(&device, "qvc_no_such_device", 0, 0), 0);
    };

    set_handler(nullptr);
    EXPECT_NE(standard_error_of(open_unknown).find("qvc_no_such_device"), std::string::npos)
        << "the library's own message, which the quieting is for";
    platform::quiet_sound_library();
    EXPECT_EQ(standard_error_of(open_unknown), "");
    set_handler(nullptr);
}

}  // namespace
