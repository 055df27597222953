// Cartridge DMA from a synthetic image into the RDRAM window, through the library entry points.
#include "console/runtime/cartridge_dma.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "console/os/message_queue.h"
#include "console/os/os_types.h"
#include "console/os/rdram.h"
#include "console/runtime/game_start.h"
#include "console/runtime/io_library_calls.h"
#include "console/runtime/saves.h"
#include "vantic_abi.h"

namespace {

// Guest addresses for the test's own structures, clear of those the transfers write to.
constexpr std::uint32_t kQueue = 0x80010000u;
constexpr std::uint32_t kRing = 0x80010100u;
constexpr std::uint32_t kStack = 0x80020000u;
constexpr std::uint32_t kIoMessage = 0x80021000u;
constexpr std::size_t kImageSize = 0x3000;

// The shifted term tells 256-byte pages apart, as offset * 7 alone repeats every 256 bytes: offset
// 0 gives 0x00, 0x100 gives 0x01 and 0x1000 gives 0x10.
std::uint8_t image_byte(std::size_t offset) { return static_cast<std::uint8_t>(offset * 7 + (offset >> 8)); }

// Gives each test a fresh RDRAM window, a known image and an empty queue with room for 8 messages.
// The image and the external messages are global, so both are reset around each test.
class CartridgeDma : public ::testing::Test {
protected:
    void SetUp() override {
        palimon::reset_external_messages();
        std::vector<std::uint8_t> image(kImageSize);
        for (std::size_t i = 0; i < image.size(); i++) {
            image[i] = image_byte(i);
        }
        vantic::set_rom_contents(std::move(image));
        osCreateMesgQueue(rdram(), static_cast<std::int32_t>(kQueue), static_cast<std::int32_t>(kRing), 8);
        // Sign-extended, as a 64-bit register holds a 32-bit console address.
        ctx_.r29 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(kStack)));
    }
    void TearDown() override {
        vantic::set_rom_contents({});
        palimon::reset_external_messages();
    }

    std::uint8_t* rdram() { return window_.get(); }
    std::uint8_t guest_byte(std::uint32_t address) {
        // MEM_BU picks up a variable named `rdram` from the scope it is used in, hence this local.
        std::uint8_t* rdram = window_.get();
        return MEM_BU(0, address);
    }
    int completions() {
        // Completions wait outside the guest queue until this call moves them in. Nothing here
        // receives them, so the count adds up over a test.
        palimon::dequeue_external_messages(rdram());
        return palimon::queue_ptr(rdram(), static_cast<std::int32_t>(kQueue))->valid_count;
    }
    // osPiStartDma(io message, priority, direction, device address, RDRAM address, size, queue)
    void pi_start_dma(std::uint32_t direction, std::uint32_t device, std::uint32_t ram, std::uint32_t size) {
        std::uint8_t* rdram = window_.get();
        ctx_.r4 = kIoMessage;
        ctx_.r5 = 0;
        ctx_.r6 = direction;
        ctx_.r7 = device;
        // The first four arguments go in r4 to r7; the rest start at offset 16 of the stack, after
        // the space the calling convention reserves for those four.
        MEM_WU(16, kStack) = ram;
        MEM_WU(20, kStack) = size;
        MEM_WU(24, kStack) = kQueue;
        osPiStartDma_vantic(rdram, &ctx_);
    }

    palimon::RdramWindow window_;
    vantic_context ctx_{};
};

TEST_F(CartridgeDma, ReadsImageBytesThroughTheSwizzle) {
    pi_start_dma(0, 0x00001000u, 0x80100000u, 0x100);
    for (std::uint32_t i = 0; i < 0x100; i++) {
        ASSERT_EQ(guest_byte(0x80100000u + i), image_byte(0x1000 + i)) << i;
    }
    EXPECT_EQ(completions(), 1);
    EXPECT_EQ(ctx_.r2, 0u);
    // Big-endian image bytes 0x1000..0x1003 form the guest word at 0x80100000.
    const std::uint32_t word =
        (image_byte(0x1000) << 24) | (image_byte(0x1001) << 16) | (image_byte(0x1002) << 8) | image_byte(0x1003);
    // Loading a whole word checks the byte order within it, which byte reads through the same
    // swizzle would not show.
    EXPECT_EQ(vantic_load_word(rdram(), 0x80100000u), word);
}

