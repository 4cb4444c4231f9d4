/* Dither.h must compile as C: this file is built as C and calls through every export. */
#include "Dither.h"

#include <stddef.h>

int DitherHeaderCompilesAsC(void) {
    DitherGLState* context = CreateDitherContextEx(1);
    const uint8_t pixel[4] = {10, 20, 30, 0};
    const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    uint8_t index[4] = {0, 0, 0, 0};
    const DitherStatus status = (DitherStatus)Dither(context, 32, 1, 1, pixel, palette, 2, index);
    /* A status of the named type compares with the numbers the ABI fixes. */
    const int named = DITHER_OK == 0 && DITHER_BAD_ARGUMENT == 1 && DITHER_TOO_LARGE == 2 &&
                      DITHER_NO_MEMORY == 3 && sizeof(DitherStatus) == sizeof(int32_t);
    DestroyDitherGLContext(&context);
    (void)CreateDitherGLContext;
    (void)Get24BitBits;
    return (int)status + DitherPixel(0, 0, 30, 20, 10, palette, 2) + CalcPitch(1, 8) +
           CalcSize(1, 8, 1) - 8 + (named ? 0 : 100);
}
