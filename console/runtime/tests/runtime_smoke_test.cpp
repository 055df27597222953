// The whole runtime with a fake game made of host functions: start from the command line, boot from a stored
// image, threads, VI messages, cartridge DMA, a save, quit and shut-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "console/os/lifecycle.h"
#include "console/os/message_queue.h"
#include "console/os/threads.h"
#include "console/os/vi.h"
#include "console/runtime/io_library_calls.h"
#include "runtime_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kEntry = 0x80000400u;
constexpr std::uint32_t kIdleEntry = 0x80000500u;
constexpr std::uint32_t kMainEntry = 0x80000600u;
constexpr std::int32_t kIdleThread = static_cast<std::int32_t>(0x80100000u);
constexpr std::int32_t kMainThread = static_cast<std::int32_t>(0x80100100u);
constexpr std::int32_t kViQueue = static_cast<std::int32_t>(0x80110000u);
constexpr std::int32_t kPiQueue = static_cast<std::int32_t>(0x80110040u);
constexpr std::uint32_t kMode = 0x80120000u;
constexpr std::uint32_t kDmaTarget = 0x80130000u;
constexpr std::uint32_t kSaveSource = 0x80140000u;
constexpr std::uint32_t kSramHandle = 0x80150000u;
constexpr std::uint32_t kIoMessage = 0x80150100u;
constexpr std::uint32_t kStack = 0x80160000u;
constexpr std::size_t kImageSize = 0x4000;

// 13 is odd, so the values repeat only after 256 bytes and a copy shifted by less than that is
// noticed. For example, offset 0x2000 gives 5 and 0x2001 gives 18. The first four bytes are later
// replaced by the byte-order mark, but the checks read from 0x1000 upwards.
std::uint8_t image_byte(std::size_t i) { return static_cast<std::uint8_t>(i * 13 + 5); }

// Filled in by game threads and runtime callbacks and read by the test once start() has returned,
// hence the atomics.
struct Observed {
    std::atomic<int> vi_messages{0};
    std::atomic<bool> dma_ok{false};
    std::atomic<bool> boot_code_ok{false};
    std::atomic<int> updates{0};
    std::atomic<int> vi_callbacks{0};
    std::atomic<int> screen_updates{0};
    std::atomic<bool> renderer_shut_down{false};
    std::atomic<bool> renderer_destroyed{false};
};
Observed observed;

// Calls a library function the way translated game code does: the first four arguments go into r4
// to r7 and the rest onto the stack from offset 16. In the seven-argument osPiStartDma call, the
// RDRAM address lands at kStack + 16, the size at + 20 and the queue at + 24.
void call(vantic_func_t function, std::uint8_t* rdram, std::initializer_list<std::uint32_t> args) {
    vantic_context ctx{};
    // The casts sign-extend the address, so 0x80160000 becomes 0xFFFFFFFF80160000, the form in
    // which a 64-bit MIPS register holds it.
    ctx.r29 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(kStack)));
    gpr* regs[4] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
    int i = 0;
    for (std::uint32_t arg : args) {
        if (i < 4) {
            *regs[i] = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(arg)));
        } else {
            vantic_store_word(rdram, kStack + 16 + 4 * (i - 4), arg);
        }
        i++;
    }
    function(rdram, &ctx);
}

// Plays the game's part in a fixed order: display messages, a cartridge read, a save, then quit.
// Results go into `observed`, and the test checks them after the runtime has shut down.
void main_thread(std::uint8_t* rdram, vantic_context*) {
    // Message storage lies at 0x80110100 and 0x80110240, apart from both queue structures and from
    // the slot at 0x80110080 that receives the messages.
    osCreateMesgQueue(rdram, kViQueue, kViQueue + 0x100, 4);
    osCreateMesgQueue(rdram, kPiQueue, kPiQueue + 0x200, 4);
    // The copy goes straight into host memory, so the KSEG0 base is subtracted to turn the address
    // into an offset.
    std::memcpy(rdram + (kMode - 0x80000000u), &palimon::dummy_vi_mode(), sizeof(palimon::OSViMode));
    call(osViSetMode_vantic, rdram, {kMode});
    call(osViSwapBuffer_vantic, rdram, {0x80300000u});
    call(osViSetEvent_vantic, rdram, {static_cast<std::uint32_t>(kViQueue), 0x77, 1});
    // Each receive blocks until a message arrives. One with another value still uses up a turn but
    // is not counted, so the total would end below 10.
    for (int i = 0; i < 10; i++) {
        std::int32_t message_slot = static_cast<std::int32_t>(0x80110080u);
        osRecvMesg(rdram, kViQueue, message_slot, OS_MESG_BLOCK);
        if (vantic_load_word(rdram, 0x80110080u) == 0x77) {
            observed.vi_messages++;
        }
    }
    // The queue is not read again after the loop, so the event is set anew with queue 0 before the
    // next step.
    call(osViSetEvent_vantic, rdram, {0, 0, 1});

    // Cartridge read: osPiStartDma(io message, priority, direction, device address, RDRAM, size, queue).
    call(osPiStartDma_vantic, rdram,
         {kIoMessage, 0, 0, 0x2000, kDmaTarget, 0x100, static_cast<std::uint32_t>(kPiQueue)});
    // The completion message has to arrive before the target is compared, or the loop could read
    // bytes not yet copied. Slot 0 means that the message itself is not wanted.
    osRecvMesg(rdram, kPiQueue, 0, OS_MESG_BLOCK);
    bool same = true;
    for (std::uint32_t i = 0; i < 0x100; i++) {
        same = same && MEM_BU(i, kDmaTarget) == image_byte(0x2000 + i);
    }
    observed.dma_ok = same;
    // The boot code starts at image offset 0x1000 and the image is 0x4000 long, so 0x3000 bytes
    // arrive at kEntry. Offset 0x2FFF holds the last image byte and 0x3000 must still be zero.
    observed.boot_code_ok = MEM_BU(0, kEntry) == image_byte(0x1000) && MEM_BU(0x2FFF, kEntry) == image_byte(0x3FFF) &&
                            MEM_BU(0x3000, kEntry) == 0;

    // A save through the SRAM area.
    for (std::uint32_t i = 0; i < 16; i++) {
        MEM_BU(i, kSaveSource) = static_cast<std::uint8_t>(0xC0 + i);
    }
    // Offset 12 of the handle is its base address. The device address 0x100 in the I/O message is
    // relative to it, so the 16 bytes end up at offset 0x100 of the save file.
    MEM_WU(12, kSramHandle) = 0xA8000000u;
    MEM_WU(4, kIoMessage) = static_cast<std::uint32_t>(kPiQueue);
    MEM_WU(8, kIoMessage) = kSaveSource;
    MEM_WU(12, kIoMessage) = 0x100;
    MEM_WU(16, kIoMessage) = 16;
    // Direction 1 writes from RDRAM to the device, the reverse of the cartridge read above.
    call(osEPiStartDma_vantic, rdram, {kSramHandle, kIoMessage, 1});
    osRecvMesg(rdram, kPiQueue, 0, OS_MESG_BLOCK);

    // The idle thread has to go first, since the stop below counts on no other game thread being
    // left to run.
    osDestroyThread(rdram, kIdleThread);
    palimon::quit();
    // With nobody left to hand the processor to, the thread parks in the OS layer now that the program quits.
    osStopThread(rdram, 0);
    ADD_FAILURE() << "a stopped thread ran again after quit";
}

