// Answers for programs without windows: questions from a queue (then a default answer), every
// text kept in order, optionally echoed to standard error. The clipboard is a byte vector.
#pragma once

#include "song/song_ui.h"
#include "song/track_storage.h"

#include <cstdio>
#include <deque>

namespace song {

class ScriptedSongUi : public SongUi {
public:
    explicit ScriptedSongUi(bool defaultAnswer = true, bool echo = false)
        : defaultAnswer(defaultAnswer), echo(echo) {}

    bool Ask(const std::string& question) override {
        questions.push_back(question);
        NoteIfLocked(question);
        bool answer = defaultAnswer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (echo)
            std::fprintf(stderr, "%s [%s]\n", question.c_str(), answer ? "OK" : "Cancel");
        return answer;
    }
    void Report(const std::string& message) override {
        messages.push_back(message);
        NoteIfLocked(message);
        if (echo)
            std::fprintf(stderr, "%s\n", message.c_str());
    }
    void FatalError(const std::string& reason) override {
        fatals.push_back(reason);
        if (echo)
            std::fprintf(stderr, "Internal error: %s\n", reason.c_str());
    }
    void Clear() {
        answers.clear();
        questions.clear();
        messages.clear();
        fatals.clear();
        shownWhileLocked.clear();
    }

    std::deque<bool> answers;
    bool defaultAnswer;
    bool echo;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::vector<std::string> fatals;
    // What was asked or shown while the current track's records were locked: a message box
    // must never run then (the tests check that this stays empty).
    std::vector<std::string> shownWhileLocked;

private:
    void NoteIfLocked(const std::string& text) {
        if (Expanded().locks > 0)
            shownWhileLocked.push_back(text);
    }
};

class MemoryClipboard : public SongClipboard {
public:
    bool Open() override { return !busy; }
    void Close() override {}
    bool Put(const std::vector<uint8_t>& image) override {
        if (refuses)
            return false;
        data = image;
        holds = true;
        return true;
    }
    bool Get(std::vector<uint8_t>& image) override {
        if (!holds)
            return false;
        image = data;
        return true;
    }

    bool busy = false;    // another program has it open
    bool refuses = false; // opens, but takes nothing
    bool holds = false;
    std::vector<uint8_t> data;
};

} // namespace song
