// A whole file read into one memory block, for the importers: opened first (so that its size
// can be looked at), then read, counting the bytes that really came in.
#pragma once

#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace editor::import {

class FileImage {
public:
    FileImage() = default;
    ~FileImage();
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    // 0 opened, 1 "Cannot open file: %s" shown.
    int Open(const std::string& path);
    // 0 read, 1 "Out of memory" or "Error reading song" shown (nothing kept).
    int Read();

    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_.get(); }

private:
    void Close();

    std::FILE* file_ = nullptr;
    std::string path_;
    size_t size_ = 0;
    platform::OwnedBlock block_;
    platform::BlockLock<> data_; // after block_: unlocks before it frees
};

} // namespace editor::import
