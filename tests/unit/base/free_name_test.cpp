/*
 * Checks how FreeFileName chooses an output path: it gets the wanted path and a predicate that
 * says whether a path is taken, and returns a free path or nullopt.
 */
#include "base/free_name.hpp"

#include <gtest/gtest.h>

#include <set>

namespace krv {
namespace {

TEST(FreeFileName, TakesTheFirstNameNobodyHas) {
  struct Row {
    std::string path;
    std::set<std::string> existing;
    std::optional<std::string> expected;
  };
  // The number goes before the last dot of the file name, so a.b.mp4 becomes a.b_1.mp4. A dot that
  // opens the name, as in .hidden, starts no extension.
  const std::vector<Row> rows = {
      {"C:\\V\\MyVideo.mp4", {}, "C:\\V\\MyVideo.mp4"},
      {"C:\\V\\MyVideo.mp4", {"C:\\V\\MyVideo.mp4"}, "C:\\V\\MyVideo_1.mp4"},
      {"C:\\V\\MyVideo.mp4", {"C:\\V\\MyVideo.mp4", "C:\\V\\MyVideo_1.mp4"}, "C:\\V\\MyVideo_2.mp4"},
      {"C:\\V\\Shot_2025.png", {"C:\\V\\Shot_2025.png"}, "C:\\V\\Shot_2025_1.png"},
      {"C:\\My.Folder\\Rec", {"C:\\My.Folder\\Rec"}, "C:\\My.Folder\\Rec_1"},  // the folder's dot is no extension
      {"C:\\V\\.hidden", {"C:\\V\\.hidden"}, "C:\\V\\.hidden_1"},
      {"C:\\V\\a.b.mp4", {"C:\\V\\a.b.mp4"}, "C:\\V\\a.b_1.mp4"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(FreeFileName(r.path, [&](const std::string& p) { return r.existing.count(p) > 0; }), r.expected) << r.path;
}

TEST(FreeFileName, NothingWhenEveryNameIsTaken) {
  int asked = 0;
  EXPECT_EQ(FreeFileName("C:\\V\\x.mp4", [&](const std::string&) { return ++asked > 0; }), std::nullopt);
  // The search ends after 1000 questions instead of running on.
  EXPECT_EQ(asked, 1000);
}

}  // namespace
}  // namespace krv
