/*
 * Serves the guest's cartridge transfers. The physical address picks the region, the ROM image
 * from 0x10000000 and save memory from 0x08000000 up to there, and a direction of 0 means a read.
 * Bytes are moved before do_dma returns, and a message on the guest's queue then reports
 * completion; a request that is logged and dropped posts none. The image is kept here without a
 * lock, so it has to be in place before guest code runs.
 */
#include "console/runtime/cartridge_dma.h"

#include <cstdio>
#include <vector>

#include "base/platform/log.h"
#include "console/os/error_handling.h"
#include "console/os/message_queue.h"
#include "console/runtime/saves.h"
#include "vantic_abi.h"

namespace vantic {
namespace {

constexpr std::uint32_t kSramStart = 0x08000000u;
constexpr std::uint32_t kRomStart = 0x10000000u;

std::vector<std::uint8_t> rom;

// Depends on set_save_type having run: a save type other than Sram or AllowAll shows the message
// and quits.
void require_sram(int line) {
    if (!sram_allowed()) {
        palimon::error_handling::message_box("Attempted to use SRAM saving with other save type");
        palimon::error_handling::quick_exit(__FILE__, line, "do_dma", 1);
    }
}

}  // namespace

// Moves the vector in and replaces the old image, so spans taken from get_rom before this call no
// longer hold.
void set_rom_contents(std::vector<std::uint8_t>&& bytes) { rom = std::move(bytes); }

std::span<const std::uint8_t> get_rom() { return rom; }

bool is_rom_loaded() { return !rom.empty(); }

bool do_rom_read(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical, std::uint32_t count) {
    if (!vantic_in_window(ram_address, count) || physical < kRomStart) {
        return false;
    }
    // 64 bits wide so that adding i cannot wrap. Physical 0x10001000 gives image offset 0x1000.
    const std::uint64_t image_offset = physical - kRomStart;
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint64_t source = image_offset + i;
        // Past the end of the image the guest gets zeros: with a 0x2000-byte image, 16 bytes from
        // offset 0x1FF8 are 8 image bytes and 8 zeros.
        MEM_BU(i, ram_address) = source < rom.size() ? rom[source] : 0;
    }
    return true;
}

bool do_rom_pio(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical) {
    return do_rom_read(rdram, ram_address, physical, 4);
}

void do_dma(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t ram_address, std::uint32_t physical,
            std::uint32_t size, std::uint32_t direction) {
    if (direction != 0) {
        if (physical >= kRomStart) {
            // Reported and dropped: an exception here would end the whole program from a game thread.
            platform::log::print(platform::log::Area::Warn, "ROM DMA write unimplemented, phys address 0x%08X",
                                 physical);
            return;
        }
        if (physical < kSramStart) {
            platform::log::print(platform::log::Area::Warn, "PI DMA write to unknown region, phys address 0x%08X",
                                 physical);
            return;
        }
        require_sram(299);
        // save_write would clip a bad range; checking first drops the whole request.
        if (!vantic_in_window(ram_address, size)) {
            platform::log::print(platform::log::Area::Warn, "PI DMA from outside RDRAM, address 0x%08X size 0x%X",
                                 ram_address, size);
            return;
        }
        palimon::save_write(rdram, ram_address, physical - kSramStart, size);
    } else {
        if (physical >= kRomStart) {
            if (!do_rom_read(rdram, ram_address, physical, size)) {
                platform::log::print(platform::log::Area::Warn, "PI DMA to outside RDRAM, address 0x%08X size 0x%X",
                                     ram_address, size);
                return;
            }
        } else if (physical < kSramStart) {
            platform::log::print(platform::log::Area::Warn, "PI DMA read from unknown region, phys address 0x%08X",
                                 physical);
            return;
        } else {
            require_sram(282);
            if (!vantic_in_window(ram_address, size)) {
                platform::log::print(platform::log::Area::Warn, "PI DMA to outside RDRAM, address 0x%08X size 0x%X",
                                     ram_address, size);
                return;
            }
            palimon::save_read(rdram, ram_address, physical - kSramStart, size);
        }
    }
    // Posted last in both directions, so a guest thread woken by it finds the transfer done.
    palimon::enqueue_external_message_src(static_cast<std::int32_t>(queue), 0, false, palimon::EventMessageSource::PI);
}

}  // namespace vantic
