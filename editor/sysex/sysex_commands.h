// Midi > System Exclusive (the librarian) and Sys Ex Customize (its request list). Until they
// are built, each says so.
#pragma once

namespace editor::sysex {

void OpenLibrarian();
void CustomizeRequests();

} // namespace editor::sysex
