// The installation script reader over any bytes: it answers with a result, never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/setup_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup::SetupScript script;
    setup::ScriptError error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (setup::ParseSetupScript(text, script, &error) == setup::kScriptOk) {
        for (const auto& f : script.files) {
            // Every file names listed entries and a destination inside the installation folder.
            if (!script.Disk(f.disk) || !script.SrcDir(f.srcDir) || !script.DstDir(f.dstDir))
                __builtin_trap();
            if (script.DstDir(f.dstDir)->text.front() == '/')
                __builtin_trap();
        }
    }
    return 0;
}
