// Version information of programs and libraries, and the version-checking file installer.
// Our own programs and libraries carry the version tree in an ELF section of their own
// (".qvbx_version", see qvbx_embed_version); Windows PE files carry it as a resource. Both are
// read into one block that VerQueryValue answers from, as the installer expects.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr const char* kVersionSectionName = ".qvbx_version";
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// The fixed part of the version tree, 52 bytes, little-endian in files.
struct FixedFileInfo {
    uint32_t signature;
    uint32_t structVersion;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOS;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

enum VersionFileType : uint32_t {
    VFT_UNKNOWN = 0,
    VFT_APP = 1,
    VFT_DLL = 2,
    VFT_DRV = 3,
    VFT_FONT = 4,
    VFT_VXD = 5,
    VFT_STATIC_LIB = 7,
};

// VerFindFile: input flag and result bits.
enum : unsigned {
    VFFF_ISSHAREDFILE = 0x0001,
    VFF_CURNEDEST = 0x0001, // an existing copy is somewhere else than the recommended place
    VFF_FILEINUSE = 0x0002,
    VFF_BUFFTOOSMALL = 0x0004,
};

// VerInstallFile: input flags and result bits.
enum : unsigned {
    VIFF_FORCEINSTALL = 0x0001,
    VIFF_DONTDELETEOLD = 0x0002,
};
enum : uint32_t {
    VIF_TEMPFILE = 0x00000001,
    VIF_MISMATCH = 0x00000002,
    VIF_SRCOLD = 0x00000004,
    VIF_DIFFLANG = 0x00000008,
    VIF_DIFFCODEPG = 0x00000010,
    VIF_DIFFTYPE = 0x00000020,
    VIF_WRITEPROT = 0x00000040,
    VIF_FILEINUSE = 0x00000080,
    VIF_OUTOFSPACE = 0x00000100,
    VIF_ACCESSVIOLATION = 0x00000200,
    VIF_SHARINGVIOLATION = 0x00000400,
    VIF_CANNOTCREATE = 0x00000800,
    VIF_CANNOTDELETE = 0x00001000,
    VIF_CANNOTRENAME = 0x00002000,
    VIF_CANNOTDELETECUR = 0x00004000,
    VIF_OUTOFMEMORY = 0x00008000,
    VIF_CANNOTREADSRC = 0x00010000,
    VIF_CANNOTREADDST = 0x00020000,
    VIF_BUFFTOOSMALL = 0x00040000,
};

// Size of the block GetFileVersionInfo fills for this file; 0 when it has no version
// information (or cannot be read). `handle` is set to 0, as the platform does.
uint32_t GetFileVersionInfoSize(const char* path, uint32_t* handle);
// Fills `data` (at least the size above). False when the file has no readable information or
// the block is too small.
bool GetFileVersionInfo(const char* path, uint32_t handle, uint32_t size, void* data);
// Looks up "\" (the FixedFileInfo), "\VarFileInfo\Translation" (pairs of 16-bit language and
// code page) or "\StringFileInfo\llllcccc\Key" (a NUL-terminated string; `length` counts its
// characters without the NUL). Keys compare without regard to case. The answer points into
// `block`, which string lookups also write to.
bool VerQueryValue(void* block, const char* subBlock, void** value, unsigned* length);
// The language's name, cut to fit `size` (with its NUL); returns the length written.
unsigned VerLanguageName(unsigned language, char* name, unsigned size);

// Where a file should go and where a copy of it is now. `curDir` receives the directory of an
// existing copy (empty when there is none): the application directory first, then the Windows
// directory when one is given, then the folders of earlier installs (RecordedInstallFolders),
// and nowhere else. The recommended directory is always `appDir`. Lengths are in/out (buffer size
// in, length needed out).
unsigned VerFindFile(unsigned flags, const char* fileName, const char* winDir, const char* appDir,
                     char* curDir, unsigned* curDirLen, char* destDir, unsigned* destDirLen);
// Copies srcDir/srcFileName to a temporary file in destDir, checks it against the existing
// copy (in curDir, or destDir when curDir is empty), and unless a conflict is found (or
// VIFF_FORCEINSTALL is given) renames it over destDir/destFileName in one step, so a failed
// copy never damages the file that was there. A copy left behind is reported with
// VIF_TEMPFILE and its name (in destDir) in `tmpFile`.
uint32_t VerInstallFile(unsigned flags, const char* srcFileName, const char* destFileName,
                        const char* srcDir, const char* destDir, const char* curDir, char* tmpFile,
                        unsigned* tmpFileLen);

// The raw version tree of a file (our ELF section or a PE version resource); empty when none.
std::string ReadVersionResource(const std::string& path);

} // namespace platform
