/*
 * Builds the modal dialogs that edit one song event, plus the small ones that ask for a length or
 * an event type. The record passed in is held by reference and is the working state: field
 * handlers parse what was typed, force it into range, write it to the record and then show the
 * stored value again. Events whose values fit in the record share one dialog that picks its fields
 * from the status byte. Text and System Exclusive events go through a common base that puts the
 * typed data in a new heap block on OK. Caller and record must therefore outlast the dialog, and a
 * cancelled dialog may already have altered the copy.
 */
#include "editor/events/event_dialogs.h"

#include "editor/base/settings.h"
#include "editor/editing/text_convert.h"
#include "editor/events/event_dlg.h"
#include "editor/sysex/hex_text.h"
#include "song/song_ui.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace editor::events {

using editing::FormatBeatTick;
using editing::SetControlId;

namespace {

// Field text passes through UTF-8 here and in Show, which is its inverse.
std::string Text(QLineEdit* edit) {
    return edit->text().toStdString();
}
void Show(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

// The time field of every event dialog: too large a time is reported and cut to 24 bits.
void ReadTime(QLineEdit* edit, song::EventRecord& copy, int timebase) {
    // An oversized time is only reported, not refused: the field still ends up with a value, and
    // showing that value again tells the user what was kept.
    const editing::BeatTick t = editing::ParseBeatTick(Text(edit), timebase);
    if (!t.fits)
        song::Ui().Report("Time is too long");
    copy.SetTime(t.time);
    Show(edit, FormatBeatTick(t.time, timebase));
}

// Only creates and fills the edit. The caller attaches ReadTime as the leave handler, because that
// handler needs the finished widget.
QLineEdit* TimeEdit(editing::EditingDialog* d, const song::EventRecord& copy, int timebase) {
    auto* edit = new QLineEdit(d);
    SetControlId(edit, dlg::kTime);
    Show(edit, FormatBeatTick(copy.Time(), timebase));
    return edit;
}

// Names are UTF-8 and padded to equal width; the text dialog trims the padding before listing
// them.
struct TextType {
    uint8_t metaType;
    const char* name;
};
// The text types offered for editing, in meta-type order.
constexpr TextType kTextTypes[] = {
    {1, "Text   "}, {2, "\xC2\xA9      "}, {5, "Lyric  "}, {6, "Marker "}, {7, "Cue Pt "}};

struct TypeButton {
    int id;
    const char* text;
};
// Ids are 3000 plus the high nibble of the status, so 3011 stands for 0xB0. The order here is the
// order on screen, and EventTypeDialog also tests 3000 and 3001 by value.
constexpr TypeButton kTypeButtons[] = {
    {3000, "&Tempo Change"},     {3001, "T&ime Signature"},      {3002, "Te&xt Event"},
    {3009, "&Note On"},          {3010, "&Key Pressure"},        {3011, "&Control Change"},
    {3012, "&Program Change"},   {3013, "Channel &After Touch"}, {3014, "Pitch &Wheel"},
    {3015, "&System Exclusive"},
};

} // namespace

// A timebase of zero or less becomes 1, and a missing name table falls back to the sharp names, so
// the dialogs can use both unchecked. The names pointer may refer to the song's own table, so the
// result must not be kept after that table goes away.
EventTexts CurrentTexts() {
    const song::TrackTable& song = song::Song();
    EventTexts t;
    t.timebase = song.timebase > 0 ? song.timebase : 1;
    t.names = song.noteNames ? song.noteNames : &song::kSharpNoteNames;
    t.middleC = Settings().middleC;
    t.patchBase = Settings().patchBse ? 1 : 0;
    return t;
}

// The clamp leaves room for callers to add or subtract small offsets, such as 8192 for the pitch
// wheel, without overflowing a 32-bit long.
long ReadNumber(const std::string& text) {
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    return std::clamp<long>(v, -1000000000L, 1000000000L);
}

// Works by integer halving: 8 goes 4, 2, 1 and gives 3, while 6 goes 3, 1 and gives 2, so it is
// shown again as 4. Negative input skips the loop and takes the fallback of 2, a quarter-note
// base.
uint8_t TimeSignaturePower(long base) {
    int halvings = 0;
    while (base > 1 && halvings < 6) {
        base /= 2;
        ++halvings;
    }
    return base == 1 ? uint8_t(halvings) : uint8_t(2);
}

// Storage is one less than the length: 120 ticks are stored as 119. The lower bound of 1 means
// that a length of 0 or 1 is stored as 1 and shown as 2. The upper bound applies whether or not
// the caller asks for `tooLong`.
uint16_t StoredDuration(int64_t length, bool* tooLong) {
    if (tooLong)
        *tooLong = length > 65536;
    return static_cast<uint16_t>(std::clamp<int64_t>(length - 1, 1, song::kMaxNoteDuration));
}

// Undoes the minus one of StoredDuration, so 119 shows as 120. The cast makes 0xFFFF wrap to 0, so
// an unclosed note shows no length.
uint32_t ShownLength(uint16_t stored) {
    return uint16_t(stored + 1);
}

// Masking drops the channel, so 0x90 to 0x9F share a template. Note On and the unassigned kinds
// 0x30 to 0x80 take the default.
const char* TemplateOf(uint8_t status) {
    switch (status & 0xF0) {
    case 0x00:
        return "EditEvent0";
    case 0x10:
    case 0xC0:
    case 0xD0:
    case 0xE0:
        return "EditEvent1";
    case 0x20:
        return "EditText";
    case 0xA0:
    case 0xB0:
        return "EditEvent2";
    case 0xF0:
        return "EditSysEx";
    default:
        return "EditEvent";
    }
}

// Must be kept in step with TemplateOf when a kind is added, since the constructor of EventDialog
// calls both with the same status.
const char* CaptionOf(uint8_t status) {
    switch (status & 0xF0) {
    case 0x00:
        return "Tempo Change";
    case 0x10:
        return "Time Signature";
    case 0x20:
        return "Edit Text";
    case 0x90:
        return "Note On";
    case 0xA0:
        return "Key Pressure";
    case 0xB0:
        return "Control Change";
    case 0xC0:
        return "Program Change";
    case 0xD0:
        return "Channel After Touch";
    case 0xE0:
        return "Pitch Wheel";
    case 0xF0:
        return "System Exclusive";
    default:
        return "Edit Event";
    }
}

// --- EventDialog ---

EventDialog::EventDialog(QWidget* parent, song::EventRecord& copy, const EventTexts& texts)
    : EditingDialog(parent, TemplateOf(copy.status), CaptionOf(copy.status)), copy_(copy),
      texts_(texts) {
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    time_ = TimeEdit(this, copy_, texts_.timebase);
    SetLeave(time_, [this] { ReadTime(time_, copy_, texts_.timebase); });
    editing::AddRow(form_, "&Time:", time_);

    // The kind is fixed for the dialog's lifetime. The handlers below change only the channel
    // nibble or the data, so the fields created here stay the right ones.
    const uint8_t kind = copy_.status & 0xF0;
    song::EventRecord& c = copy_;
    // Clamps before narrowing to 8 bits, so 300 in a 0 to 127 field becomes 127 and not 44.
    // Handlers capture this helper by value because they run after the constructor has returned.
    auto byte = [](QLineEdit* e, uint8_t& target, long low, long high) {
        target = uint8_t(std::clamp(ReadNumber(Text(e)), low, high));
        Show(e, std::to_string(target));
    };
    if (kind == 0x00) {
        // The handler reads `f1_` through `this` when it runs, not when it is created; the member
        // is still null until Field returns. The same holds for the other fields.
        f1_ = Field(dlg::kLabel1, dlg::kField1, "Temp&o:", [this, &c] {
            c.value = editing::ParseTempo(Text(f1_));
            Show(f1_, editing::FormatTempo(c.value));
        });
    } else if (kind == 0x10) {
        f1_ = Field(dlg::kLabel1, dlg::kField1,
                    "&Numerator:", [this, &c, byte] { byte(f1_, c.data1, 1, 64); });
        // The record keeps the power, the field shows the base: typing 8 stores 3 and shows 1 <<
        // 3.
        f2_ = Field(dlg::kLabel2, dlg::kField2, "&Base:", [this, &c] {
            c.data2 = TimeSignaturePower(ReadNumber(Text(f2_)));
            Show(f2_, std::to_string(1 << c.data2));
        });
    } else if (kind != 0x20 && kind != 0xF0) {
        // Channels are 1 to 16 on screen and 0 to 15 in the low nibble. Channel 10 of a Note On
        // gives 0x90 + 10 - 1 = 0x99.
        f1_ = Field(dlg::kLabel1, dlg::kField1, "&Channel:", [this, &c, kind] {
            const long channel = std::clamp(ReadNumber(Text(f1_)), 1L, 16L);
            c.status = uint8_t(kind + channel - 1);
            Show(f1_, std::to_string(channel));
        });
        // The field is always rewritten from `data1`, so it shows the note the record holds,
        // spelled with the current name table.
        auto key = [this, &c](QLineEdit* e) {
            editing::ParseNoteName(Text(e), texts_.middleC, c.data1);
            Show(e, editing::FormatNoteName(c.data1, *texts_.names, texts_.middleC));
        };
        switch (kind) {
        case 0x90:
            f2_ = Field(dlg::kLabel2, dlg::kField2, "&Key:", [this, key] { key(f2_); });
            f3_ = Field(dlg::kLabel3, dlg::kField3, "&Velocity:", [this, &c, byte] {
                byte(f3_, c.data2, 0, 127);
                // In MIDI a Note On with velocity 0 means note off, so 0 is raised to 1 to keep
                // the event a sounding note.
                if (c.data2 == 0) {
                    c.data2 = 1;
                    Show(f3_, "1");
                }
            });
            // With 70000 ticks the user is told, 65534 is stored and the field shows 65535. The
            // warning does not stop the edit.
            f4_ = Field(dlg::kLabel4, dlg::kField4, "&Length:", [this, &c] {
                const editing::BeatTick t = editing::ParseBeatTick(Text(f4_), texts_.timebase);
                bool tooLong = false;
                c.value = StoredDuration(t.time, &tooLong);
                if (tooLong || !t.fits)
                    song::Ui().Report("Note is too long");
                Show(f4_, FormatBeatTick(ShownLength(c.value), texts_.timebase));
            });
            break;
        case 0xA0:
            f2_ = Field(dlg::kLabel2, dlg::kField2, "&Key:", [this, key] { key(f2_); });
            f3_ = Field(dlg::kLabel3, dlg::kField3,
                        "&Pressure:", [this, &c, byte] { byte(f3_, c.data2, 0, 127); });
            break;
        case 0xB0:
            f2_ = Field(dlg::kLabel2, dlg::kField2,
                        "&Controller:", [this, &c, byte] { byte(f2_, c.data1, 0, 127); });
            f3_ = Field(dlg::kLabel3, dlg::kField3,
                        "&Value:", [this, &c, byte] { byte(f3_, c.data2, 0, 127); });
            break;
        case 0xC0:
            // `patchBase` is 0 or 1 and affects the screen only. With base 1, typing 1 stores 0,
            // and typing 200 stores 127 and shows 128.
            f2_ = Field(dlg::kLabel2, dlg::kField2, "&Patch:", [this, &c] {
                c.data1 = uint8_t(std::clamp(ReadNumber(Text(f2_)) - texts_.patchBase, 0L, 127L));
                Show(f2_, std::to_string(c.data1 + texts_.patchBase));
            });
            break;
        case 0xD0:
            f2_ = Field(dlg::kLabel2, dlg::kField2,
                        "&Pressure:", [this, &c, byte] { byte(f2_, c.data1, 0, 127); });
            break;
        case 0xE0:
            // The wheel is shown around a centre of 0, from -8192 to 8191, and stored as 14 bits,
            // low seven in `data1` and high seven in `data2`. Typing 100 gives 8292, stored as 100
            // and 64.
            f2_ = Field(dlg::kLabel2, dlg::kField2, "&Value:", [this, &c] {
                const long v = std::clamp(ReadNumber(Text(f2_)) + 8192, 0L, 16383L);
                c.data1 = uint8_t(v & 0x7F);
                c.data2 = uint8_t(v >> 7);
                Show(f2_, std::to_string(v - 8192));
            });
            break;
        default:
            break;
        }
    }
    // Needs the fields to exist already, since it writes to them according to the kind.
    ShowAll();
    AddButtons(layout);
}

// The buddy link is what makes the label's & shortcut move the focus to the edit. The label gets
// its own control id so that it can be found separately.
QLineEdit* EventDialog::Field(int labelId, int editId, const char* label,
                              std::function<void()> leave) {
    QLineEdit* edit = AddEdit(editId, std::move(leave));
    auto* text = new QLabel(label, this);
    SetControlId(text, labelId);
    text->setBuddy(edit);
    form_->addRow(text, edit);
    return edit;
}

// Fills the fields from the record without changing it, so out-of-range values already in the
// event are shown as they are until a handler runs. Its cases must match the fields created in the
// constructor.
void EventDialog::ShowAll() {
    const song::EventRecord& c = copy_;
    const uint8_t kind = c.status & 0xF0;
    if (kind == 0x00) {
        Show(f1_, editing::FormatTempo(c.value));
        return;
    }
    if (kind == 0x10) {
        Show(f1_, std::to_string(c.data1));
        // `data2` comes from the event and can be as large as 255; shifting an int that far is
        // undefined, hence the cap of 30.
        Show(f2_, std::to_string(1 << std::min<int>(c.data2, 30)));
        return;
    }
    // Text and System Exclusive kinds have no channel field, so `f1_` is null for them.
    if (f1_)
        Show(f1_, std::to_string((c.status & 0x0F) + 1));
    switch (kind) {
    case 0x90:
    case 0xA0:
        Show(f2_, editing::FormatNoteName(c.data1, *texts_.names, texts_.middleC));
        Show(f3_, std::to_string(c.data2));
        // Key Pressure shares this case but has no length field.
        if (f4_)
            Show(f4_, FormatBeatTick(ShownLength(c.value), texts_.timebase));
        break;
    case 0xB0:
        Show(f2_, std::to_string(c.data1));
        Show(f3_, std::to_string(c.data2));
        break;
    case 0xC0:
        Show(f2_, std::to_string(c.data1 + texts_.patchBase));
        break;
    case 0xD0:
        Show(f2_, std::to_string(c.data1));
        break;
    case 0xE0:
        Show(f2_, std::to_string(int(c.data2) * 128 + c.data1 - 8192));
        break;
    default:
        break;
    }
}

// --- Texts and System Exclusive data ---

std::string RecordData(const song::EventRecord& record, song::EventDataHeap& heap) {
    // Handle 0 means the event has no data block.
    if (!record.HasData() || record.value == 0)
        return {};
    const size_t size = heap.Size(record.value);
    const uint8_t* bytes = heap.Lock(record.value);
    if (!bytes)
        return {};
    // `data2` counts the unused bytes at the end of the block: a 16-byte block with `data2` of 3
    // holds 13 bytes. A count that reaches the block size gives an empty result instead of
    // wrapping below zero.
    const size_t length = record.data2 < size ? size - record.data2 : 0;
    // The bytes are copied while the block is locked, because the pointer is not to be used after
    // Unlock.
    std::string out(reinterpret_cast<const char*>(bytes), length);
    heap.Unlock(record.value);
    return out;
}

std::string SysExDialogText(const std::string& bytes) {
    std::string out;
    // Room for two digits, the space and the terminating zero.
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", unsigned(uint8_t(bytes[i])));
        out += hex;
        // One test covers both a full line and the last byte, so 16 bytes end with a single line
        // break and 17 make two lines. No bytes give an empty text.
        if (i % 16 == 15 || i + 1 == bytes.size())
            out += "\r\n";
    }
    return out;
}

