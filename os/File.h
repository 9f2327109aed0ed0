#pragma once
// An open file: movable, not copyable. The destructor closes quietly and never throws;
// close() reports a failed close. Every read and write is positioned and complete, or it
// throws a Failure that names the operation, the file and how many bytes were expected.

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/FileTypes.h"

class FileSystem;

class File {
  public:
    File() = default;
    File(FileSystem& fs, std::string path, FileHandle handle)
        : fs_(&fs), path_(std::move(path)), handle_(handle) {}
    File(File&& other) noexcept { *this = std::move(other); }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens for reading only, or for reading and writing without truncation.
    static File openForReading(FileSystem& fs, const std::string& path);
    static File openForReadingAndWriting(FileSystem& fs, const std::string& path);

    bool isOpen() const { return handle_ >= 0; }
    const std::string& path() const { return path_; }
    FileHandle handle() const { return handle_; }  // -1 when closed

    // Reads up to count bytes at offset; returns how many were there before the end.
    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t count);
    // Reads exactly count bytes at offset, or throws naming what was missing.
    void readExactly(std::uint64_t offset, void* buffer, std::size_t count, const char* what);
    void writeAll(std::uint64_t offset, const void* buffer, std::size_t count, const char* what);
    FileStatus status();
    void setPermissions(unsigned permissions);
    void flush();  // to the disk, not just the cache
    void close();  // throws when the system reports a failed close
    void closeQuietly() noexcept;

  private:
    FileSystem* fs_ = nullptr;
    std::string path_;
    FileHandle handle_ = -1;
};
