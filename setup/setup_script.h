// The installation script SETUP.INF read into memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// Field widths and list sizes of the script format (widths count the terminating byte).
inline constexpr size_t kScriptBufferSize = 20480;
inline constexpr size_t kMaxLineLength = 99;
inline constexpr size_t kAppNameWidth = 40;
inline constexpr size_t kDefDirWidth = 66;
inline constexpr size_t kGroupFileWidth = 14;
inline constexpr size_t kGroupNameWidth = 30;
inline constexpr size_t kDiskLabelWidth = 50;
inline constexpr size_t kDirWidth = 80;
inline constexpr size_t kFileTitleWidth = 30;
inline constexpr size_t kFileNameWidth = 64; // longer than an 8.3 name: "libqvbx_platform.so"
inline constexpr size_t kItemFileWidth = 60;
inline constexpr size_t kItemTitleWidth = 50;
inline constexpr size_t kMaxDisks = 15;
inline constexpr size_t kMaxDirs = 25;
inline constexpr size_t kMaxFiles = 250;
inline constexpr size_t kMaxItems = 20;

enum ScriptResult { kScriptOk = 0, kScriptNoMemory = 1, kScriptCannotOpen = 2, kScriptSyntax = 3 };

struct NumberedText {
    unsigned number = 0;
    std::string text;
};

struct FileEntry {
    std::string title;
    unsigned disk = 0;
    unsigned srcDir = 0;
    std::string srcFile;
    unsigned dstDir = 0;
    std::string dstFile;
    bool shared = false;
    std::string installedDir; // filled when the file has been installed
};

struct ProgramItem {
    std::string file;
    std::string title;
    unsigned icon = 0;
};

struct SetupScript {
    std::string appName;
    std::string defDir;
    uint32_t spaceNeeded = 0; // kilobytes
    std::string groupFile;
    std::string groupName;
    bool showSubDirCreateStats = false;
    std::vector<NumberedText> disks;
    std::vector<NumberedText> srcDirs;
    std::vector<NumberedText> dstDirs;
    std::vector<FileEntry> files;
    std::vector<ProgramItem> items;

    const NumberedText* Disk(unsigned n) const;
    const NumberedText* SrcDir(unsigned n) const;
    const NumberedText* DstDir(unsigned n) const;
    FileEntry* FileByDestName(std::string_view name);
};

struct ScriptError {
    int line = 0; // 1-based; 0 when not tied to a line
    std::string reason;
};

ScriptResult ParseSetupScript(std::string_view text, SetupScript& script,
                              ScriptError* error = nullptr);
ScriptResult ReadSetupScript(const std::string& path, SetupScript& script,
                             ScriptError* error = nullptr);

} // namespace setup
