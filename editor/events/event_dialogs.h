// The single-event dialogs: one per kind of event ("EditEvent" and its variants, "EditText",
// "EditSysEx"), the event type chooser ("EventType") and the one-field length dialogs
// ("Duration", "RestLength"). Each works on a copy; the caller writes it back on OK.
#pragma once

#include "editor/editing/dialog_support.h"
#include "song/track_storage.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace editor::events {

// What the dialogs' texts depend on.
struct EventTexts {
    int timebase = 120;
    const song::NoteNameTable* names = &song::kSharpNoteNames;
    int middleC = 0;
    int patchBase = 1;
};
// The song's and the settings' values as they stand.
EventTexts CurrentTexts();

// --- Field rules, shared by the dialogs and their tests ---

// A number read like strtol: blanks and a sign, digits up to the first non-digit; 0 when none.
long ReadNumber(const std::string& text);
// The stored power of two for a time signature's base: the halvings that bring it to 1 (at
// most 6), so a base of 3 becomes 2 and 100 becomes 64; 0 and 128 or more give the power 2.
uint8_t TimeSignaturePower(long base);
// A note's stored duration for a length in ticks, kept within 1..65534 (0xFFFF marks a note
// never closed). `tooLong` is set above 65536 ticks.
uint16_t StoredDuration(int64_t length, bool* tooLong = nullptr);
// The length a stored duration shows: one more, worked out in 16 bits.
uint32_t ShownLength(uint16_t stored);

// The dialog template chosen by the event's kind, and the caption it is given.
const char* TemplateOf(uint8_t status);
const char* CaptionOf(uint8_t status);

// "EditEvent", "EditEvent0", "EditEvent1", "EditEvent2": time, channel and the kind's values.
class EventDialog : public editing::EditingDialog {
    Q_OBJECT
public:
    EventDialog(QWidget* parent, song::EventRecord& copy, const EventTexts& texts);

private:
    QLineEdit* Field(int labelId, int editId, const char* label, std::function<void()> leave);
    void ShowAll();

    song::EventRecord& copy_;
    EventTexts texts_;
    class QFormLayout* form_;
    QLineEdit* time_ = nullptr;
    QLineEdit* f1_ = nullptr;
    QLineEdit* f2_ = nullptr;
    QLineEdit* f3_ = nullptr;
    QLineEdit* f4_ = nullptr;
};

// What the text and System Exclusive dialogs share: the time, a type list and the data as
// text; on OK the data goes into a new heap block, or the dialog says why not and stays open
// with the event untouched. The caller frees the old block once it has written the copy back.
class DataEventDialog : public editing::EditingDialog {
    Q_OBJECT
public:
    DataEventDialog(QWidget* parent, const char* templateName, const char* caption,
                    song::EventRecord& copy, song::EventDataHeap& heap, int timebase);

protected:
    // The type list's entries: text and data 1.
    void AddTypes(const std::vector<std::pair<QString, int>>& types);
    // Builds the data block from the edit's text; false with the user told why.
    virtual bool StoreText(const QByteArray& text) = 0;
    bool Accept() override;
    // Takes a heap block for `bytes` (and a zero after them when `terminate`) into the copy.
    bool StoreData(const std::string& bytes, bool terminate);

    song::EventRecord& copy_;
    song::EventDataHeap& heap_;
    QVBoxLayout* layout_;
    QComboBox* type_;
    QPlainTextEdit* data_;
};

// "EditText": the text type and the text, kept with its terminating zero.
class TextEventDialog : public DataEventDialog {
    Q_OBJECT
public:
    TextEventDialog(QWidget* parent, song::EventRecord& copy, song::EventDataHeap& heap,
                    int timebase);

protected:
    bool StoreText(const QByteArray& text) override;
};

// "EditSysEx": whole message or continuation, and the bytes as hexadecimal text, kept whole
// however long; text that is not hexadecimal is refused.
class SysExEventDialog : public DataEventDialog {
    Q_OBJECT
public:
    SysExEventDialog(QWidget* parent, song::EventRecord& copy, song::EventDataHeap& heap,
                     int timebase);

protected:
    bool StoreText(const QByteArray& text) override;
};

// The stored bytes of a text or System Exclusive record (without the spare bytes).
std::string RecordData(const song::EventRecord& record, song::EventDataHeap& heap);
// The bytes as the System Exclusive dialog shows them: 16 to a line, "%02X " each, CR LF.
std::string SysExDialogText(const std::string& bytes);

// "Duration" and "RestLength": one beat:tick amount, kept to 24 bits.
class LengthDialog : public editing::EditingDialog {
    Q_OBJECT
public:
    LengthDialog(QWidget* parent, const char* templateName, const char* caption, const char* label,
                 uint32_t shown, int timebase);
    uint32_t Amount() const { return amount_; }

protected:
    bool Accept() override;

private:
    QLineEdit* edit_;
    int timebase_;
    uint32_t amount_ = 0;
};

// "EventType": insert mode or search mode; the checked button's id (3000 + status / 16).
class EventTypeDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { Insert, Search };
    EventTypeDialog(QWidget* parent, Mode mode, int checkedId, bool tempoAllowed);
    int Chosen() const;

private:
    QButtonGroup* group_;
};

} // namespace editor::events
