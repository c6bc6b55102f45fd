/*
 * Loads a file in two steps, so that a caller can look at the size between Open and Read. Open
 * keeps the handle and the size; Read fills a locked block of that size and closes the file
 * whether it succeeds or fails.
 */
#include "editor/import/file_image.h"

#include "song/song_ui.h"

#include <algorithm>
#include <sys/stat.h>

namespace editor::import {

FileImage::~FileImage() {
    Close();
}

void FileImage::Close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

int FileImage::Open(const std::string& path) {
    path_ = path;
    struct stat info {};
    file_ = std::fopen(path.c_str(), "rb");
    // Directories, pipes and devices are refused, since their reported size does not tell how much
    // can be read.
    if (!file_ || fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        song::Ui().Report(song::Format("Cannot open file: %s", path.c_str()));
        return 1;
    }
    size_ = size_t(info.st_size);
    return 0;
}

int FileImage::Read() {
    if (!file_)
        return 1;
    // An empty file reads successfully with no block, so Data() is then null.
    if (size_ > 0) {
        block_ = platform::OwnedBlock(platform::GHND, size_);
        data_ = block_.Lock();
        if (!data_) {
            Close();
            song::Ui().Report("Out of memory");
            return 1;
        }
    }
    // Only the bytes that really arrive count: a file cut short meanwhile is a read error.
    size_t got = 0;
    while (got < size_) {
        size_t n = std::fread(data_.get() + got, 1, std::min<size_t>(size_ - got, 0x8000), file_);
        if (n == 0)
            break;
        got += n;
    }
    Close();
    if (got != size_) {
        // The lock must go before the block it points into.
        data_.Unlock();
        block_.Reset();
        size_ = 0;
        song::Ui().Report("Error reading song");
        return 1;
    }
    return 0;
}

} // namespace editor::import
