// Read access to a regular file only: names from albums, drops and the command line may point
// at folders, pipes or devices, which must never be opened for reading (a pipe would hang).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace player {

class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Left() const { return size_ > pos_ ? size_ - pos_ : 0; }

    // True only when all `n` bytes arrived.
    bool Read(void* out, size_t n);
    bool Skip(uint64_t n);

    // The whole of a regular file, or nothing.
    static std::optional<std::string> ReadAll(const std::string& path);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

} // namespace player
