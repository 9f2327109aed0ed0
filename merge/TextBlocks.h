#pragma once
// Texts kept back to back in large blocks rather than each in a heap string of its own, so
// that a list of a few hundred thousand paths costs about their bytes and no more. A text
// is added once and read through the place it got; the blocks are freed all together.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TextBlocks {
  public:
    static constexpr std::uint32_t kBlockBytes = 1u << 16;
    struct Place {
        std::uint32_t block = 0, offset = 0, length = 0;
    };

    Place add(std::string_view text);
    std::string_view at(Place place) const {
        if (place.length == 0) return {};
        return {blocks_[place.block].get() + place.offset, place.length};
    }
    void clear();

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::uint32_t used_ = kBlockBytes;  // of the last block
};
