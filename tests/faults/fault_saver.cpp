// Runs one of the suite's savers in a process of its own, so that a test can limit its file
// size, fill its disk or kill it halfway. It prints "saving" just before the save starts and
// "saved" or "failed" after it; the saver's own messages go to standard error.
//
//   fault_saver song IN OUT               load IN as the editor does, save it as OUT
//   fault_saver album LIST OUT            read the album LIST, save it as OUT
//   fault_saver sysex BYTES SEED OUT      fill the librarian's buffer, save it as OUT
//   fault_saver profile FILE KEYS TAG     write KEYS keys valued TAG<n> into FILE in one flush
//   fault_saver settings DIR LOOP         the player's settings at exit, in DIR, with Loop=LOOP
#include "editor/sysex/dump_buffer.h"
#include "platform/profile.h"
#include "player/album.h"
#include "player/library_info.h"
#include "player/settings.h"
#include "song/scripted_ui.h"
#include "song/smf_reader.h"
#include "song/smf_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class StderrPrompts : public player::Prompts {
public:
    void Inform(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool AskOkCancel(const std::string& text) override {
        Inform(text);
        return true;
    }
    player::SaveAnswer AskYesNoCancel(const std::string& text) override {
        Inform(text);
        return player::SaveAnswer::Yes;
    }
};

void Say(const char* word) {
    std::printf("%s\n", word);
    std::fflush(stdout);
}

// 0 when the saver reported success.
int Save(int argc, char** argv) {
    const std::string what = argv[1];
    if (what == "song" && argc == 4) {
        if (song::OpenSong(argv[2]))
            return 2;
        Say("saving");
        return song::SaveSong(argv[3]);
    }
    if (what == "album" && argc == 4) {
        StderrPrompts prompts;
        player::Album album;
        album.Load(argv[2], true, prompts);
        if (album.Size() == 0)
            return 2;
        Say("saving");
        return album.Save(argv[3], prompts) ? 0 : 1;
    }
    if (what == "sysex" && argc == 5) {
        editor::sysex::DumpBuffer buffer;
        if (!buffer.Allocate())
            return 2;
        editor::sysex::Bytes bytes(
            std::min<size_t>(std::strtoul(argv[2], nullptr, 10), buffer.Capacity()));
        uint32_t state = uint32_t(std::strtoul(argv[3], nullptr, 10)) | 1u;
        for (auto& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = uint8_t(state >> 24);
        }
        buffer.Replace(bytes);
        Say("saving");
        return buffer.Save(argv[4]);
    }
    if (what == "profile" && argc == 5) {
        platform::Profile file(argv[2]);
        const long keys = std::strtol(argv[3], nullptr, 10);
        for (long i = 0; i < keys; ++i)
            file.WriteString("Faults", "Key" + std::to_string(i), argv[4] + std::to_string(i));
        Say("saving");
        return file.Flush() ? 0 : 1;
    }
    if (what == "settings" && argc == 4) {
        setenv("QUAVERBOX_WINDIR", argv[2], 1);
        player::PlayerSettings s = player::ReadSettings();
        s.loop = int16_t(std::atoi(argv[3]));
        player::LibraryInfo info;
        info.portConfig = s.portConfig;
        Say("saving");
        return player::SaveSettings(s, info, argv[2]) ? 0 : 1;
    }
    std::fprintf(stderr, "fault_saver: unknown command\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    song::ScriptedSongUi ui(true, true);
    song::SetSongUi(&ui);
    if (argc < 2)
        return 2;
    int result = Save(argc, argv);
    if (result != 2)
        Say(result == 0 ? "saved" : "failed");
    return result;
}
