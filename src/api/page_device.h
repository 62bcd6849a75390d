// Page device set-up (inside api/).
#pragma once

#include "api/context.h"

// Stores the 18 device values (lengths in dots), sets the DeviceMatrix for
// the orientation, rearms page placement and writes the header text. 1.
[[nodiscard]] int SetPageDevice(ConversionContext* ctx, uint8_t header_flag, const uint32_t values[18]);