// Leaves `data_` out of the layout and adds no buttons: each derived constructor does both last,
// which lets the System Exclusive dialog put its length label above the data.
DataEventDialog::DataEventDialog(QWidget* parent, const char* templateName, const char* caption,
                                 song::EventRecord& copy, song::EventDataHeap& heap, int timebase)
    : EditingDialog(parent, templateName, caption), copy_(copy), heap_(heap) {
    layout_ = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout_->addLayout(form);
    QLineEdit* time = TimeEdit(this, copy_, timebase);
    // `time` and `timebase` are captured by value because neither is kept as a member.
    SetLeave(time, [this, time, timebase] { ReadTime(time, copy_, timebase); });
    editing::AddRow(form, "&Time:", time);
    type_ = new QComboBox(this);
    SetControlId(type_, dlg::kTypeList);
    editing::AddRow(form, "T&ype:", type_);
    data_ = new QPlainTextEdit(this);
    SetControlId(data_, dlg::kField2);
    data_->setTabChangesFocus(true);
    const QFontMetrics fm(data_->font());
    data_->setMinimumSize(fm.averageCharWidth() * 52, fm.lineSpacing() * 8);
}

// A `data1` that is not in the list leaves the first entry selected, yet the record keeps its own
// value until the user picks another entry.
void DataEventDialog::AddTypes(const std::vector<std::pair<QString, int>>& types) {
    for (const auto& [text, data1] : types) {
        type_->addItem(text, data1);
        if (data1 == copy_.data1)
            type_->setCurrentIndex(type_->count() - 1);
    }
    // Connected only after the list is filled. Qt selects the first item added to an empty combo
    // box, and that signal would otherwise overwrite `data1` before it had been matched.
    connect(type_, &QComboBox::currentIndexChanged, this,
            [this] { copy_.data1 = uint8_t(type_->currentData().toInt()); });
}

