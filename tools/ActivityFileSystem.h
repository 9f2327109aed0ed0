#pragma once
// The file system as merge-run hands it to the run: every call goes on to the system's own,
// and what the run reads is counted as it reads, for the progress line to move while a
// folder is read or a trace is made. Hidden files (the run's own temporary files, journal
// and lock) are not counted. The counts may be read from any thread.

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "os/FileSystem.h"
#include "tools/ProgressLine.h"

class ActivityFileSystem final : public FileSystem {
  public:
    explicit ActivityFileSystem(FileSystem& system) : system_(system) {}

    Activity activity() const;

    IoResult open(const std::string& path, OpenMode mode) override;
    IoResult read(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset) override;
    IoResult write(FileHandle file, const void* buffer, std::size_t count,
                   std::uint64_t offset) override {
        return system_.write(file, buffer, count, offset);
    }
    IoResult status(FileHandle file, FileStatus& status) override {
        return system_.status(file, status);
    }
    IoResult setPermissions(FileHandle file, unsigned permissions) override {
        return system_.setPermissions(file, permissions);
    }
    IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override {
        return system_.setOwner(file, owner, group);
    }
    IoResult setAccessList(FileHandle file, std::uint32_t accessList) override {
        return system_.setAccessList(file, accessList);
    }
    IoResult flush(FileHandle file) override { return system_.flush(file); }
    IoResult truncate(FileHandle file, std::uint64_t length) override {
        return system_.truncate(file, length);
    }
    IoResult lock(FileHandle file) override { return system_.lock(file); }
    IoResult close(FileHandle file) override;
    IoResult remove(const std::string& path) override { return system_.remove(path); }
    IoResult replace(const std::string& from, const std::string& to) override {
        return system_.replace(from, to);
    }
    IoResult flushFolder(const std::string& path) override { return system_.flushFolder(path); }
    IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) override;
    IoResult resolveLinks(const std::string& path, std::string& target) override {
        return system_.resolveLinks(path, target);
    }
    IoResult openAt(FileHandle folder, const std::string& name, OpenMode mode,
                    FileStatus* status) override;
    IoResult statusAt(FileHandle folder, const std::string& name, FileStatus& status) override {
        return system_.statusAt(folder, name, status);
    }
    IoResult removeAt(FileHandle folder, const std::string& name) override {
        return system_.removeAt(folder, name);
    }
    IoResult renameAt(FileHandle folder, const std::string& from, const std::string& to) override {
        return system_.renameAt(folder, from, to);
    }
    IoResult listAt(FileHandle folder, std::vector<FolderEntry>& entries) override;
    std::uint32_t effectiveUser() const override { return system_.effectiveUser(); }
    std::string ownerName(std::uint32_t owner) const override { return system_.ownerName(owner); }
    std::string ownerAndGroupName(std::uint32_t owner, std::uint32_t group) const override {
        return system_.ownerAndGroupName(owner, group);
    }
    bool concurrentCalls() const override { return system_.concurrentCalls(); }

  private:
    void countOpened(const IoResult& opened, OpenMode mode, const std::string& name);
    void countListed(const std::vector<FolderEntry>& entries);

    FileSystem& system_;
    std::atomic<std::int64_t> files_{0}, listedFiles_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex mutex_;
    std::unordered_set<FileHandle> counted_;  // open handles of files that are not hidden
};
