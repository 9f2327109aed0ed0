// The entry point of a fuzz target built without libFuzzer: runs the target once on every
// file named on the command line, and on every file in every folder named there, so the
// seed corpus and the regressions can be replayed by any compiler as a plain test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void runOne(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so a read past its end is a real overrun.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    namespace stdfs = std::filesystem;
    std::size_t inputs = 0;
    for (int k = 1; k < argc; ++k) {
        const stdfs::path arg = argv[k];
        std::error_code ec;
        if (stdfs::is_directory(arg, ec)) {
            std::vector<stdfs::path> files;
            for (const auto& entry : stdfs::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) runOne(file), ++inputs;
        } else if (stdfs::is_regular_file(arg, ec)) {
            runOne(arg), ++inputs;
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[k]);
            return 2;
        }
    }
    if (inputs == 0) {
        std::fprintf(stderr, "no inputs given: nothing was checked\n");
        return 2;
    }
    std::printf("%zu inputs ran, every property held\n", inputs);
    return 0;
}
