#include "console/runtime/library_calls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "console/os/message_queue.h"
#include "console/os/os_types.h"
#include "console/os/rdram.h"
#include "console/os/threads.h"
#include "console/os/timers.h"
#include "console/runtime/abi_services.h"

namespace {

class StillClock : public palimon::ClockSource {
public:
    std::chrono::steady_clock::time_point now() const override {
        return palimon::get_start() + std::chrono::seconds(1);
    }
};

gpr sext(std::uint32_t value) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(value))); }

// Each line of the console-side caller: a name, then a0-a3 and six stack words from sp + 16.
std::map<std::string, std::vector<std::uint32_t>> run_mips_caller() {
    std::map<std::string, std::vector<std::uint32_t>> lines;
#ifdef QVC_MIPS_CALLER
    FILE* pipe = popen((std::string(QVC_QEMU_MIPS " ") + QVC_MIPS_CALLER).c_str(), "r");
    if (pipe == nullptr) {
        return lines;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe)) {
        std::istringstream in(buffer);
        std::string name;
        in >> name;
        std::string word;
        while (in >> word) {
            std::uint64_t value = std::stoull(word, nullptr, 16);
            if (word.size() > 8) {
                lines[name].push_back(static_cast<std::uint32_t>(value >> 32));
            }
            lines[name].push_back(static_cast<std::uint32_t>(value));
        }
    }
    pclose(pipe);
#endif
    return lines;
}

// Puts what a compiled caller left in a0-a3 and on its stack into a context and its guest stack.
void load_call(std::uint8_t* rdram, vantic_context* ctx, const std::vector<std::uint32_t>& words) {
    vantic::prepare_context(ctx);
    ctx->r4 = sext(words[0]);
    ctx->r5 = sext(words[1]);
    ctx->r6 = sext(words[2]);
    ctx->r7 = sext(words[3]);
    ctx->r29 = sext(0x80300000u);
    for (std::size_t i = 4; i < words.size(); i++) {
        palimon::guest_word(rdram, static_cast<std::int32_t>(0x80300000u + 16 + 4 * (i - 4))) =
            static_cast<std::int32_t>(words[i]);
    }
}

// Argument and result placement of the entry points, against what mips-linux-gnu-gcc -mabi=32 generates for the
// same prototypes (built and run under QEMU).
TEST(LibraryCalls, PlacementMatchesACompiledCaller) {
    auto lines = run_mips_caller();
#ifndef QVC_MIPS_CALLER
    GTEST_SKIP() << "no cross compiler for the console's processor";
#endif
    ASSERT_EQ(lines.size(), 3u);
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    StillClock clock;
    palimon::set_clock_source(&clock);
    const std::uint64_t now = osGetCount();
    vantic_context ctx;

    // osSetTimer(timer, countdown 0x100000002, interval 0x300000004, queue, 0x55): a1 skipped.
    load_call(rdram, &ctx, lines.at("osSetTimer"));
    ctx.r2 = 0x77;
    osSetTimer_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    std::uint64_t interval, value;
    std::memcpy(&interval, palimon::guest_ptr(rdram, static_cast<std::int32_t>(0x80100008u)), 8);
    std::memcpy(&value, palimon::guest_ptr(rdram, static_cast<std::int32_t>(0x80100010u)), 8);
    EXPECT_EQ(interval, 0x0000000300000004ull);
    EXPECT_EQ(value, now + 0x0000000100000002ull);
    EXPECT_EQ(palimon::guest_word(rdram, static_cast<std::int32_t>(0x80100018u)),
              static_cast<std::int32_t>(0x80100100u));
    EXPECT_EQ(palimon::guest_word(rdram, static_cast<std::int32_t>(0x8010001Cu)), 0x55);
    osStopTimer(rdram, static_cast<std::int32_t>(0x80100000u));

    // osCreateThread(thread, 7, entry, arg, stack 0x80400000, priority 20): stack words 5 and 6.
    palimon::reset_scheduler();
    load_call(rdram, &ctx, lines.at("osCreateThread"));
    osCreateThread_vantic(rdram, &ctx);
    OSThread* thread = palimon::thread_ptr(rdram, static_cast<std::int32_t>(0x80100200u));
    EXPECT_EQ(thread->id, 7);
    EXPECT_EQ(thread->priority, 20);
    EXPECT_EQ(static_cast<std::uint32_t>(thread->sp), 0x80400000u - 16);
    EXPECT_EQ(thread->state, 0);  // never started: its host thread sleeps for good and never reads the window

    // A 64-bit result: high half in v0, low half in v1, as the caller reads it back.
    EXPECT_EQ(lines.at("osGetTime"), (std::vector<std::uint32_t>{1, 5}));
    osSetTime(0x0000000100000005ull);
    osGetTime_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(ctx.r3, 5u);
    osSetTime(0x0000000180000000ull);
    osGetTime_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFF80000000ull);
    palimon::set_clock_source(nullptr);
}

TEST(LibraryCalls, ResultsAndPlainEntries) {
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    palimon::reset_external_messages();
    palimon::set_entrypoint_thread();
    vantic_context ctx;
    vantic::prepare_context(&ctx);

    // osRecvMesg on an empty queue without blocking: -1 as a 64-bit value.
    ctx.r4 = sext(0x80180000u);
    ctx.r5 = sext(0x80190000u);
    ctx.r6 = 2;
    osCreateMesgQueue_vantic(rdram, &ctx);
    ctx.r5 = sext(0x80190100u);
    ctx.r6 = 0;
    osRecvMesg_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r2, ~0ull);
    ctx.r5 = 0x80000009u;  // message with the top bit set
    osSendMesg_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    ctx.r5 = sext(0x80190100u);
    osRecvMesg_vantic(rdram, &ctx);
    EXPECT_EQ(static_cast<std::uint32_t>(palimon::guest_word(rdram, static_cast<std::int32_t>(0x80190100u))),
              0x80000009u);

    // A count past 2^32 reaches the game wrapped, zero-extended.
    struct HundredSeconds : palimon::ClockSource {
        std::chrono::steady_clock::time_point now() const override {
            return palimon::get_start() + std::chrono::seconds(100);
        }
    } clock;
    palimon::set_clock_source(&clock);
    osGetCount_vantic(rdram, &ctx);
    palimon::set_clock_source(nullptr);
    EXPECT_EQ(ctx.r2, 4'687'500'000ull - (1ull << 32));

    ctx.r2 = 0x1234;
    osVoiceInit_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 11u);
    ctx.r2 = 0x1234;
    osVoiceGetReadData_vantic(rdram, &ctx);
    __osDisableInt_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0x1234u);
    __osSetFpcCsr_vantic(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
}

}  // namespace
