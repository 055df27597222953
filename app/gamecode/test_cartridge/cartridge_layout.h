/* Where the test cartridge keeps the data it reads by DMA: past the boot code, so only a transfer brings it in, and
   clear of the screen-border art that pack_cartridge.py places where the real cartridge keeps it. */
#ifndef QVC_TEST_CARTRIDGE_LAYOUT_H
#define QVC_TEST_CARTRIDGE_LAYOUT_H

#define CARTRIDGE_ASSET_OFFSET 0x200000u
#define CARTRIDGE_ASSET_SIZE 0x800u
#define CARTRIDGE_IMAGE_SIZE 0x800000u

/* Two stage backgrounds, where the border manifest's screens "stage0" and "stage1" find them, and the bytes of each
   (its palette) that the program loads. */
#define CARTRIDGE_BACKGROUND_0 0xB0200u
#define CARTRIDGE_BACKGROUND_1 0xBD3C0u
#define CARTRIDGE_BACKGROUND_SIZE 0x200u

#endif
