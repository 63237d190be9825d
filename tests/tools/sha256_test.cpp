// The tool's own SHA-256 against the standard's test vectors, fed whole and
// in every split, as files are read in pieces of any size.
#include "evidence/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zrsp_tool::Sha256;

std::string HashOf(const std::string& text) {
    Sha256 hash;
    hash.Update(text.data(), text.size());
    return hash.FinishHex();
}

TEST(Sha256, StandardVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashOf(c.message), c.digest) << c.message.size() << " bytes";
}

// Lengths around the 56-byte mark, where the length no longer fits the last
// block, and pieces that end inside and at the edge of a block.
TEST(Sha256, EverySplitGivesTheWholeDigest) {
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 130u}) {
        std::string message;
        for (size_t i = 0; i < length; ++i) message.push_back(static_cast<char>(i * 37 + 11));
        const std::string whole = HashOf(message);
        for (size_t split = 0; split <= length; ++split) {
            Sha256 hash;
            hash.Update(message.data(), split);
            hash.Update(message.data() + split, length - split);
            EXPECT_EQ(hash.FinishHex(), whole) << length << " bytes split at " << split;
        }
    }
    EXPECT_EQ(HashOf(std::string(56, 'a')),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
}

}  // namespace
