// What the fault tests share: scratch folders, whole-file reads, and child processes started
// with a file size limit, read line by line and killed at a chosen moment.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace faults {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Names in `dir`, sorted.
std::vector<std::string> ListDir(const std::string& dir);

// A program of ours, started beside the test with its standard output and error in one pipe.
class Child {
public:
    // `fileSizeLimit` stands for a disk that fills up: writes beyond it fail (EFBIG) instead of
    // ending the process.
    explicit Child(const std::vector<std::string>& argv, rlim_t fileSizeLimit = RLIM_INFINITY,
                   const std::vector<std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads until a line holding `text` came (true), the pipe closed or the time ran out.
    bool WaitForLine(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
    void Kill();
    // The exit code, or 128 + signal; everything the child wrote is in Output() afterwards.
    int Wait();
    const std::string& Output() const { return output_; }
    pid_t Pid() const { return pid_; }

private:
    bool ReadSome(int timeoutMs);
    pid_t pid_ = -1;
    int fd_ = -1;
    size_t scanned_ = 0;
    std::string output_;
    int status_ = -1;
};

// The path of a program built beside the tests.
std::string Program(const char* name);

} // namespace faults
