/*
 * Copies each text behind the last one in the current block and answers with its block, offset and
 * length.
 */
#include "merge/TextBlocks.h"

#include <cstring>
#include <stdexcept>

TextBlocks::Place TextBlocks::add(std::string_view text) {
    if (text.size() > UINT32_MAX) throw std::length_error("a text of more than 4 GiB");
    const auto length = static_cast<std::uint32_t>(text.size());
    if (length == 0) return {};
    if (length > kBlockBytes) {
        // A text longer than a block gets one of its own; the next text starts a new block.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(length));
        std::memcpy(blocks_.back().get(), text.data(), length);
        used_ = kBlockBytes;
        return {static_cast<std::uint32_t>(blocks_.size() - 1), 0, length};
    }
    // With used_ at 65530, a text of 10 bytes finds 6 left and opens a new block; those 6 stay
    // unused.
    if (kBlockBytes - used_ < length) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        used_ = 0;
    }
    const auto block = static_cast<std::uint32_t>(blocks_.size() - 1);
    std::memcpy(blocks_.back().get() + used_, text.data(), length);
    const Place place{block, used_, length};
    used_ += length;
    return place;
}

void TextBlocks::clear() {
    // The swap also frees the pointer array. Places handed out before must not be read afterwards.
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    used_ = kBlockBytes;
}
