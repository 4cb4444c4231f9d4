/* Links dither_linked and octree_linked as a build without OpenGL and without shared
 * libraries does, calls every function of Dither.h and Octree.h from C and checks what a
 * CPU-mode context and the palette builder give. Exit status 0 when everything holds. */
#include "Dither.h"
#include "Octree.h"
#include "gdi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts the checks that did not hold; the exit status at the end depends only on whether it is
   still zero. */
static int failed = 0;

/* Reports the failed description on stderr and counts it, but does not stop, so every later check
   still runs and reports. */
static void check(int holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "gl_free_program: %s\n", what);
        ++failed;
    }
}

enum { kWidth = 300, kHeight = 460 }; /* enough pixels for the CPU path's second thread */

int main(void) {
    /* The 32-bit pitch serves both the image and the octree builder calls; the indices get their
       own 8-bit pitch. */
    const int32_t pitch = CalcPitch(kWidth, 32);
    const int32_t indexPitch = CalcPitch(kWidth, 8);
    uint8_t* image = malloc((size_t)CalcSize(kWidth, 32, kHeight));
    uint8_t* indices = malloc((size_t)CalcSize(kWidth, 8, kHeight));
    uint8_t palette[1024];
    uint8_t built[1024];
    /* Status 2 keeps an allocation failure apart from failed checks, which give 1. */
    if (image == NULL || indices == NULL) return 2;
    /* Entry i gets byte 0 = i % 6 * 51, byte 1 = i / 6 % 7 * 42, byte 2 = i / 42 * 51; for i = 43
       that is 51, 0, 51. Entries 252 to 255 repeat i in all three bytes, and byte 3 is always
       zero. */
    for (int i = 0; i < 256; ++i) { /* a 6 x 7 x 6 colour cube, then grey */
        const int cube = i < 252;
        palette[4 * i] = (uint8_t)(cube ? i % 6 * 51 : i);
        palette[4 * i + 1] = (uint8_t)(cube ? i / 6 % 7 * 42 : i);
        palette[4 * i + 2] = (uint8_t)(cube ? i / 42 * 51 : i);
        palette[4 * i + 3] = 0;
    }
    /* Byte 0 is a horizontal ramp (x = 299 gives 254), byte 1 a vertical one, and byte 2 wraps
       modulo 256 as (x + y) * 7 grows, so neighbouring pixels differ and the dither has work to
       do. */
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = image + (size_t)pitch * y + 4 * x;
            p[0] = (uint8_t)(x * 255 / kWidth);
            p[1] = (uint8_t)(y * 255 / kHeight);
            p[2] = (uint8_t)((x + y) * 7);
            p[3] = 0;
        }
    }

    /* Flag 2 asks for GPU mode, which this build must refuse with NULL; destroying through the
       address of that NULL pointer is exercised as well. */
    DitherGLState* gpu = CreateDitherContextEx(2);
    check(gpu == NULL, "GPU mode was granted without OpenGL");
    DestroyDitherGLContext(&gpu);
    DitherGLState* context = CreateDitherGLContext();
    check(context != NULL, "no context");
    check(Dither(context, 32, kWidth, kHeight, image, palette, 256, indices) == DITHER_OK,
          "Dither did not finish");
    /* Each index is recomputed from its own position and colour alone, so any dependence on
       threading or row order in Dither would show as a difference. */
    long differing = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = image + (size_t)pitch * y + 4 * x;
            differing += indices[(size_t)indexPitch * y + x] !=
                         DitherPixel(x, y, p[2], p[1], p[0], palette, 256);
        }
    }
    check(differing == 0, "Dither and DitherPixel disagree");
    /* Sums of the results, to compare a build for another target (WebAssembly) with this. */
    uint32_t indexSum = 0, paletteSum = 0;
    /* A wrapping polynomial hash (sum * 31 + byte, modulo 2^32) that depends on the order of the
       indices as well as their values. */
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            indexSum = indexSum * 31u + indices[(size_t)indexPitch * y + x];
    /* 2^29 pixels of 4 bytes make a row of 2^31 bytes, one past INT32_MAX; the buffers given are
       far smaller than such a row. */
    check(Dither(context, 32, 1 << 29, 1, image, palette, 256, indices) == DITHER_TOO_LARGE,
          "a row of 2^31 bytes was not refused");
    /* CalcSize gives 0 for a size out of range; 4 pixels of 3 bytes are 12 bytes, already a
       multiple of 4. */
    check(CalcSize(1 << 29, 32, 1) == 0 && CalcPitch(4, 24) == 12, "CalcSize or CalcPitch");
    DestroyDitherGLContext(&context);

    /* 0xAA marks bytes the builder leaves alone, which the check on byte 3 of entry 0 relies on. */
    memset(built, 0xAA, sizeof built);
    check(CreateOctreePaletteRGB8888(image, kWidth, kHeight, pitch, 256, 8, built) ==
              OCTREE_WRITTEN,
          "no palette from 32-bit rows");
    check(built[3] == 0xAA, "byte 3 of an entry written");
    for (int i = 0; i < 1024; ++i)
        paletteSum = paletteSum * 31u + built[i];
    printf("gl_free_program: index sum %u, palette sum %u\n", (unsigned)indexSum,
           (unsigned)paletteSum);
    /* One colour past OCTREE_MAX_COLORS must be refused with OCTREE_NOT_WRITTEN. */
    check(CreateOctreePaletteRGB8888(image, kWidth, kHeight, pitch, OCTREE_MAX_COLORS + 1, 8,
                                     built) == OCTREE_NOT_WRITTEN,
          "more than 256 colours allowed");
    /* 3 pixels of 24 bits are 9 bytes, padded to the next multiple of 4, 12. */
    check(GetBitmapPitch(24, 3) == 12, "GetBitmapPitch");

    /* The same rows as a 24-bit bitmap: its palette equals the one from 24-bit rows. */
    BITMAPINFOHEADER header;
    /* Zeroing leaves biCompression at BI_RGB; a positive biHeight makes the section bottom-up. */
    memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biPlanes = 1;
    header.biBitCount = 32;
    HDC dc = CreateCompatibleDC(NULL);
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, &header, DIB_RGB_COLORS, &bits, NULL, 0);
    check(dc != NULL && bitmap != NULL, "no bitmap");
    if (bitmap != NULL) {
        memcpy(bits, image, (size_t)CalcSize(kWidth, 32, kHeight));
        /* Get24BitBits is given only the DC, so the bitmap must be selected into it; the previous
           object is put back before the bitmap itself is passed on. */
        HBITMAP previous = SelectObject(dc, bitmap);
        uint8_t* rows24 = malloc((size_t)CalcSize(kWidth, 24, kHeight));
        uint8_t fromRows[1024], fromBitmap[1024];
        /* Both palettes start alike, so memcmp over all 1024 bytes also compares the entries past
           the 64 written. */
        memset(fromRows, 0x55, sizeof fromRows);
        memset(fromBitmap, 0x55, sizeof fromBitmap);
        /* Get24BitBits reports success as 1. */
        check(rows24 != NULL && Get24BitBits(dc, kWidth, kHeight, rows24) == 1, "Get24BitBits");
        check(CreateOctreePaletteRGB888(rows24, kWidth, kHeight, CalcPitch(kWidth, 24), 64, 8,
                                        fromRows) == OCTREE_WRITTEN,
              "no palette from 24-bit rows");
        SelectObject(dc, previous);
        check(CreateOctreePaletteFromHBITMAP(dc, bitmap, kWidth, kHeight, 64, 8, fromBitmap) ==
                  OCTREE_WRITTEN,
              "no palette from the bitmap");
        check(memcmp(fromRows, fromBitmap, sizeof fromRows) == 0,
              "the bitmap's palette differs from its rows'");
        free(rows24);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);

    /* 0xFFFF sets every bit: 31 << 3 = 248 for red and blue, 63 << 2 = 252 for green. Only the
       first pixel is read, since the width is 1; its row pitch is 4 bytes. */
    uint16_t pixel565[2] = {0xFFFF, 0};
    check(CreateOctreePaletteRGB565(pixel565, 1, 1, 4, 1, 8, built) == OCTREE_WRITTEN &&
              built[0] == 248 && built[1] == 252 && built[2] == 248,
          "5-6-5 white");

    /* The exit status is 0 only when no check failed. */
    free(indices);
    free(image);
    printf("gl_free_program: %s\n", failed == 0 ? "all checks hold" : "checks failed");
    return failed == 0 ? 0 : 1;
}
