// The memory a document lives in, in the manner of LevelDB's arena test:
// fill everything handed out with a known pattern, check every byte at the
// end.
#include "timeline/arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "expect_failure.hpp"
#include "feed_in_chunks.hpp"
#include "timeline.hpp"
#include "timeline/reader.hpp"
#include "whole_tree.hpp"

namespace tagspan::detail {
namespace {

char Pattern(std::size_t text, std::size_t at) {
  return static_cast<char>((text * 31 + at) % 251);
}

struct Stored {
  const char* data;
  std::size_t size;
  std::size_t wanted;
};

TEST(TextArena, KeepsEveryTextWholeAcrossBlocks) {
  TextArena texts(UINT32_MAX);
  std::mt19937 random(301);
  std::vector<Stored> stored;
  std::string part;
  std::size_t total = 0;
  for (std::size_t i = 0; total < (std::size_t{24} << 20); ++i) {
    // Mostly small texts, some of hundreds of KiB that cross blocks, and
    // now and then one larger than a block.
    std::size_t size = i % 500 == 499 ? (std::size_t{5} << 20) + i
                       : i % 50 == 49 ? random() % (std::size_t{700} << 10)
                                      : random() % 200;
    part.resize(size);
    for (std::size_t at = 0; at < size; ++at) part[at] = Pattern(i, at);
    // Whole, or built in parts, as a text split between chunks arrives.
    texts.open();
    std::size_t piece = i % 2 == 0 ? std::max<std::size_t>(size, 1) : 4093;
    for (std::size_t at = 0; at < size; at += piece) {
      ASSERT_TRUE(texts.append(part.data() + at, std::min(piece, size - at)));
    }
    const StoredKey* where = texts.seal();
    stored.push_back({key_bytes(where).data(), key_bytes(where).size(), size});
    total += size;
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    ASSERT_EQ(stored[i].size, stored[i].wanted) << "text " << i;
    for (std::size_t at = 0; at < stored[i].size; ++at) {
      ASSERT_EQ(stored[i].data[at], Pattern(i, at))
          << "text " << i << " byte " << at;
    }
  }
}

TEST(TextArena, RefusesATextBeyondTheLimitAndGoesOn) {
  TextArena texts(100);
  const std::string fits(100, 'f');
  texts.open();
  ASSERT_TRUE(texts.append(fits.data(), fits.size()));  // exactly at the limit
  const StoredKey* whole = texts.seal();

  texts.open();
  ASSERT_TRUE(texts.append(fits.data(), 60));
  EXPECT_FALSE(texts.append(fits.data(), 41));
  EXPECT_EQ(texts.size(), 60u);  // a refused part changes nothing
  texts.discard();

  texts.open();
  ASSERT_TRUE(texts.append("after", 5));
  EXPECT_EQ(std::string(texts.data(), texts.size()), "after");
  EXPECT_EQ(key_bytes(whole), fits);
}

// Each node is set up whole when it is made; one that overlapped another,
// or a key's record, would change the kind the other was made with. The
// pool moves as it grows and must keep what it held.
TEST(NodePool, KeepsEveryNodeAndKeyAsItGrows) {
  NodePool pool(kMaxNodes);
  constexpr std::size_t kCount = 3 * NodePool::kPerBlock;
  constexpr NodeKind kKinds[] = {NodeKind::integer, NodeKind::text,
                                 NodeKind::list, NodeKind::null};
  std::vector<NodeIndex> nodes;
  std::vector<std::pair<NodeIndex, std::string>> keys;
  for (std::size_t i = 0; i < kCount; ++i) {
    nodes.push_back(pool.make(kKinds[i % std::size(kKinds)]));
    if (i % 1000 == 0) {
      std::string key(i % 37, static_cast<char>('a' + i % 26));
      keys.emplace_back(pool.store_key(key), key);
    }
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    const Node* node = pool.at(nodes[i]);
    ASSERT_EQ(kind_of(node), kKinds[i % std::size(kKinds)]) << i;
    ASSERT_EQ(key_of(node), "") << i;
    ASSERT_EQ(text_of(node), "") << i;
    ASSERT_EQ(integer_of(node), 0) << i;
    ASSERT_TRUE(children_of(node).empty()) << i;
  }
  for (const auto& [index, key] : keys) {
    ASSERT_EQ(key_bytes(pool.key_at(index)), key) << index;
  }
}

// A key's record takes whole nodes, which count towards the limit.
TEST(NodePool, RefusesANodeBeyondItsLimit) {
  NodePool pool(4);
  (void)pool.make(NodeKind::alist);
  (void)pool.store_key(std::string(28, 'k'));  // 4 + 28 bytes: two nodes
  (void)pool.make(NodeKind::null);
  ExpectFailure([&] { (void)pool.make(NodeKind::null); },
                "more than 4 nodes of 16 bytes");
  ExpectFailure([&] { (void)pool.store_key(""); }, "more than 4 nodes");
}

// Keys repeat in every check-in; each recent one is stored once, however
// it arrived.
TEST(InternedKeys, ARepeatedKeyIsStoredOnce) {
  const std::string json =
      R"([{"user":"a","comment":"x"},{"comment":"y","user":"b"}])";
  for (std::size_t chunk : {json.size(), std::size_t{3}}) {
    Document doc = testing_helpers::ReadInChunks(json, chunk);
    std::vector<const Node*> checkins = testing_helpers::ChildrenOf(doc.root());
    ASSERT_EQ(checkins.size(), 2u);
    std::vector<const Node*> first = testing_helpers::ChildrenOf(checkins[0]);
    std::vector<const Node*> second = testing_helpers::ChildrenOf(checkins[1]);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(key_of(first[0]), "user");
    EXPECT_EQ(key_of(second[1]), "user");
    EXPECT_EQ(key_of(first[0]).data(), key_of(second[1]).data())
        << "chunk " << chunk;
    EXPECT_EQ(key_of(first[1]).data(), key_of(second[0]).data())
        << "chunk " << chunk;
  }
}

// The key that followed last time is tried first, then the recent ones: a
// key that looks alike (same length, same first, middle and last bytes),
// keys in another order and keys met for the first time must each still
// get their own name.
TEST(InternedKeys, KeysThatLookAlikeOrComeInAnotherOrderKeepTheirNames) {
  const std::vector<std::vector<std::string>> objects = {
      {"aXbYc", "user", "comment"}, {"aXbYc", "user", "comment"},
      {"aZbWc", "user", "comment"}, {"user", "aZbWc", "comment", "aXbYc"},
      {"comment", "user"},          {"uuid", "user", "aXbYc"},
      {"aXbYc", "user", "comment"},
  };
  std::string json = "[";
  for (const auto& keys : objects) {
    if (json.size() > 1) json += ',';
    json += '{';
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) json += ',';
      json += '"' + keys[i] + "\":" + std::to_string(i);
    }
    json += '}';
  }
  json += ']';
  for (std::size_t chunk : {json.size(), std::size_t{1}, std::size_t{5}}) {
    Document doc = testing_helpers::ReadInChunks(json, chunk);
    std::vector<const Node*> got = testing_helpers::ChildrenOf(doc.root());
    ASSERT_EQ(got.size(), objects.size());
    for (std::size_t o = 0; o < objects.size(); ++o) {
      std::vector<const Node*> members = testing_helpers::ChildrenOf(got[o]);
      ASSERT_EQ(members.size(), objects[o].size());
      for (std::size_t m = 0; m < members.size(); ++m) {
        EXPECT_EQ(key_of(members[m]), objects[o][m])
            << "object " << o << ", member " << m << ", chunk " << chunk;
      }
    }
  }
}

}  // namespace
}  // namespace tagspan::detail
