// Any bytes as a song file: the player's loader and the playing-time scan either refuse them
// with a message or measure them, and leave no block behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/song_duration.h"

namespace {

class Quiet : public player::Prompts {
public:
    void Inform(const std::string&) override {}
    bool AskOkCancel(const std::string&) override { return true; }
    player::SaveAnswer AskYesNoCancel(const std::string&) override {
        return player::SaveAnswer::No;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = ::memfd_create("player-smf", 0);
    if (fd < 0)
        return 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const size_t before = platform::GlobalBytesInUse();
    Quiet quiet;
    player::SongDuration(path, quiet);
    if (platform::GlobalBytesInUse() != before)
        std::abort();
    return 0;
}