// Characters outside Latin-1 cannot be kept, since the data is stored as one byte per character. A
// false result from StoreText keeps the dialog open.
bool DataEventDialog::Accept() {
    return StoreText(data_->toPlainText().toLatin1());
}

bool DataEventDialog::StoreData(const std::string& bytes, bool terminate) {
    const size_t length = bytes.size() + (terminate ? 1 : 0);
    // Reached only without a terminator, so an empty System Exclusive message owns no block while
    // an empty text still takes one byte.
    if (length == 0) {
        copy_.value = 0;
        copy_.data2 = 0;
        return true;
    }
    // The new handle goes into the copy only once the bytes are in place, so a failed allocation
    // leaves the old data reference intact. The old block is not freed here.
    const song::HeapHandle h = heap_.Allocate(length);
    uint8_t* block = h ? heap_.Lock(h) : nullptr;
    if (!block) {
        song::Ui().Report("Out of memory");
        return false;
    }
    std::memcpy(block, bytes.data(), bytes.size());
    if (terminate)
        block[bytes.size()] = 0;
    heap_.Unlock(h);
    copy_.value = h;
    // The heap may hand out more than was asked for; recording the surplus lets RecordData recover
    // the exact length.
    copy_.data2 = uint8_t(std::min<size_t>(heap_.Size(h) - length, 255));
    return true;
}

