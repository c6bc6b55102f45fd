// The song as the editor's views see it: the track table with its song values and undo slot,
// the expanded current track, and the notification through which the views hear what changed.
// The document owns them; Song() and Expanded() are the program's one document's. No windowing
// here: a view subscribes a function and hears each change as the editor's command identifier
// (9001-9010) with its parameter.
#pragma once

#include "song/track_storage.h"
#include "song/track_table.h"

#include <cstdint>
#include <functional>
#include <map>

namespace song {

class SongDocument {
public:
    using Listener = std::function<void(int id, intptr_t param)>;

    TrackTable& Table() { return table_; }
    ExpandedTrack& Current() { return current_; }

    // Commits the current track keeping an undo state. When it cannot be packed the user has
    // been told, the edit stays in the expansion and the song counts as changed, so that
    // whatever would drop the edit asks first. False on failure.
    bool CommitKeepingEdit();

    // A number for Unsubscribe. Listeners hear changes in the order they subscribed.
    int Subscribe(Listener listener);
    void Unsubscribe(int subscription);
    void Notify(int id, intptr_t param) const;

private:
    TrackTable table_;
    ExpandedTrack current_;
    std::map<int, Listener> listeners_;
    int next_ = 1;
};

// The program's one song document.
SongDocument& Document();

// An edit of the current track's records: locked while the object lives. Changed() names what
// the views are told; on exit the records unlock, the track is marked changed and the views
// hear of it, in that order (a view repaints from the records). Test the edit before use: it
// is empty when the track cannot be expanded.
class TrackEdit : public NotesLock {
public:
    TrackEdit() = default;
    ~TrackEdit();
    void Changed(int id, intptr_t param) {
        MarkChanged();
        id_ = id;
        param_ = param;
    }

private:
    int id_ = 0;
    intptr_t param_ = 0;
};

} // namespace song
