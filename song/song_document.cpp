/*
 * Passes changes of the song to the subscribed listeners, which a map keeps in order of their
 * rising numbers, and lets a finished edit announce itself.
 */
#include "song/song_document.h"

#include <vector>

namespace song {

int SongDocument::Subscribe(Listener listener) {
    listeners_[next_] = std::move(listener);
    // Numbers are not handed out again, so an old one cannot remove a later listener.
    return next_++;
}

void SongDocument::Unsubscribe(int subscription) {
    listeners_.erase(subscription);
}

void SongDocument::Notify(int id, intptr_t param) const {
    // A listener may subscribe or unsubscribe while it hears (a view closing itself).
    std::vector<Listener> now;
    for (const auto& [number, listener] : listeners_)
        now.push_back(listener);
    for (const Listener& listener : now)
        listener(id, param);
}

bool SongDocument::CommitKeepingEdit() {
    if (CommitTrack(true) == 0)
        return true;
    Table().songModified = true;
    return false;
}

SongDocument& Document() {
    static SongDocument document;
    return document;
}

TrackEdit::~TrackEdit() {
    // Decided before Unlock, since the test asks the very lock that is about to be given up.
    const bool tell = id_ != 0 && *this;
    Unlock();
    if (tell)
        Document().Notify(id_, param_);
}

} // namespace song
