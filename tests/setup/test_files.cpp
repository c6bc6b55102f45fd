/*
 * Gives the setup tests throwaway folders, temporary environment settings, plain file access and
 * small program files made in memory. The ELF and PE builders both take the version tree from
 * platform::BuildVersionResource and wrap it in just enough headers to lead a reader to it. They
 * return bytes, which a test may cut or damage before writing them out.
 */
#include "test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace setup_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so it needs a string it may write to; path_ is empty if
    // no folder could be made.
    std::string tmpl = (fs::temp_directory_path() / "qvbx-setup-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// Each folder gets its permissions before the iterator steps into it, so a protected one can still
// be read and emptied. Links are skipped because changing permissions follows them and would reach
// files outside.
TempDir::~TempDir() {
    std::error_code ec;
    // Undo any write protection a test set, then remove everything.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// had_ tells a variable that was unset from one set to an empty value. The old value is copied
// before setenv, which may invalidate what getenv returned.
ScopedEnv::ScopedEnv(const char* name, const std::string& value)
    : name_(name), had_(std::getenv(name) != nullptr), old_(had_ ? std::getenv(name) : "") {
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Creates missing parent folders. The stream is a temporary, closed at the end of the statement,
// so the bytes can be read back at once.
void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Does not follow links, so a link to nowhere counts as existing.
bool Exists(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

// A missing folder gives an empty list; sorting is needed because folders are read in no fixed
// order.
std::vector<std::string> ListFiles(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The entries are put in single quotes for the shell, so their paths must not contain one. The
// number after "exit" is the raw wait status: on Linux an exit code of 1 shows as 256.
std::string DesktopFileRemarks(const std::vector<std::string>& entries) {
    std::string cmd = "desktop-file-validate";
    for (const auto& e : entries)
        cmd += " '" + e + "'";
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    int status = p ? pclose(p) : -1;
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

namespace {

// Writes the low `bytes` bytes of v in little-endian order, growing the buffer if needed: 0x409 in
// 4 bytes becomes 09 04 00 00.
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    if (b.size() < at + bytes)
        b.resize(at + bytes);
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// The layout is a 64-byte header, the tree, the section names, padding to a multiple of 8, then
// three section headers: the empty first one, the version section and the name table.
std::vector<uint8_t> MakeElf(const platform::VersionSpec& spec) {
    auto tree = platform::BuildVersionResource(spec);
    // The length is given because the text holds NULs. The names start at offsets 1 and 15, which
    // the section headers below repeat.
    const std::string names = std::string("\0.qvbx_version\0.shstrtab\0", 25);
    std::vector<uint8_t> b(64);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 2, b[5] = 1, b[6] = 1;
    Put(b, 16, 2, 2);  // executable
    Put(b, 18, 62, 2); // x86-64
    Put(b, 20, 1, 4);
    Put(b, 0x34, 64, 2);
    const size_t treeAt = 64;
    b.insert(b.end(), tree.begin(), tree.end());
    const size_t namesAt = b.size();
    b.insert(b.end(), names.begin(), names.end());
    while (b.size() % 8)
        b.push_back(0);
    const size_t shoff = b.size();
    b.resize(shoff + 3 * 64);
    Put(b, shoff + 64 + 0, 1, 4); // .qvbx_version
    Put(b, shoff + 64 + 4, 1, 4); // PROGBITS
    Put(b, shoff + 64 + 24, treeAt, 8);
    Put(b, shoff + 64 + 32, tree.size(), 8);
    Put(b, shoff + 128 + 0, 15, 4); // .shstrtab
    Put(b, shoff + 128 + 4, 3, 4);  // STRTAB
    Put(b, shoff + 128 + 24, namesAt, 8);
    Put(b, shoff + 128 + 32, names.size(), 8);
    // The header learns the place of the section table only now, once the tree and names have
    // fixed it.
    Put(b, 0x28, shoff, 8);
    Put(b, 0x3A, 64, 2);
    Put(b, 0x3C, 3, 2);
    Put(b, 0x3E, 2, 2);
    return b;
}

std::vector<uint8_t> MakePe(const platform::VersionSpec& spec) {
    auto tree = platform::BuildVersionResource(spec);
    std::vector<uint8_t> b(0x200);
    b[0] = 'M', b[1] = 'Z';
    Put(b, 0x3C, 64, 4);
    b[64] = 'P', b[65] = 'E';
    Put(b, 64 + 4, 0x14C, 2); // i386
    Put(b, 64 + 6, 1, 2);     // one section
    Put(b, 64 + 20, 224, 2);  // optional header size
    Put(b, 64 + 22, 0x2102, 2);
    const size_t opt = 64 + 24;
    Put(b, opt, 0x10B, 2);   // PE32
    Put(b, opt + 92, 16, 4); // data directories
    const uint32_t rva = 0x1000;
    // Three directory levels of 24 bytes (16 of header, 8 for the one entry) and a 16-byte data
    // entry come before the tree: 72 + 16 = 88.
    const size_t treeOffset = 88;
    // Data directories are 8 bytes each and resources are at index 2, hence the 16.
    Put(b, opt + 96 + 16, rva, 4); // resources
    Put(b, opt + 96 + 20, treeOffset + tree.size(), 4);
    const size_t sec = opt + 224;
    std::copy_n(".rsrc", 5, b.begin() + sec);
    Put(b, sec + 8, treeOffset + tree.size(), 4);
    Put(b, sec + 12, rva, 4);
    // Rounds up to whole 0x200 blocks: a 300-byte tree gives 388, stored as 512. The final resize
    // pads the file to match.
    Put(b, sec + 16, (treeOffset + tree.size() + 0x1FF) & ~size_t{0x1FF}, 4);
    Put(b, sec + 20, 0x200, 4);
    // Type 16 (version) -> name 1 -> language 0x409 -> data.
    const size_t r = 0x200;
    Put(b, r + 14, 1, 2);
    Put(b, r + 16, 16, 4);
    // The high bit marks an offset that leads to a further directory; the language entry lacks it
    // because 72 is the data entry.
    Put(b, r + 20, 0x80000000u | 24, 4);
    Put(b, r + 24 + 14, 1, 2);
    Put(b, r + 24 + 16, 1, 4);
    Put(b, r + 24 + 20, 0x80000000u | 48, 4);
    Put(b, r + 48 + 14, 1, 2);
    Put(b, r + 48 + 16, 0x409, 4);
    Put(b, r + 48 + 20, 72, 4);
    // The data entry takes an address in the loaded image, unlike the directory offsets, which
    // count from the start of the resources.
    Put(b, r + 72, rva + treeOffset, 4);
    Put(b, r + 76, tree.size(), 4);
    b.resize(r + treeOffset);
    b.insert(b.end(), tree.begin(), tree.end());
    b.resize(r + ((treeOffset + tree.size() + 0x1FF) & ~size_t{0x1FF}));
    return b;
}

platform::VersionSpec Spec(unsigned major, unsigned minor, uint32_t type) {
    auto s = platform::MakeVersionSpec(major, minor, 0, 0, type);
    s.strings = {
        {"CompanyName", "Test Company"}, {"FileDescription", "Test file"}, {"ProductName", "Test"}};
    return s;
}

} // namespace setup_test
