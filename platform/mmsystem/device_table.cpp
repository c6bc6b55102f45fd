/*
 * Keeps the current device list and the keys of the devices that are open. CurrentTable builds the
 * list on first use and midiRescanDevices replaces it whole, while callers holding the earlier one
 * keep it alive through their shared pointer. The claimed keys have their own mutex, and a rescan
 * leaves them as they are.
 */
#include "platform/mmsystem/device_table.h"

#include <mutex>
#include <set>

namespace platform {
namespace mm {

namespace {

std::mutex tableMutex;
std::shared_ptr<const DeviceTable> table;
std::mutex claimMutex;
std::set<std::string> claimed;

std::shared_ptr<const DeviceTable> ListDevices() {
    RefreshJack();
    auto fresh = std::make_shared<DeviceTable>();
    auto addOutputs = [&](std::vector<OutputEntry> entries) {
        for (auto& e : entries)
            fresh->outputs.push_back(std::move(e));
    };
    auto addInputs = [&](std::vector<InputEntry> entries) {
        for (auto& e : entries)
            fresh->inputs.push_back(std::move(e));
    };
    // The order of these calls sets the device numbers, which are indexes into the lists.
    addOutputs(ListSynthOutputs());
    addOutputs(ListLoopbackOutputs());
    addOutputs(ListJackOutputs());
    addOutputs(ListAlsaOutputs());
    addInputs(ListLoopbackInputs());
    addInputs(ListJackInputs());
    addInputs(ListAlsaInputs());
    fresh->mapper = SynthMapperEntry();
    return fresh;
}

} // namespace

std::shared_ptr<const DeviceTable> CurrentTable() {
    std::lock_guard lock(tableMutex);
    if (!table)
        table = ListDevices();
    return table;
}

bool ClaimDevice(const std::string& key) {
    std::lock_guard lock(claimMutex);
    return claimed.insert(key).second;
}

void ReleaseDevice(const std::string& key) {
    std::lock_guard lock(claimMutex);
    claimed.erase(key);
}

} // namespace mm

void midiRescanDevices() {
    // Listed before the lock is taken, so CurrentTable can hand out an existing table meanwhile.
    auto fresh = mm::ListDevices();
    std::lock_guard lock(mm::tableMutex);
    mm::table = std::move(fresh);
}

} // namespace platform
