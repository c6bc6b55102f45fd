// The "MIDI Configure" dialog's state and rules, apart from any view: two sorted lists of
// output devices (chosen, shown "%2d. %s" so that sorting keeps port order, and available),
// the input choice, and the Add and Delete buttons.
#pragma once

#include "pulsark/device_config.h"
#include "pulsark/pulsark.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pulsark {

class ConfigDialog {
public:
    struct Item {
        std::string text;
        int row = -1; // output row the item shows
    };

    // `inputChoice`: 0 = none, else input row + 1.
    ConfigDialog(std::vector<DeviceEntry> outputs, std::vector<DeviceEntry> inputs,
                 int inputChoice);

    // Fills both lists from the rows' positions, deselects everything, disables Add and Delete.
    void Open();
    void SelectChosen(uint32_t mask);
    void SelectAvailable(uint32_t mask);
    void SelectInput(int index);
    // Gives every selected available device the next position, in list order.
    void Add();
    // Takes the selected chosen ports out; later ports move up.
    void Delete();
    // A control's notification: PKD_CONTINUE, PKD_END_OK or PKD_END_CANCEL.
    intptr_t Command(unsigned id, unsigned notification, int item = -1);

    const std::vector<Item>& chosen() const { return chosen_; }
    const std::vector<Item>& available() const { return available_; }
    std::vector<std::string> inputItems() const;
    uint32_t chosenSelected() const { return chosenSelected_; }
    uint32_t availableSelected() const { return availableSelected_; }
    int inputSelected() const { return inputSelected_; }
    bool addEnabled() const { return availableSelected_ != 0; }
    bool deleteEnabled() const { return chosenSelected_ != 0; }

    const std::vector<DeviceEntry>& outputs() const { return outputs_; }
    const std::vector<DeviceEntry>& inputs() const { return inputs_; }
    // Output rows in port order.
    std::vector<int> ChosenRows() const;
    int inputChoice() const { return inputChoice_; }

    void FillState(PulsarkConfigState* state) const;

private:
    std::vector<DeviceEntry> outputs_;
    std::vector<DeviceEntry> inputs_;
    std::vector<Item> chosen_;
    std::vector<Item> available_;
    uint32_t chosenSelected_ = 0;
    uint32_t availableSelected_ = 0;
    int inputSelected_ = 0;
    int inputChoice_ = 0;
};

// The view of the dialog, registered by a program (X12 PKD_SETVIEW).
void SetConfigView(PulsarkConfigView view);

} // namespace pulsark
