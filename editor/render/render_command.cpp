/*
 * Runs the render as a command without a window: it reads the arguments, loads the song, mutes the
 * listed rows and hands the table to RenderToFile. Whatever goes wrong ends in Fail, which prints
 * one prefixed line and gives exit code 1. The exporter reads that line and the bare percentages
 * from standard error, so their form is an agreement between the two processes.
 */
#include "editor/render/render_command.h"

#include "editor/render/song_render.h"
#include "pulsark/client.h"
#include "song/smf_reader.h"
#include "song/song_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace editor::render {

namespace {

// The song code's messages, kept to be told as the command's one line.
class CommandUi : public song::SongUi {
public:
    // Nobody is there to answer, so every question gets a no.
    bool Ask(const std::string&) override { return false; }
    void Report(const std::string& message) override { Keep(message); }
    void FatalError(const std::string& reason) override { Keep(reason); }
    std::string message;

private:
    // The first message wins. Line breaks become spaces because the exporter reads line by line
    // and would keep only the last part.
    void Keep(const std::string& text) {
        if (!message.empty())
            return;
        message = text;
        for (char& c : message)
            if (c == '\n' || c == '\r')
                c = ' ';
    }
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "quavrbox: %s\n", message.c_str());
    return 1;
}

// "0,3,3" gives rows 0 and 3. An empty list and a trailing comma are accepted; "3;4" fails at the
// semicolon, with 3 already inserted, which does no harm as the caller then gives up.
bool ParseRows(const char* list, std::set<int>* rows) {
    while (*list) {
        char* end = nullptr;
        const long row = std::strtol(list, &end, 10);
        if (end == list || row < 0 || row > 65535)
            return false;
        rows->insert(int(row));
        list = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0')
            return false;
    }
    return true;
}

// The render plays to a synthesiser of its own and opens no device, so it takes the library's
// ownership privately: it renders while another program plays, and two renders run side by side.
class PrivateOwnership {
public:
    // The name comes from the process id, so the exporter can work it out and remove the file
    // after killing this process, when the destructor does not run.
    PrivateOwnership() : path_(RenderLockPath(getpid())) {
        ::setenv("PULSARK_LOCK_FILE", path_.c_str(), 1);
    }
    ~PrivateOwnership() { std::remove(path_.c_str()); }

private:
    std::string path_;
};

} // namespace

std::string RenderLockPath(long pid) {
    return (std::filesystem::temp_directory_path() /
            ("quavrbox-render-" + std::to_string(pid) + ".lock"))
        .string();
}

bool IsRenderCommand(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], "--render") == 0;
}

int RunRenderCommand(int argc, char** argv) {
    if (argc < 4)
        return Fail("usage: quavrbox --render SONG.mid OUT.wav|OUT.flac|OUT.ogg [--rate=48000] "
                    "[--float]");
    const std::string songPath = argv[2], outPath = argv[3];
    RenderOptions options;
    std::set<int> muted;
    bool progressLines = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate=44100" || arg == "--rate=48000")
            options.sampleRate = unsigned(std::stoi(arg.substr(7)));
        else if (arg == "--float")
            options.floatSamples = true;
        else if (arg == "--progress")
            progressLines = true;
        else if (arg.rfind("--muted=", 0) == 0 && ParseRows(argv[i] + 8, &muted))
            continue;
        else
            return Fail("unknown option " + arg + " (the rate is 44100 or 48000).");
    }
    // RenderToFile works the format out again; asking here refuses a bad name before the song is
    // loaded.
    AudioFormat format;
    if (!FormatForPath(outPath, &format))
        return Fail("Cannot tell the audio format of " + outPath +
                    ": name it .wav, .flac or .ogg.");

    CommandUi ui;
    // The collector is a local object, so it is unhooked as soon as loading is over.
    song::SetSongUi(&ui);
    const bool loaded = song::OpenSong(songPath) == 0;
    song::SetSongUi(nullptr);
    if (!loaded)
        return Fail(ui.message.empty() ? "Cannot read " + songPath + "." : ui.message);
    song::TrackTable& table = song::Song();
    // Rows past the used ones are ignored, and a row that is already muted stays so even when the
    // list leaves it out.
    for (int row : muted)
        if (row < table.usedTracks)
            table.rows[size_t(row)].muted = 1;

    PrivateOwnership ownership;
    const bool terminal = isatty(STDERR_FILENO);
    // Without the option and without a terminal there is no callback, so redirected output gets no
    // progress. The callback never cancels: the exporter stops a render by killing the process.
    if (progressLines || terminal)
        options.progress = [progressLines](int percent) {
            if (progressLines)
                std::fprintf(stderr, "%d\n", percent);
            else
                std::fprintf(stderr, "\rquavrbox: rendering %3d%%", percent);
            std::fflush(stderr);
            return true;
        };
    const RenderResult result = RenderToFile(SongFromTable(table), outPath, options);
    if (terminal && !progressLines)
        std::fputc('\n', stderr);
    // Comes before the return, where the ownership object removes the lock file.
    pulsark::Client().Exit();
    if (!result.ok)
        return Fail(result.message);
    return 0;
}

} // namespace editor::render
