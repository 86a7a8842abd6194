#include "CRC32.h"

uint32_t CRC32::compute(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr) return 0;
    uint32_t reg = init();
    for (int32_t i = 0; i < length; ++i)
        reg = update(reg, data[i]);
    return finalize(reg);
}
