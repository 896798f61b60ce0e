// The SHA-256 provider differs by platform; the digests must not.
#include <gtest/gtest.h>

#include <string>

#include "core/hashing.h"

namespace veilwright {
namespace {

// Each row pairs an input with its expected lowercase hex digest. The million-byte row makes the
// provider work through many blocks rather than one.
TEST(Sha256, KnownDigests) {
  struct Row {
    std::string data;
    const char* expect;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& r : rows) {
    // The trace records the size, not the content, so a failure on the million-byte row does not
    // print the whole input.
    SCOPED_TRACE(r.data.size());
    EXPECT_EQ(sha256_bytes(r.data), r.expect);
  }
}

TEST(Sha256, StreamPiecesAndCopiesOfACommonPrefix) {
  Sha256Stream salted;
  salted.update("ab", 2);
  // Two copies of a stream that has taken "ab" must go on independently. Each must equal hashing
  // the full string in one call.
  std::unique_ptr<Sha256Stream> first = salted.copy();
  std::unique_ptr<Sha256Stream> second = salted.copy();
  first->update("c", 1);
  second->update("x", 1);
  EXPECT_EQ(first->hex_digest(), sha256_bytes("abc"));
  EXPECT_EQ(second->hex_digest(), sha256_bytes("abx"));
  // The copies left the original where it was.
  salted.update("c", 1);
  EXPECT_EQ(salted.hex_digest(), sha256_bytes("abc"));
}

}  // namespace
}  // namespace veilwright
