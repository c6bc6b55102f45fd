/*
 * Renders a song faster than real time by playing it through the library on a hand-driven clock
 * and writing what the synthesiser produces. RenderToFile opens a PendingFile, switches to the
 * manual clock, starts a LibraryRun and then loops over blocks: move the clock, dispatch the
 * messages that fall due, render, write. The library reports position and end through window
 * messages, which LibraryRun stores for the loop to read. After the stop message the loop goes on
 * for the release tail. Only a run without failure reaches Keep, which puts the file in its final
 * place.
 */
#include "editor/render/song_render.h"

#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace editor::render {

namespace {

constexpr unsigned kBlockFrames = 512;
constexpr uint32_t kClockStartMs = 1000;
// The release tail: rendering goes on after the song until the output has been silent this
// long, and never for longer than the bound.
constexpr double kSilentSeconds = 0.5;
// Both limits are met in whole blocks: at 48000 Hz half a second is 24000 frames, reached after 47
// blocks, and ten seconds are reached after 938.
constexpr double kTailSeconds = 10;
constexpr float kSilence = 1.0f / 65536; // below the last bit of a 16-bit file

int SndFormat(AudioFormat format, bool floatSamples) {
    switch (format) {
    case AudioFormat::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFormat::Ogg:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::Wav:
        break;
    }
    return SF_FORMAT_WAV | (floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
}

// The output, written under a name of its own beside the file it becomes, and put in the file's
// place only when complete.
class PendingFile {
public:
    // The partial name is built from the member, not from the parameter, which has been moved from
    // by then. This relies on path_ being declared before partial_.
    explicit PendingFile(std::string path)
        : path_(std::move(path)), partial_(PartialPath(path_, getpid())) {}
    ~PendingFile() {
        if (file_)
            sf_close(file_);
        if (!kept_)
            std::remove(partial_.c_str());
    }
    bool Open(int format, unsigned rate, std::string* error) {
        SF_INFO info{};
        info.samplerate = int(rate);
        info.channels = 2;
        info.format = format;
        // Cleared so that a value found after a failed open comes from that open; if it is still
        // 0, the sound library's own text is used.
        errno = 0;
        file_ = sf_open(partial_.c_str(), SFM_WRITE, &info);
        if (!file_) {
            *error = "Cannot write " + path_ + ": " +
                     (errno ? std::strerror(errno) : sf_strerror(nullptr)) + ".";
            return false;
        }
        // Samples beyond full scale are held at the limit instead of wrapping round when converted
        // to integers.
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return true;
    }
    bool Write(const std::vector<float>& interleaved, std::string* error) {
        const sf_count_t frames = sf_count_t(interleaved.size() / 2);
        if (sf_writef_float(file_, interleaved.data(), frames) == frames)
            return true;
        *error = "Cannot write " + path_ + ": " + sf_strerror(file_);
        return false;
    }
    bool Keep(std::string* error) {
        // Closing can still fail while the last data is written out, so its result counts before
        // the rename. The pointer is cleared to stop the destructor from closing a second time.
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (closed != 0) {
            *error = "Cannot write " + path_ + ": " + sf_error_number(closed);
            return false;
        }
        // The partial file lies in the same directory, so the rename replaces an older file in one
        // step. If it fails, kept_ stays false and the destructor deletes the partial file.
        if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
            *error = "Cannot write " + path_ + ".";
            return false;
        }
        kept_ = true;
        return true;
    }

private:
    std::string path_, partial_;
    SNDFILE* file_ = nullptr;
    bool kept_ = false;
};

// The library's side of the render: opened, set up as Play sets it up, started; given back on
// the way out whatever happened.
class LibraryRun {
public:
    // The callback captures this, so the object must stay where it was built until the window is
    // destroyed.
    LibraryRun() {
        window_ = platform::CreateWindowId(
            [this](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                // Finished buffers go back to the session; beat and stop messages both carry the
                // position in lParam, and a stop also sets the flag that begins the tail.
                if (message == PKN_BUFFERDONE)
                    session_.PassBufferDone(wParam, lParam);
                else if (message == PKN_BEAT || message == PKN_STOPPED)
                    position_ = int32_t(lParam);
                if (message == PKN_STOPPED)
                    stopped_ = true;
                return intptr_t{0};
            });
    }
    ~LibraryRun() {
        // The run is given back before the session, and the window goes last because the session
        // was handed it in Start.
        if (session_) {
            session_.ReleaseRun();
            session_.Release();
        }
        platform::DestroyWindowId(window_);
    }

