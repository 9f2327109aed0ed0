#include "TestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "log/WriteErrorLog.h"

namespace stdfs = std::filesystem;

ScratchFolder::ScratchFolder() {
    std::string pattern = (stdfs::temp_directory_path() / "sacmerge-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(path_, ec);
}

std::string ScratchFolder::mkdir(const std::string& name) const {
    std::string p = path_ + "/" + name;
    stdfs::create_directories(p);
    return p;
}

std::string realSacFolder() {
    std::error_code ec;
    if (stdfs::is_regular_file(std::string(SACMERGE_SHARED_DATA) + "/seism.sac", ec))
        return SACMERGE_SHARED_DATA;
    return "";
}

std::vector<std::string> fileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void copyFile(const std::string& from, const std::string& to) {
    stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing);
    stdfs::permissions(to, stdfs::perms::owner_read | stdfs::perms::owner_write |
                               stdfs::perms::group_read | stdfs::perms::others_read);
}

ScratchDriver::ScratchDriver() : path_(folder_ / "merge-run") {
    std::error_code ec;
    stdfs::create_hard_link(SACMERGE_MERGE_RUN, path_, ec);
    if (ec) stdfs::copy_file(SACMERGE_MERGE_RUN, path_);  // another file system
}

std::string ScratchDriver::errorLog() const {
    return readText(folder_ / "Zerror.txt");
}

MergeHarness::MergeHarness()
    : fs(systemFileSystem()),
      services{fs, clock, {programFolder.path(), &fs, &clock, &regional}},
      form(fs) {}

bool MergeHarness::run(const std::vector<std::string>& folders) {
    form.List3.clear();
    for (const auto& folder : folders) form.List3.addItem(folder);
    MergeControls controls = form.controls();
    return JundalZ(controls, services);
}

std::string MergeHarness::errorLog() const {
    return readText(errorLogPath(services.log));
}

SegmentSpec rampSegment(const std::string& station, int n, float first, long long second, int msec,
                        float delta) {
    SegmentSpec spec;
    spec.station = station;
    advanceStart(spec, second);
    spec.msec = msec;
    spec.delta = delta;
    spec.samples.resize(n);
    for (int k = 0; k < n; ++k) spec.samples[k] = first + k;
    return spec;
}