// The main thread gets priority 10 against this thread's 1, so it takes the processor whenever it
// can run.
void idle_thread(std::uint8_t* rdram, vantic_context*) {
    runtime_test::start_game_thread(rdram, kMainThread, 2, kMainEntry, 0x80180000u, 10);
    pause_self(rdram);
}

void boot(std::uint8_t* rdram, vantic_context*) {
    runtime_test::start_game_thread(rdram, kIdleThread, 1, kIdleEntry, 0x80170000u, 1);
}

// The offsets count from the section's address: kEntry + 0x200 is kMainEntry. A change to the
// table therefore needs the same change in the entry constants, and in the count of 3 in the
// section entry.
FuncEntry boot_functions[] = {
    {&boot, 0x000, 4},
    {&idle_thread, 0x100, 4},
    {&main_thread, 0x200, 4},
};
SectionTableEntry boot_sections[] = {{0x1000, kEntry, 0x100000, 0, boot_functions, 3, nullptr, 0, 0}};

// Records shutdown() and destruction separately, as the runtime is expected to do both.
class FakeContext final : public runtime_test::NullRendererContext {
public:
    void update_screen() override { observed.screen_updates++; }
    void shutdown() override { observed.renderer_shut_down = true; }
    ~FakeContext() override { observed.renderer_destroyed = true; }
};

TEST(RuntimeSmoke, BootsAFakeGameFromTheStoredImageAndShutsDownInOrder) {
    const fs::path folder = runtime_test::fresh_config_folder("qvc-runtime-smoke-");

    std::vector<std::uint8_t> image(kImageSize);
    for (std::size_t i = 0; i < image.size(); i++) {
        image[i] = image_byte(i);
    }
    vantic::GameEntry game;
    game.header_name = "SMOKE";
    game.display_name = "Smoke Test";
    game.game_id = "smoke.n64.test";
    game.mod_game_id = "smoke";
    game.save_type = vantic::SaveType::Sram;
    game.entry_address = static_cast<std::int32_t>(kEntry);
    game.entry = &boot;
    runtime_test::install_fake_game(folder, std::move(image), game, boot_sections);

    // The game is picked by its mod id "smoke", while the stored image and the save file are named
    // after the full game id.
    const char* argv[] = {"smoke", "--game", "smoke"};
    vantic::Configuration config = runtime_test::fake_game_configuration<FakeContext>(3, argv);
    config.gfx_callbacks.update_gfx = [](void*) { observed.updates++; };
    config.events_callbacks.vi_callback = [] { observed.vi_callbacks++; };

    EXPECT_EQ(vantic::start(config), 0);

    EXPECT_EQ(observed.vi_messages.load(), 10);
    EXPECT_TRUE(observed.dma_ok.load());
    EXPECT_TRUE(observed.boot_code_ok.load());
    EXPECT_GT(observed.updates.load(), 0);
    // These counters are lower bounds because callbacks and screen updates also happen outside the
    // ten receives.
    EXPECT_GE(observed.vi_callbacks.load(), 10);
    EXPECT_GE(observed.screen_updates.load(), 10);
    EXPECT_TRUE(observed.renderer_shut_down.load());
    EXPECT_TRUE(observed.renderer_destroyed.load());

    std::ifstream save(folder / "saves" / "smoke.n64.test.bin", std::ios::binary);
    std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(save), std::istreambuf_iterator<char>()};
    // Only 16 bytes were written, but the file has the full SRAM size. The write came just before
    // quit, so its presence here shows that shut-down did not lose it.
    ASSERT_EQ(saved.size(), 32768u);
    for (std::uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(saved[0x100 + i], 0xC0 + i);
    }
    EXPECT_TRUE(fs::is_directory(folder / "mods"));
    fs::remove_all(folder);
}

}  // namespace