TextEventDialog::TextEventDialog(QWidget* parent, song::EventRecord& copy,
                                 song::EventDataHeap& heap, int timebase)
    : DataEventDialog(parent, "EditText", "Edit Text", copy, heap, timebase) {
    std::vector<std::pair<QString, int>> types;
    for (const TextType& t : kTextTypes)
        types.emplace_back(QString::fromUtf8(t.name).trimmed(), t.metaType);
    AddTypes(types);
    std::string stored = RecordData(copy_, heap_);
    // Cuts at the first zero, which removes the terminator that StoreText adds and anything stored
    // after it.
    stored.resize(std::strlen(stored.c_str()));
    data_->setPlainText(QString::fromLatin1(stored.data(), int(stored.size())));
    layout_->addWidget(data_);
    AddButtons(layout_);
}

bool TextEventDialog::StoreText(const QByteArray& text) {
    // Texts are kept in the file's own 8-bit characters.
    return StoreData(std::string(text.constData(), size_t(text.size())), true);
}

SysExEventDialog::SysExEventDialog(QWidget* parent, song::EventRecord& copy,
                                   song::EventDataHeap& heap, int timebase)
    : DataEventDialog(parent, "EditSysEx", "System Exclusive", copy, heap, timebase) {
    // 0xF0 begins a System Exclusive message and 0xF7 marks a continuation; the choice goes into
    // `data1`, not into the status.
    AddTypes({{"Sys Ex", 0xF0}, {"Sys Ex Continued", 0xF7}});
    auto* length = new QLabel(this);
    SetControlId(length, dlg::kLabel3);
    const std::string stored = RecordData(copy_, heap_);
    // The label stays blank for an event without a block. It gives the length as stored at opening
    // and does not follow typing.
    if (copy_.value)
        length->setText(QString("Length: %1").arg(stored.size()));
    layout_->addWidget(length);
    data_->setPlainText(QString::fromLatin1(SysExDialogText(stored).c_str()));
    layout_->addWidget(data_);
    AddButtons(layout_);
}

