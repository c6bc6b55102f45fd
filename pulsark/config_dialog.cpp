/*
 * Runs the MIDI configuration dialog without drawing it. X11 claims the library, lists the devices
 * and calls a view function, which reads the dialog's state and sends the user's actions back
 * through X12 under the dialog's id. ConfigDialog keeps the choices: the position in each output
 * row is what counts, and Open rebuilds both list boxes from it after a change. On Ok, X11 closes
 * the devices, assigns the ports and opens them, showing the dialog again if that fails. The view
 * must be registered through X12 before X11 is called.
 */
#include "pulsark/config_dialog.h"

#include "pulsark/library_state.h"
#include "pulsark/output_sending.h"
#include "pulsark/owner_lock.h"
#include "pulsark/pulsark.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace pulsark {

namespace {
std::atomic<PulsarkConfigView> configView{nullptr};
// Points at a local of X11 and is set just while the view runs; X12 must find null at other times.
std::atomic<ConfigDialog*> activeDialog{nullptr};
std::atomic<uint32_t> activeDialogId{0};
// Needs no atomic: it changes in RunDialog alone, which X11 calls with the api lock held. It
// starts at 1 because 0 means no dialog.
uint32_t nextDialogId = 1;

// Sorted list boxes compare without regard to case.
bool ListOrder(const ConfigDialog::Item& a, const ConfigDialog::Item& b) {
    return std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                        [](char x, char y) {
                                            // std::tolower is undefined for negative values, which
                                            // a plain char above 127 can have; hence the cast.
                                            return std::tolower(static_cast<unsigned char>(x)) <
                                                   std::tolower(static_cast<unsigned char>(y));
                                        });
}

void CopyText(char* to, size_t size, const std::string& from) {
    // Cuts to leave room for the ending zero: a size of 48 takes at most 47 characters. The size
    // must not be 0, since size - 1 would wrap.
    size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}
} // namespace

ConfigDialog::ConfigDialog(std::vector<DeviceEntry> outputs, std::vector<DeviceEntry> inputs,
                           int inputChoice)
    : outputs_(std::move(outputs)), inputs_(std::move(inputs)), inputChoice_(inputChoice) {}

void ConfigDialog::Open() {
    chosen_.clear();
    available_.clear();
    for (size_t r = 0; r < outputs_.size(); ++r) {
        const DeviceEntry& row = outputs_[r];
        if (row.position >= 0) {
            char text[48];
            // The number is one more than the position and padded to two places, so the text sort
            // below keeps port order: " 2." comes before "10." because a space sorts before a
            // digit.
            std::snprintf(text, sizeof text, "%2d. %s", row.position + 1, row.name);
            // The row index goes along because sorting breaks the link between a place in the list
            // and a row of outputs_.
            chosen_.push_back({text, int(r)});
        } else {
            available_.push_back({row.name, int(r)});
        }
    }
    std::stable_sort(chosen_.begin(), chosen_.end(), ListOrder);
    std::stable_sort(available_.begin(), available_.end(), ListOrder);
    chosenSelected_ = 0;
    availableSelected_ = 0;
    inputSelected_ = inputChoice_ <= int(inputs_.size()) ? inputChoice_ : 0;
}

void ConfigDialog::SelectChosen(uint32_t mask) {
    // Drops bits that have no row: with three rows the limit is (1 << 3) - 1 = 7, so 0xFF becomes
    // 7. From 32 rows on the mask is taken whole, as shifting a 32-bit value by 32 is undefined.
    chosenSelected_ = chosen_.size() >= 32 ? mask : mask & ((1u << chosen_.size()) - 1);
}

void ConfigDialog::SelectAvailable(uint32_t mask) {
    availableSelected_ = available_.size() >= 32 ? mask : mask & ((1u << available_.size()) - 1);
}

void ConfigDialog::SelectInput(int index) {
    if (index >= 0 && index <= int(inputs_.size()))
        inputSelected_ = index;
}

void ConfigDialog::Add() {
    int next = 0;
    // New ports go after the highest one in use: positions 0, 1 and -1 give 2, and with none
    // chosen the first is 0.
    for (const DeviceEntry& row : outputs_)
        next = std::max(next, row.position + 1);
    for (size_t i = 0; i < available_.size(); ++i) {
        // Once kMaxPorts is reached, the remaining selected rows simply stay available.
        if (!(availableSelected_ & (1u << i)) || next >= kMaxPorts)
            continue;
        outputs_[size_t(available_[i].row)].position = int16_t(next++);
    }
    Open();
}

