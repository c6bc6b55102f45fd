/*
 * Implements the song code's two interfaces with Qt. Questions and messages pass to the message
 * box helpers, while a song crosses the clipboard as raw bytes under one MIME type, which Put, Get
 * and HoldsSong must agree on.
 */
#include "editor/base/song_bridge.h"

#include "editor/base/message_box.h"
#include "song/track_storage.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMimeData>

namespace editor {

bool EditorSongUi::Ask(const std::string& question) {
    return AskOkCancel(question) == 0;
}
void EditorSongUi::Report(const std::string& message) {
    ReportError(message);
}
void EditorSongUi::FatalError(const std::string& reason) {
    // The qualifier is needed: the bare name would call this method again without end.
    editor::FatalError(reason);
}
// Qt stacks override cursors, so each call needs its own EndWait.
void EditorSongUi::BeginWait() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
void EditorSongUi::EndWait() {
    QApplication::restoreOverrideCursor();
}
void EditorSongUi::PumpMessages() {
    // Windows can repaint, but clicks and keys wait, so they start no command in the middle of the
    // work.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool DesktopClipboard::Put(const std::vector<uint8_t>& image) {
    auto* data = new QMimeData;
    data->setData(kMidiMimeType,
                  QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
    // The clipboard takes ownership of data, so it isn't deleted here.
    QApplication::clipboard()->setMimeData(data);
    // The desktop can refuse the data; only what reads back is on the clipboard.
    return HoldsSong();
}

bool DesktopClipboard::Get(std::vector<uint8_t>& image) {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(kMidiMimeType))
        return false;
    const QByteArray bytes = data->data(kMidiMimeType);
    image.assign(bytes.begin(), bytes.end());
    return true;
}

bool DesktopClipboard::HoldsSong() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(kMidiMimeType);
}

} // namespace editor
