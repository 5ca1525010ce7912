/*
 * Builds the noise channel's control byte from its flag and rate, writing it to the PSG only when
 * it differs from the byte last sent.
 */
#include "instrument/DCSG_noise_sub.h"

#include <cmath>

#include "vantor/PlatformTools.h"

void DCSG_noise_sub::setParameter(uint32_t index, const int32_t* iv, const float* fv) {
    // A float value is rounded to nearest (2.6 gives 3) and saturated to int32; with neither
    // pointer the value is 0.
    const int32_t v = iv ? *iv : fv ? PSaturateToInt32(std::floor(double(*fv) + 0.5)) : 0;
    if (index == 0)
        periodic = v;
    else if (index == 1)
        rate = v;
    rewrite();
}

void DCSG_noise_sub::rewrite() {
    // An odd periodic flag clears bit 2; any even flag sets it.
    const uint8_t white = (periodic & 1) ? 0 : 4;
    const uint8_t control = uint8_t(0xE0 | (rate & 3) | white);
    if (sent == control) return;
    sent = control;
    writePsg(control);
}