bool SysExEventDialog::StoreText(const QByteArray& text) {
    // The whole message is kept, however long: the heap is the only limit.
    const sysex::HexText hex = sysex::ParseHexText(
        std::string_view(text.constData(), size_t(text.size())), song::EventDataHeap::kCapacity);
    if (hex.invalid) {
        song::Ui().Report("Invalid hexadecimal data");
        return false;
    }
    // No terminator is added: zero is a legal data byte, so the length is known only from the
    // block size less `data2`.
    return StoreData(std::string(hex.bytes.begin(), hex.bytes.end()), false);
}

// --- Duration and rest ---

LengthDialog::LengthDialog(QWidget* parent, const char* templateName, const char* caption,
                           const char* label, uint32_t shown, int timebase)
    : EditingDialog(parent, templateName, caption), timebase_(timebase), amount_(shown) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    edit_ = AddTimeEdit(dlg::kTime, shown, timebase);
    editing::AddRow(form, label, edit_);
    auto* ticks = new QLabel(QString("Beat contains %1 ticks").arg(timebase), this);
    SetControlId(ticks, dlg::kTicksPerBeat);
    layout->addWidget(ticks);
    AddButtons(layout);
}

// Until OK is pressed, Amount() returns the value the dialog was opened with.
bool LengthDialog::Accept() {
    amount_ = editing::ReadTimeField(edit_, timebase_);
    return true;
}

