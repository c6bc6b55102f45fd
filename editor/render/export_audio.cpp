/*
 * Turns the song in the editor into an audio file by writing a copy of it to a temporary folder
 * and running the render command on that copy in a child process. ExportAudio only picks the path;
 * ExportAudioTo does the work and holds its caller in a local event loop until the child ends. The
 * child's standard error is the channel back: TakeLines turns its lines into progress or into the
 * message shown on failure. The loop ends on finish, failure to start or cancel, and the process's
 * state and error tell these apart afterwards.
 */
#include "editor/render/export_audio.h"

#include "editor/base/message_box.h"
#include "editor/render/render_command.h"
#include "editor/render/song_render.h"
#include "song/smf_writer.h"
#include "song/song_document.h"
#include "song/track_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>

namespace editor::render {

namespace {

constexpr const char* kAudioFilter =
    "WAV Files (*.wav);;FLAC Files (*.flac);;Ogg Vorbis Files (*.ogg)";

// Empty until SetRenderProgram is called; ExportAudioTo then runs the application's own
// executable.
std::string& RenderProgram() {
    static std::string program;
    return program;
}

// The muted rows, as the render command takes them.
QString MutedRows(const song::TrackTable& song) {
    // Rows 1 and 4 muted give "1,4"; with no muted row the string is empty and the caller leaves
    // the option out.
    QStringList rows;
    for (int i = 0; i < song.usedTracks; ++i)
        if (song.rows[size_t(i)].muted)
            rows << QString::number(i);
    return rows.join(',');
}

// The render's lines on standard error: percentages, or the one line that says what failed.
void TakeLines(QProcess& process, QProgressDialog& progress, QString* message) {
    // Only whole lines are taken: a half-received one stays buffered until more output arrives.
    while (process.canReadLine()) {
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        bool number = false;
        const int percent = line.toInt(&number);
        // The cap at 99 keeps the dialog below its maximum of 100, where by default it resets and
        // hides itself while the child may still be closing the file. Of several lines that are
        // not numbers the last one wins.
        if (number)
            progress.setValue(std::min(percent, 99));
        else if (!line.isEmpty())
            *message = line.startsWith("quavrbox: ") ? line.mid(10) : line;
    }
}

} // namespace

void SetRenderProgram(const std::string& path) {
    RenderProgram() = path;
}

int ExportAudio(QWidget* parent) {
    const BoxReply reply = ShowBox({BoxKind::SaveFile, "Export Audio", false, kAudioFilter,
                                    QDir::currentPath().toStdString()});
    if (reply.path.empty())
        return 1;
    std::string path = reply.path;
    // "song" becomes "song.wav", while "song.mp3" keeps its suffix and is refused by
    // FormatForPath.
    if (QFileInfo(QString::fromStdString(path)).suffix().isEmpty())
        path += ".wav";
    return ExportAudioTo(parent, path);
}

int ExportAudioTo(QWidget* parent, const std::string& path) {
    AudioFormat format;
    if (!FormatForPath(path, &format)) {
        ReportError("Cannot tell the audio format of " + path + ": name it .wav, .flac or .ogg.");
        return 1;
    }
    // What is rendered is the song with the edit in hand, as Play would play it.
    if (!song::Document().CommitKeepingEdit())
        return 1;
    song::TrackTable& song = song::Song();
    // Deleted with its contents when this function returns, so it has to live until the child has
    // finished reading the song from it.
    QTemporaryDir work;
    const QString midi = work.path() + "/song.mid";
    const bool modified = song.songModified;
    const bool written = work.isValid() && song::WriteSongFile(midi.toStdString()) == 0;
    song.songModified = modified; // a copy for the render is not a save
    if (!written) {
        ReportError("Cannot export: no room for the song's copy in the temporary folder.");
        return 1;
    }

    QStringList args = {"--render", midi, QString::fromStdString(path), "--progress"};
    if (const QString muted = MutedRows(song); !muted.isEmpty())
        args << "--muted=" + muted;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QString program = RenderProgram().empty() ? QCoreApplication::applicationFilePath()
                                                    : QString::fromStdString(RenderProgram());

    QProgressDialog progress("Rendering the song to " +
                                 QFileInfo(QString::fromStdString(path)).fileName() + "...",
                             "Cancel", 0, 100, parent);
    progress.setWindowTitle("Export Audio");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    progress.show();

    QString message;
    QEventLoop loop;
    process.setReadChannel(QProcess::StandardError);
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { TakeLines(process, progress, &message); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that fails to start never emits finished, so the loop needs this way out; after a
    // crash finished does come.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    process.start(program, args);
    loop.exec();

    if (process.state() != QProcess::NotRunning) {
        // Cancelled: the render stops where it is, and its unfinished file goes with it.
        const qint64 pid = process.processId();
        // The id is read before the kill because it is 0 once the process has ended. A killed
        // child runs no destructors, so its two files are removed here, after the wait, when it
        // can no longer create them.
        process.kill();
        process.waitForFinished();
        QFile::remove(QString::fromStdString(PartialPath(path, long(pid))));
        QFile::remove(QString::fromStdString(RenderLockPath(long(pid))));
        return 1;
    }
    // Lines that arrived just before the end may still be unread, the reason for a failure among
    // them.
    TakeLines(process, progress, &message);
    progress.reset();
    // Tested before the exit status, which says nothing about a process that never ran.
    if (process.error() == QProcess::FailedToStart) {
        ReportError("Cannot export: the renderer did not start.");
        return 1;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ReportError(message.isEmpty() ? "Cannot export " + path + "." : message.toStdString());
        return 1;
    }
    return 0;
}

} // namespace editor::render