void ConfigDialog::Delete() {
    // Rows are gathered as indexes into outputs_, which hold still while the positions change
    // below.
    std::vector<int> rows;
    for (size_t i = 0; i < chosen_.size(); ++i)
        if (chosenSelected_ & (1u << i))
            rows.push_back(chosen_[i].row);
    for (int r : rows) {
        // Read anew for each row, because removing an earlier one may have moved this one down.
        int16_t gone = outputs_[size_t(r)].position;
        if (gone < 0)
            continue;
        // Closes the gap so that positions keep running from 0 without holes: deleting 1 from 0,
        // 1, 2 turns the old 2 into 1.
        for (DeviceEntry& row : outputs_)
            if (row.position > gone)
                row.position = int16_t(row.position - 1);
        outputs_[size_t(r)].position = -1;
    }
    Open();
}

intptr_t ConfigDialog::Command(unsigned id, unsigned notification, int item) {
    switch (id) {
    case PKD_ID_CHOSEN:
        if (notification == PKD_DBLCLK) {
            // The double-clicked item joins the selection, and everything selected then moves with
            // it. An item out of range, such as -1, adds nothing.
            if (item >= 0 && item < int(chosen_.size()))
                chosenSelected_ |= 1u << item;
            Delete();
        }
        return PKD_CONTINUE;
    case PKD_ID_AVAILABLE:
        if (notification == PKD_DBLCLK) {
            if (item >= 0 && item < int(available_.size()))
                availableSelected_ |= 1u << item;
            Add();
        }
        return PKD_CONTINUE;
    case PKD_ID_ADD:
        if (addEnabled())
            Add();
        return PKD_CONTINUE;
    case PKD_ID_DELETE:
        if (deleteEnabled())
            Delete();
        return PKD_CONTINUE;
    case PKD_ID_OK:
        // The input choice becomes final here; until then it lives in inputSelected_ alone.
        inputChoice_ = inputSelected_;
        return PKD_END_OK;
    // Output positions changed so far need no undoing: X11 applies them after an Ok and otherwise
    // drops the dialog.
    case PKD_ID_CANCEL:
        return PKD_END_CANCEL;
    default:
        return PKD_CONTINUE;
    }
}

std::vector<std::string> ConfigDialog::inputItems() const {
    std::vector<std::string> items{"<none>"};
    for (const DeviceEntry& row : inputs_)
        items.push_back(row.name);
    return items;
}

std::vector<int> ConfigDialog::ChosenRows() const {
    std::vector<int> rows;
    // Walks by position, not by row, so the result is in port order: rows with positions 1, -1 and
    // 0 give 2, 0.
    for (int position = 0; position < kMaxPorts; ++position)
        for (size_t r = 0; r < outputs_.size(); ++r)
            if (outputs_[r].position == position)
                rows.push_back(int(r));
    return rows;
}

void ConfigDialog::FillState(PulsarkConfigState* state) const {
    std::memset(state, 0, sizeof *state);
    for (size_t i = 0; i < chosen_.size() && i < 16; ++i)
        CopyText(state->chosen[i], sizeof state->chosen[i], chosen_[i].text);
    state->chosenCount = uint16_t(std::min<size_t>(chosen_.size(), 16));
    state->chosenSelected = chosenSelected_;
    for (size_t i = 0; i < available_.size() && i < 17; ++i)
        CopyText(state->available[i], sizeof state->available[i], available_[i].text);
    state->availableCount = uint16_t(std::min<size_t>(available_.size(), 17));
    state->availableSelected = availableSelected_;
    std::vector<std::string> inputs = inputItems();
    for (size_t i = 0; i < inputs.size() && i < 17; ++i)
        CopyText(state->inputs[i], sizeof state->inputs[i], inputs[i]);
    state->inputCount = uint16_t(std::min<size_t>(inputs.size(), 17));
    state->inputSelected = uint16_t(inputSelected_);
    state->addEnabled = addEnabled();
    state->deleteEnabled = deleteEnabled();
}

void SetConfigView(PulsarkConfigView view) {
    configView.store(view);
}

namespace {
// Shows the dialog once; true for Ok.
bool RunDialog(ConfigDialog& dialog) {
    PulsarkConfigView view = configView.load();
    // Without a view the dialog counts as cancelled, which ends X11's loop.
    if (view == nullptr) {
        std::fprintf(stderr, "Pulsark: no \"MIDI Configure\" dialog is available here\n");
        return false;
    }
    dialog.Open();
    uint32_t id = nextDialogId++;
    // The id is stored before the pointer, and X12 loads them the other way round, so a caller
    // that sees the dialog also sees its id. On the way out the pointer goes first.
    activeDialogId.store(id);
    activeDialog.store(&dialog);
    int result = view(id);
    activeDialog.store(nullptr);
    activeDialogId.store(0);
    return result == 1;
}
} // namespace

} // namespace pulsark

using namespace pulsark;

