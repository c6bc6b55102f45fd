/*
 * Offers two more ways to open a song, drops on the main window and a recent list in the File
 * menu, plus a few extra keys. InstallFileConveniences attaches both helpers to the window. Drops
 * and recent songs end in OpenSongFile, which holds the checks for playing and for unsaved
 * changes, and which passes cmd::SongLoaded to the main window so that the rest of the editor
 * catches up.
 */
#include "editor/shell/file_conveniences.h"

#include "editor/base/message_box.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "editor/shell/main_window.h"
#include "song/smf_reader.h"
#include "song/song_ui.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

namespace editor {
namespace {

// The first dropped file that is a song; empty when there is none.
std::string DroppedSong(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && IsSongFileName(url.toLocalFile()))
            return url.toLocalFile().toStdString();
    return {};
}

// Songs dropped on the main window, refused while a run goes on as File > Open is.
class SongDropTarget : public QObject {
public:
    explicit SongDropTarget(MainWindow& main) : QObject(&main), main_(main) {}

protected:
    // Returning true keeps the window's own handlers from seeing the drag or drop. Events for
    // other objects, and other events of the window, pass through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &main_)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!Transport().playing && !DroppedSong(drag->mimeData()).empty())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::string path = DroppedSong(drop->mimeData());
            if (path.empty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // The playing check is not repeated for a drop, because OpenSongFile makes it.
            OpenSongFile(main_, path);
            return true;
        }
        default:
            return false;
        }
    }

private:
    MainWindow& main_;
};

// The recent songs after "E&xit", rebuilt each time the File menu opens.
class RecentSongItems : public QObject {
public:
    // The menu is the parent, so this object goes when the menu does.
    RecentSongItems(MainWindow& main, QMenu* file) : QObject(file), main_(main), file_(file) {
        connect(file, &QMenu::aboutToShow, this, &RecentSongItems::Rebuild);
    }

private:
    void Rebuild() {
        // The menu is closed while it is rebuilt: none of these is being triggered.
        for (QAction* a : items_)
            delete a;
        // The old pointers are dropped before the early return below; otherwise an empty list
        // would leave deleted actions to be deleted again next time.
        items_.clear();
        if (RecentSongs().empty())
            return;
        items_.push_back(file_->addSeparator());
        const QFontMetrics metrics(file_->font());
        for (size_t i = 0; i < RecentSongs().size(); ++i) {
            // The lambda below keeps its own copy of the path, so the item still opens the right
            // song if the recent list changes meanwhile.
            const std::string path = RecentSongs()[i];
            QString shown =
                metrics.elidedText(QDir::toNativeSeparators(QString::fromStdString(path)),
                                   Qt::ElideMiddle, 50 * metrics.averageCharWidth());
            // A single & in a menu text marks a key, so "R&B.mid" has to be written "R&&B.mid" to
            // show as it is.
            shown.replace('&', "&&");
            // The & before the number makes the digit the item's key in the open menu.
            QAction* a = file_->addAction(QString("&%1 %2").arg(i + 1).arg(shown));
            a->setObjectName(QString::fromStdString(RecentKey(int(i) + 1)));
            a->setEnabled(!Transport().playing);
            connect(a, &QAction::triggered, this, [this, path] { OpenRecentSong(main_, path); });
            items_.push_back(a);
        }
    }

    MainWindow& main_;
    QMenu* file_;
    std::vector<QAction*> items_;
};

} // namespace

const std::vector<Accelerator>& FileKeys() {
    static const std::vector<Accelerator> table = {
        {"Ctrl+N", cmd::New, false},
        {"Ctrl+Shift+S", cmd::SaveAs, false},
        {"Ctrl+Q", cmd::Exit, false},
    };
    return table;
}

bool IsSongFileName(const QString& path) {
    // Only the part after the last dot counts, in lower case: "Tune.MID" passes and "tune.mid.bak"
    // does not.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "mid" || suffix == "midi" || suffix == "mff";
}

// Playing is tested first, so the save question is not asked for a request that would be refused
// anyway.
int OpenSongFile(MainWindow& main, const std::string& path) {
    if (Transport().playing || !main.SaveChangesGuard())
        return 1;
    song::OpenSong(path);
    main.Command(cmd::SongLoaded);
    return 0;
}

void OpenRecentSong(MainWindow& main, const std::string& path) {
    if (Transport().playing)
        return;
    // With an error code passed in, a path that cannot be examined counts as missing instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        ReportError(song::Format("Cannot find file %s", path.c_str()));
        ForgetRecentSong(path);
        return;
    }
    OpenSongFile(main, path);
}

void InstallFileConveniences(MainWindow& main) {
    main.setAcceptDrops(true);
    main.installEventFilter(new SongDropTarget(main));
    // The File menu is recognised by its Exit item, not by its title or place. This needs the
    // menus to be built already.
    QAction* exit = main.Action(cmd::Exit);
    for (QAction* popup : main.menuBar()->actions())
        if (QMenu* file = popup->menu(); file && exit && file->actions().contains(exit))
            new RecentSongItems(main, file);
}

} // namespace editor
