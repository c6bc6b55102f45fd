// PortConfigString of any text, as read from the settings file: taken apart against the device
// lists and handed to the library, which answers and never opens what is not listed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pulsark/device_config.h"
#include "pulsark/pulsark.h"
#include "tests/support/private_library_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        ::setenv("PULSARK_LOOPBACK", "3", 0);
        ::setenv("QVBX_SYNTH_AUDIO", "none", 0);
        ::setenv("QVBX_SOUNDFONT", "/nonexistent", 0); // keeps the synthesiser from loading
        static qvbx_test::PrivateLibraryLock lock("qvbx-fuzz-lock");
        return true;
    }();
    (void)ready;
    static const auto outputs = pulsark::BuildOutputList();
    static const auto inputs = pulsark::BuildInputList();
    const std::string text(reinterpret_cast<const char*>(data), size);
    pulsark::PortChoice choice;
    if (pulsark::ParsePortConfig(text.c_str(), outputs, inputs, &choice) != 0)
        return 0;
    if (choice.inputRow >= int(inputs.size()) || choice.outputRows.size() > 16)
        std::abort();
    for (int row : choice.outputRows)
        if (row < 0 || row >= int(outputs.size()))
            std::abort();
    // Only what reads opens devices. X04 builds the lists afresh and then does this; the lists
    // are built once here, as listing the system's devices is most of X04's time.
    if (pulsark::OpenPortConfig(text.c_str(), outputs, inputs)) {
        // What the library stores is again a string it reads.
        pulsark::PortChoice again;
        if (pulsark::ParsePortConfig(pulsark::CurrentPortConfig().c_str(), outputs, inputs,
                                     &again) != 0)
            std::abort();
    }
    X34();
    return 0;
}
