// Device configuration: the lists of devices the system offers, the PortConfigString that names
// the chosen ones across restarts, and opening and closing the configured devices.
#pragma once

#include "platform/mmsystem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pulsark {

struct DeviceEntry {
    uint16_t deviceNumberPlus2 = 0; // 1 = the MIDI Mapper
    char name[32] = {};
    int16_t position = -1; // outputs: place in the chosen port list
    uint16_t caching = 0;
    uint16_t checksum = 0;
};

// Sum of the name's bytes taken as signed 8-bit numbers, modulo 65536.
uint16_t NameChecksum(const char* name);

std::vector<DeviceEntry> BuildOutputList();
std::vector<DeviceEntry> BuildInputList();

// A PortConfigString taken apart against the device lists. Rows are indexes into the lists.
struct PortChoice {
    int inputRow = -1;           // -1 = no input
    std::vector<int> outputRows; // port order
};
// 0 on success, else the error code (10).
uint16_t ParsePortConfig(const char* text, const std::vector<DeviceEntry>& outputs,
                         const std::vector<DeviceEntry>& inputs, PortChoice* choice);

// "D<input>,<port 0>[,<port n>...]" of the configured devices.
std::string CurrentPortConfig();

// X04's work once the device lists are built, with nothing open: takes the string apart against
// the lists, opens what it names and sets the error code. 1 when the devices opened.
int OpenPortConfig(const char* text, const std::vector<DeviceEntry>& outputs,
                   const std::vector<DeviceEntry>& inputs);

// Opens the configured ports and the input; on failure tells the user, closes what it opened
// and sets 3, 19 or 2.
bool OpenDevices();
// Closes everything; false (error 20) when the input would not close (the outputs are closed
// all the same).
bool CloseDevices();
// Fills the library's port rows from device rows (cleared first).
void AssignPorts(const std::vector<DeviceEntry>& outputs, const std::vector<int>& rows,
                 const DeviceEntry* input);
void ClearPorts();

// The device messages, captioned "Pulsark": through the registered view, else standard error.
void ShowDeviceMessage(const std::string& text);
void SetMessageView(void (*view)(const char* text, const char* caption));

} // namespace pulsark