extern "C" int X11(void) {
    LibraryState& s = State();
    // Held until X11 returns, so for as long as the dialog is shown. X12 takes no lock, which lets
    // a view on another thread reach the dialog meanwhile.
    std::lock_guard<std::recursive_mutex> api(s.api);
    // The owner lock is tried only when ownerTask is 0; either obstacle reports PKE_IN_USE and
    // leaves nothing to give back.
    if (s.ownerTask.load() != 0 || !TakeOwnerLock()) {
        SetError(PKE_IN_USE);
        return 0;
    }
    s.ownerTask.store(kDialogTask); // no program can take ownership meanwhile
    std::vector<DeviceEntry> outputs = BuildOutputList();
    std::vector<DeviceEntry> inputs = BuildInputList();
    // Marks the outputs that are open now with their port numbers. Device number and checksum must
    // both agree, so a number that now belongs to another device is not taken for the old one.
    for (DeviceEntry& row : outputs)
        for (int p = 0; p < s.portsOpen; ++p)
            if (s.ports[size_t(p)].deviceNumberPlus2 == row.deviceNumberPlus2 &&
                s.ports[size_t(p)].checksum == row.checksum)
                row.position = int16_t(p);
    int inputChoice = 0;
    for (size_t r = 0; r < inputs.size(); ++r)
        if (s.input.device != nullptr && inputs[r].deviceNumberPlus2 == s.input.deviceNumberPlus2 &&
            inputs[r].checksum == s.input.checksum)
            inputChoice = int(r) + 1;
    ConfigDialog dialog(outputs, inputs, inputChoice);
    int ok = 0;
    while (RunDialog(dialog)) {
        // Runs before the devices close; what will not drain is thrown away.
        if (!DrainQueue())
            s.queue.Clear();
        // An input that will not close keeps its handle and its row: forgetting them would leave
        // the device open with nobody able to close it (CloseDevices has set 20).
        if (!CloseDevices())
            break;
        int choice = dialog.inputChoice();
        // ChosenRows gives the port order. Choice 0 passes null for no input, and choice 2 passes
        // inputs()[1].
        AssignPorts(dialog.outputs(), dialog.ChosenRows(),
                    choice > 0 ? &dialog.inputs()[size_t(choice - 1)] : nullptr);
        if (OpenDevices()) {
            ok = 1;
            break;
        }
        ClearPorts(); // shown again with the user's choices, to be corrected
    }
    // Each way out of the loop comes through here, so the claim made above is given back in
    // reverse order.
    s.ownerTask.store(0);
    ReleaseOwnerLock();
    // Set just when nothing is open. After a cancel the old devices may still be in use, and an
    // input that would not close keeps its handle, so the error set there is not overwritten.
    if (!ok && s.portsOpen == 0 && s.input.device == nullptr)
        SetError(PKE_NOT_CONFIGURED);
    return ok;
}

extern "C" intptr_t X12(uint32_t dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Views are registered before the id is checked, since no dialog need exist yet; the dialog
    // argument plays no part in these two.
    switch (message) {
    case PKD_SETVIEW:
        SetConfigView(reinterpret_cast<PulsarkConfigView>(lParam));
        return 1;
    case PKD_SETMESSAGEVIEW:
        SetMessageView(reinterpret_cast<PulsarkMessageView>(lParam));
        return 1;
    default:
        break;
    }
    ConfigDialog* active = activeDialog.load();
    // A late message from a closed dialog is refused: id 4 gets 0 while dialog 5 is shown.
    if (active == nullptr || dialog == 0 || dialog != activeDialogId.load())
        return 0;
    switch (message) {
    case PKD_INITDIALOG:
        active->Open();
        return 1;
    case PKD_GETSTATE:
        if (lParam == 0)
            return 0;
        active->FillState(reinterpret_cast<PulsarkConfigState*>(lParam));
        return 1;
    case PKD_SETSELECTION:
        // For the two output lists lParam is a bit mask of rows; for the input it is a single
        // index.
        if (wParam == PKD_ID_CHOSEN)
            active->SelectChosen(uint32_t(lParam));
        else if (wParam == PKD_ID_AVAILABLE)
            active->SelectAvailable(uint32_t(lParam));
        else if (wParam == PKD_ID_INPUT)
            active->SelectInput(int(lParam));
        else
            return 0;
        return 1;
    case PKD_COMMAND:
        // lParam packs the notification in its low 16 bits and the item above them: 0x00030002 is
        // notification 2 on item 3. The item is read as signed, so 0xFFFF means -1, no item.
        return active->Command(unsigned(wParam), unsigned(lParam & 0xFFFF),
                               int(int16_t(lParam >> 16)));
    default:
        return 0;
    }
}
