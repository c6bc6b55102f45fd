/* The library's header is usable from C. */
#include "pulsark/pulsark.h"

int pulsark_header_check(void) {
    char text[64];
    PulsarkConfigState state;
    (void)state;
    return MIDIVERSION(0, 0) == PULSARK_VERSION && X13(text, sizeof text) == PKE_NONE;
}