// --- EventType ---

EventTypeDialog::EventTypeDialog(QWidget* parent, Mode mode, int checkedId, bool tempoAllowed)
    : QDialog(parent) {
    setWindowTitle(mode == Insert ? "Insert Event" : "Search Event");
    setProperty("template", "EventType");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(mode == Insert ? "Select the type of event to insert:"
                                             : "Select the type of event to search for:",
                              this);
    SetControlId(box, dlg::kTypeGroup);
    auto* grid = new QGridLayout(box);
    group_ = new QButtonGroup(this);
    int n = 0;
    for (const TypeButton& b : kTypeButtons) {
        auto* radio = new QRadioButton(b.text, box);
        SetControlId(radio, b.id);
        group_->addButton(radio, b.id);
        // Fills five rows column by column: the sixth button, n = 5, lands in row 0 of column 1.
        grid->addWidget(radio, n % 5, n / 5);
        ++n;
        if (!tempoAllowed && (b.id == 3000 || b.id == 3001))
            radio->setEnabled(false);
    }
    // An id that matches no button leaves all of them unchecked.
    if (QAbstractButton* b = group_->button(checkedId))
        b->setChecked(true);
    layout->addWidget(box);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    SetControlId(ok, dlg::kOk);
    SetControlId(cancel, dlg::kCancel);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// Gives -1 when no button is checked, so the caller must test for that before turning the id into
// a status.
int EventTypeDialog::Chosen() const {
    return group_->checkedId();
}

} // namespace editor::events