TEST_F(CartridgeDma, UnalignedReadTouchesOnlyItsBytes) {
    std::uint8_t* rdram = window_.get();
    MEM_WU(0, 0x80000000u) = 0xAAAAAAAAu;
    MEM_WU(4, 0x80000000u) = 0xAAAAAAAAu;
    // Writes bytes 1 to 5 and so crosses a word boundary; bytes 0 and 6 must keep their 0xAA.
    vantic::do_dma(rdram, kQueue, 0x80000001u, 0x10000000u, 5, 0);
    EXPECT_EQ(guest_byte(0x80000000u), 0xAA);
    for (std::uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(guest_byte(0x80000001u + i), image_byte(i));
    }
    EXPECT_EQ(guest_byte(0x80000006u), 0xAA);
}

TEST_F(CartridgeDma, BoundsOfImageAndWindow) {
    std::uint8_t* rdram = window_.get();
    struct Case {
        const char* name;
        std::uint32_t ram;
        std::uint32_t physical;
        std::uint32_t size;
        bool completes;
    };
    // The first case starts 4 bytes before the image end: 4 image bytes arrive, then 8 zeros.
    // Reads past the image still complete, while a bad destination or an unknown region posts no
    // completion.
    const Case cases[] = {
        {"past the image end reads zeros", 0x80200000u, 0x10000000u + kImageSize - 4, 12, true},
        {"wholly past the image", 0x80200100u, 0x1FFFFFF0u, 8, true},
        {"destination past the window", 0x9FFFFFF0u, 0x10000000u, 0x20, false},
        {"destination wraps around 32 bits", 0xFFFFFFF0u, 0x10000000u, 0x20, false},
        {"destination below the window", 0x00001000u, 0x10000000u, 4, false},
        {"unknown region", 0x80200200u, 0x06000000u, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        palimon::reset_external_messages();
        osCreateMesgQueue(rdram, static_cast<std::int32_t>(kQueue), static_cast<std::int32_t>(kRing), 8);
        // Prefills valid destinations with 0xEE, so that zeros found later must have been written
        // by the transfer. 0x9FFFFFF0 + 0x20 is 0xA0000010, past the window, so that case is not
        // filled and is expected to stay 0 below.
        if (c.ram >= 0x80000000u && c.ram < 0xA0000000u && c.ram + 0x20 <= 0xA0000000u) {
            for (std::uint32_t i = 0; i < c.size; i++) {
                MEM_BU(i, c.ram) = 0xEE;
            }
        }
        vantic::do_dma(rdram, kQueue, c.ram, c.physical, c.size, 0);
        EXPECT_EQ(completions(), c.completes ? 1 : 0);
    }
    for (std::uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(guest_byte(0x80200000u + i), image_byte(kImageSize - 4 + i));
    }
    for (std::uint32_t i = 4; i < 12; i++) {
        EXPECT_EQ(guest_byte(0x80200000u + i), 0);
    }
    // The unknown region was refused, so the prefill is still there.
    EXPECT_EQ(guest_byte(0x80200200u), 0xEE);
    EXPECT_EQ(guest_byte(0x9FFFFFF0u), 0) << "a refused transfer writes nothing";
}

TEST_F(CartridgeDma, RomWritesAreDroppedWithoutThrowing) {
    // Direction 1 goes from RDRAM to the device. Neither the ROM nor the 0x04000000 region accepts
    // it, and no completion is posted.
    EXPECT_NO_THROW(vantic::do_dma(rdram(), kQueue, 0x80100000u, 0x10000000u, 16, 1));
    EXPECT_NO_THROW(vantic::do_dma(rdram(), kQueue, 0x80100000u, 0x04000000u, 16, 1));
    EXPECT_EQ(completions(), 0);
    EXPECT_EQ(vantic::get_rom()[0], image_byte(0));
}

TEST_F(CartridgeDma, EPiThroughTheCartridgeHandle) {
    std::uint8_t* rdram = window_.get();
    osCartRomInit_vantic(rdram, &ctx_);
    // The handle's guest address, sign-extended in the result register.
    EXPECT_EQ(ctx_.r2, 0xFFFFFFFF80800000ull);
    EXPECT_EQ(MEM_BU(4, 0x80800000u), 0);
    // The cartridge's physical base 0x10000000, seen through the uncached segment at 0xA0000000.
    EXPECT_EQ(MEM_WU(12, 0x80800000u), 0xB0000000u);

    // The I/O message carries what the plain call passes as arguments: the queue at offset 4, then
    // the RDRAM address, the device address and the size.
    MEM_WU(4, kIoMessage) = kQueue;
    MEM_WU(8, kIoMessage) = 0x80300000u;
    MEM_WU(12, kIoMessage) = 0x00001000u;
    MEM_WU(16, kIoMessage) = 0x40;
    ctx_.r4 = 0xFFFFFFFF80800000ull;
    ctx_.r5 = kIoMessage;
    ctx_.r6 = 0;
    osEPiStartDma_vantic(rdram, &ctx_);
    for (std::uint32_t i = 0; i < 0x40; i++) {
        ASSERT_EQ(guest_byte(0x80300000u + i), image_byte(0x1000 + i));
    }
    EXPECT_EQ(completions(), 1);

    // An I/O read of the image's first word.
    ctx_.r5 = 0;
    // For this call r5 is the device address and r6 the guest address that receives the word.
    ctx_.r6 = 0x80300100u;
    osEPiReadIo_vantic(rdram, &ctx_);
    EXPECT_EQ(
        vantic_load_word(rdram, 0x80300100u),
        static_cast<std::uint32_t>(image_byte(0) << 24 | image_byte(1) << 16 | image_byte(2) << 8 | image_byte(3)));
}

// Adds an open 32 KiB save in a temporary folder named after the process id, so that parallel runs
// do not share files. No saving thread is started.
class SramDma : public CartridgeDma {
protected:
    void SetUp() override {
        CartridgeDma::SetUp();
        folder_ = std::filesystem::temp_directory_path() / ("qvc-sram-dma-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        vantic::register_config_path(folder_);
        vantic::start_game("test.sram", "");
        vantic::set_save_type(vantic::SaveType::Sram);
        // Comes last, because the path is built from the config folder and game id, and the buffer
        // size from the save type.
        palimon::open_save_file();
    }
    void TearDown() override {
        palimon::reset_saving();
        vantic::reset_game_start();
        vantic::set_save_type(vantic::SaveType::None);
        std::filesystem::remove_all(folder_);
        CartridgeDma::TearDown();
    }
    std::filesystem::path folder_;
};

TEST_F(SramDma, WritesAndReadsTheSaveAreaClippedToTheBuffer) {
    std::uint8_t* rdram = window_.get();
    for (std::uint32_t i = 0; i < 16; i++) {
        MEM_BU(i, 0x80100000u) = static_cast<std::uint8_t>(0x40 + i);
    }
    vantic::do_dma(rdram, kQueue, 0x80100000u, 0x08000010u, 16, 1);
    // Runs past the 32 KiB buffer: only the bytes inside it are kept.
    vantic::do_dma(rdram, kQueue, 0x80100000u, 0x08000000u + 32768 - 4, 16, 1);
    // The second transfer starts at offset 32764, so only its first 4 bytes, 0x40 to 0x43, fit;
    // the last one lands at 32767.
    const std::vector<std::uint8_t> buffer = palimon::save_buffer_snapshot();
    ASSERT_EQ(buffer.size(), 32768u);
    EXPECT_EQ(buffer[0x10], 0x40);
    EXPECT_EQ(buffer[0x1F], 0x4F);
    EXPECT_EQ(buffer[32767], 0x43);

    vantic::do_dma(rdram, kQueue, 0x80200000u, 0x08000010u, 16, 0);
    for (std::uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(guest_byte(0x80200000u + i), 0x40 + i);
    }
    vantic::do_dma(rdram, kQueue, 0x80200000u, 0x08100000u, 16, 0);
    EXPECT_EQ(guest_byte(0x80200000u), 0x40) << "a read wholly past the buffer leaves RDRAM alone";
    // All four transfers complete, including the clipped write and the read that moved nothing.
    EXPECT_EQ(completions(), 4);
    // The two writes left their signals pending, so a cycle run by hand finds work to do.
    EXPECT_TRUE(palimon::run_saving_cycle());
}

// Uses a window of its own, without the fixture, since the transfer is expected to exit with
// status 1 before any save is needed.
TEST(SramDmaDeath, SramWithAnotherSaveTypeEndsTheProgram) {
    palimon::RdramWindow window;
    vantic::set_save_type(vantic::SaveType::None);
    EXPECT_EXIT(vantic::do_dma(window.get(), kQueue, 0x80100000u, 0x08000000u, 4, 1), ::testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type");
}

}  // namespace
