#include "player/window/start_up.h"

#include <QDir>

#include <filesystem>

namespace player {

bool StartUp(MainWindow& window, MidiLibrary& library, PlayerSettings& settings, LibraryInfo& info,
             Prompts& prompts, const std::string& album, bool keepFolder) {
    // The name was typed in the folder the player started in; the stored folder entered below
    // must not change what it means.
    std::string albumPath = album;
    if (!album.empty()) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(album, ec);
        if (!ec)
            albumPath = absolute.string();
    }
    settings = ReadSettings();
    if (!settings.path.empty() && !keepFolder)
        QDir::setCurrent(QString::fromStdString(settings.path));
    info = FetchLibraryInfo(library);
    if (!LibraryCompatible(info)) {
        prompts.Inform("Incompatible PULSARK.DLL Loaded.\nPlease check your setup.");
        return false;
    }
    ConfigureLibrary(library, settings.portConfig, info);
    ApplyMidiOptions(library, window.WindowId(), settings, prompts);
    if (!albumPath.empty())
        window.OpenFromCommandLine(albumPath);
    return true;
}

} // namespace player
