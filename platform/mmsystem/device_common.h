// What the output and input calls share: the table of open handles and the checks and header
// preparation that are the same on both sides.
#pragma once

#include "platform/mmsystem.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::mm {

// Open devices by handle. A call holds its device while it runs, so closing on another thread
// never pulls it away underneath.
template <typename Device> class HandleTable {
public:
    void Add(const std::shared_ptr<Device>& device) {
        std::lock_guard lock(mutex_);
        devices_.emplace(device.get(), device);
    }
    std::shared_ptr<Device> Find(Device* handle) {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(handle);
        return it == devices_.end() ? nullptr : it->second;
    }
    void Remove(Device* handle) {
        std::lock_guard lock(mutex_);
        devices_.erase(handle);
    }

private:
    std::mutex mutex_;
    std::unordered_map<Device*, std::shared_ptr<Device>> devices_;
};

inline MMRESULT CheckOpenArgs(const void* out, MidiCallback callback, unsigned flags) {
    if (!out)
        return MMSYSERR_INVALPARAM;
    if (flags != CALLBACK_NULL && flags != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (flags == CALLBACK_FUNCTION && !callback)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

inline bool HeaderArgsOk(const MidiHeader* header, unsigned size) {
    return header && size >= sizeof(MidiHeader) && header->data;
}

// `flagsMutex` guards the header flags of that device.
inline MMRESULT PrepareHeader(MidiHeader* header, unsigned size, std::mutex& flagsMutex) {
    if (!HeaderArgsOk(header, size))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(flagsMutex);
    header->flags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

inline MMRESULT UnprepareHeader(MidiHeader* header, unsigned size, std::mutex& flagsMutex) {
    if (!HeaderArgsOk(header, size))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(flagsMutex);
    if (header->flags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    header->flags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

} // namespace platform::mm