    bool Start(const RenderSong& song, std::string* error) {
        // The MIDI Mapper on the one port: every track, whatever its port, plays on the
        // built-in synthesiser.
        if (!session_.Configure("D0,65535") || !session_.Take(window_))
            return Fail(error);
        session_.SetThru(false);
        session_.SetTempoFromClock(false);
        session_.SetWaitForStart(false);
        session_.SetSendClock(false);
        session_.StopPlayNotify();
        session_.StopRecordNotify();
        session_.SetStartPosition(0); // chasing what comes before it
        if (!session_.SetTimebase(song.timebase)) {
            *error =
                "Sorry but Timebase of " + std::to_string(song.timebase) + " cannot be played.";
            return false;
        }
        session_.SetTempo(500000);
        session_.SetMetronome(0, PK_METRO_OFF);
        // The number counts the tracks with data, not the table's rows: if row 1 is empty, row 2
        // is handed in as track 1. Muted tracks are handed in too, marked with PKM_CHANNEL.
        for (size_t i = 0; i < song.tracks.size(); ++i) {
            const RenderTrack& t = song.tracks[i];
            if (!session_.HandInTrack(t.block, t.length, uint16_t(i), t.muted ? PKM_CHANNEL : 0)) {
                *error = "Error setting up track " + std::to_string(i) + ".";
                return false;
            }
        }
        if (!session_.Start())
            return Fail(error);
        return true;
    }

    bool Stopped() const { return stopped_; }
    int32_t Position() const { return position_; }

private:
    // Line breaks are replaced because the result's message has to fit on one line.
    bool Fail(std::string* error) {
        const std::string text = session_.TakeError().text;
        *error = !text.empty() ? text : "Error starting play.";
        std::replace(error->begin(), error->end(), '\n', ' ');
        return false;
    }

    pulsark::Session session_;
    platform::WindowId window_ = 0;
    bool stopped_ = false;
    int32_t position_ = 0;
};

} // namespace

// For "song.wav" and process 42 this is "song.wav.part42"; the exporter builds the same name to
// clear up after a cancelled child.
std::string PartialPath(const std::string& path, long pid) {
    return path + ".part" + std::to_string(pid);
}

bool FormatForPath(const std::string& path, AudioFormat* format) {
    // The last dot must come after the last slash: "/my.wav/song" has no extension and is refused.
    // On failure the format is left unset.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    // The cast matters because tolower is undefined for negative char values, which bytes outside
    // ASCII can be.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "wav")
        *format = AudioFormat::Wav;
    else if (ext == "flac")
        *format = AudioFormat::Flac;
    else if (ext == "ogg")
        *format = AudioFormat::Ogg;
    else
        return false;
    return true;
}

// Empty rows are skipped, so a song without data yields no tracks and RenderToFile refuses it. The
// tracks refer to the table's own blocks, which must stay in place until the render is over. Muted
// rows count towards the end tick as well.
RenderSong SongFromTable(const song::TrackTable& table) {
    RenderSong song;
    song.timebase = uint16_t(table.timebase);
    for (int i = 0; i < table.usedTracks; ++i) {
        const song::TrackEntry& row = table.rows[size_t(i)];
        if (row.packed == 0)
            continue;
        song.tracks.push_back(RenderTrack{row.packed, row.DataLength(), row.muted != 0});
        song.endTick = std::max(song.endTick, row.endTime);
    }
    return song;
}

