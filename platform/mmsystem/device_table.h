// The table of devices as last listed, and which devices are open.
#pragma once

#include "platform/mmsystem/backend.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::mm {

struct DeviceTable {
    std::vector<OutputEntry> outputs;
    std::vector<InputEntry> inputs;
    OutputEntry mapper;
};

// The current table; lists the devices on first use.
std::shared_ptr<const DeviceTable> CurrentTable();

// One open at a time per device: false when `key` is open already.
bool ClaimDevice(const std::string& key);
void ReleaseDevice(const std::string& key);

} // namespace platform::mm