RenderResult RenderToFile(const RenderSong& song, const std::string& path,
                          const RenderOptions& options) {
    RenderResult result;
    AudioFormat format;
    if (!FormatForPath(path, &format)) {
        result.message =
            "Cannot tell the audio format of " + path + ": name it .wav, .flac or .ogg.";
        return result;
    }
    if (song.tracks.empty()) {
        result.message = "The song has no tracks to play.";
        return result;
    }
    const unsigned rate = options.sampleRate;
    // From here on every return deletes the partial file unless Keep has succeeded.
    PendingFile file(path);
    if (!file.Open(SndFormat(format, options.floatSamples), rate, &result.message))
        return result;

    // The library's timer runs on a clock that moves only when the render has caught up with it.
    platform::UseManualClock(true, kClockStartMs);
    // The clock time of frame 0, from which the end of each block is reckoned.
    const uint64_t origin = platform::timeGetTimeMicros();
    if (!platform::synth::UseOfflineClock(rate, origin)) {
        platform::UseManualClock(false);
        result.message = "The built-in synthesiser is in use.";
        return result;
    }
    std::vector<float> left(kBlockFrames), right(kBlockFrames), interleaved(kBlockFrames * 2);
    bool failed = false;
    {
        // The inner scope ends the run, session and window included, while the manual clock is
        // still in force.
        LibraryRun run;
        failed = !run.Start(song, &result.message);
        uint64_t done = 0, silentFrames = 0, tailFrames = 0;
        int lastPercent = -1;
        while (!failed) {
            // Every message whose sample falls in the block has been sent before it renders.
            const uint64_t blockEnd =
                origin + uint64_t(std::ceil((double(done + kBlockFrames) - 0.5) * 1e6 / rate));
            // The block ends half a sample before the next block's first frame. For the first
            // block at 48000 Hz that is 511.5 samples, 10656.25 microseconds, rounded up to 10657
            // past the origin. Reckoning from the total frame count keeps the rounding from adding
            // up over a long song.
            const uint64_t now = platform::timeGetTimeMicros();
            if (blockEnd > now)
                platform::AdvanceManualClockMicros(blockEnd - now);
            platform::DispatchPendingMessages();
            if (!platform::synth::RenderTimed(done, kBlockFrames, left.data(), right.data())) {
                result.message = "The built-in synthesiser cannot play: no sound font.";
                failed = true;
                break;
            }
            float peak = 0;
            for (unsigned i = 0; i < kBlockFrames; ++i) {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
            if (!file.Write(interleaved, &result.message)) {
                failed = true;
                break;
            }
            done += kBlockFrames;
            // Silence counts only after the stop, so a long rest within the song does not end the
            // render. One louder block sets the silent count back to 0, but not the tail count.
            if (run.Stopped()) {
                tailFrames += kBlockFrames;
                silentFrames = peak < kSilence ? silentFrames + kBlockFrames : 0;
                if (silentFrames >= kSilentSeconds * rate || tailFrames >= kTailSeconds * rate)
                    break;
            }
            // Position 960 of 3840 gives 25. The product is 64 bits wide because a large tick
            // times 100 can overflow 32, and an end tick of 0 is caught before the division. While
            // the song still plays the share stops at 99.
            const int percent =
                run.Stopped() || song.endTick <= 0
                    ? 100
                    : int(std::clamp<int64_t>(int64_t(run.Position()) * 100 / song.endTick, 0, 99));
            // Starting from -1 makes sure that the first value is reported, even when it is 0.
            if (percent != lastPercent) {
                lastPercent = percent;
                // A cancel also counts as failed, so the file is not kept; the message stays
                // empty, and cancelled tells the caller why.
                if (options.progress && !options.progress(percent)) {
                    result.cancelled = true;
                    failed = true;
                    break;
                }
            }
        }
        result.frames = done;
    }
    platform::UseManualClock(false);
    if (failed)
        return result;
    result.ok = file.Keep(&result.message);
    return result;
}

} // namespace editor::render
