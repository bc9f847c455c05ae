/*
 * Exercises a store that remembers one active box and a short list of recent ones, checking both
 * the records it returns and the bytes it leaves on disk. The fixture deletes both files and
 * builds a fresh store before each test, so a test sets up its state by saving through the store
 * or by writing a file directly. In the second case order matters: the store reads a file on
 * demand and then answers from memory, while read_box_file and read_recents_file look at the disk
 * on each call. The rules for building, merging and comparing records are tested on plain values
 * first, and the save tests then combine them with the session's sign-out count.
 */
#include "box/box_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "box/box_commands.h"
#include "box/box_files.h"
#include "box_test_env.h"

namespace tavro::box {
namespace {

using testing::BoxStoreTest;
using testing::read_data_file;
using testing::record;
using testing::write_data_file;

// Fixes the format to the byte: key order, no white space, and absent values written as null. The
// trimmed host is a private address, so it is stored as lan_host too.
TEST_F(BoxStoreTest, BoxJsonExactBytes) {
  BoxRecord r = new_box_record(std::nullopt, " 192.168.1.20. ", 3000, "http", std::nullopt, std::nullopt);
  store->save(r);
  EXPECT_EQ(read_data_file(kBoxFile),
            R"({"name":null,"host":"192.168.1.20","port":3000,"scheme":"http","pinned_cert_sha256":null,)"
            R"("lan_host":"192.168.1.20","public_host":null})");
  EXPECT_EQ(read_data_file(kRecentsFile),
            R"([{"name":null,"host":"192.168.1.20","port":3000,"scheme":"http","pinned_cert_sha256":null,)"
            R"("lan_host":"192.168.1.20","public_host":null}])");
  // No temporary file is left beside the targets.
  for (const auto& e : std::filesystem::directory_iterator(testing::data_path(kBoxFile).parent_path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  // perms::all masks the nine read, write and execute bits, so equality means exactly 0600; a
  // single group or other bit fails the test.
  EXPECT_EQ(std::filesystem::status(testing::data_path(kBoxFile)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(BoxStoreTest, BoxJsonReaderIsStrictAndRetried) {
  // An unknown key with nested content and an explicit null name are both accepted, so strictness
  // applies to the known fields and to the JSON syntax, not to extra keys.
  const std::string good = R"({"host":"h","port":1,"scheme":"http","extra":[1,{"a":2}],"name":null})";
  for (std::string bad :
       {std::string(R"({"host":"h","port":70000,"scheme":"http"})"), std::string(R"({"host":"h","port":1})"),
        std::string(R"({"host":"h","host":"i","port":1,"scheme":"http"})"),
        std::string(R"({"host":"h","port":1,"scheme":"http"} x)"),
        std::string(R"({"host":"h","port":1.0,"scheme":"http"})"),
        std::string(R"({"host":"h","port":-1,"scheme":"http"})"), std::string(R"({"host":1,"port":1,"scheme":"http"})"),
        std::string("\xEF\xBB\xBF") + good, std::string("[]"), std::string("")}) {
    // The same store is used for each bad text. A failed read must not be remembered as "no box",
    // or the good file written after the loop would never be seen.
    write_data_file(kBoxFile, bad);
    EXPECT_FALSE(store->active()) << bad;
  }
  write_data_file(kBoxFile, good);  // the next call reads the file again
  auto r = store->active();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, "h");
  EXPECT_FALSE(r->name);
  // The cache now answers even when the file goes bad.
  write_data_file(kBoxFile, "junk");
  EXPECT_TRUE(store->active());
}

// A box file past kMaxBoxFile is not read at all, however sound its record: the same as an
// unreadable file (the data folder's reader refuses it as "too large").
TEST_F(BoxStoreTest, BoxFilesPastTheCapAreNotRead) {
  const std::string box = R"({"host":"h","port":1,"scheme":"http"})";
  const std::string recents = "[" + box + "]";
  // Trailing spaces are legal JSON white space, so the padded text stays a sound record and only
  // its size differs. The requested size must be at least the text's length, since the subtraction
  // is unsigned.
  auto padded = [](const std::string& text, std::size_t size) { return text + std::string(size - text.size(), ' '); };
  // The cap is inclusive: exactly kMaxBoxFile bytes still parse, one byte more does not.
  write_data_file(kBoxFile, padded(box, kMaxBoxFile));
  write_data_file(kRecentsFile, padded(recents, kMaxBoxFile));
  EXPECT_TRUE(read_box_file());
  EXPECT_EQ(read_recents_file().size(), 1u);
  write_data_file(kBoxFile, padded(box, kMaxBoxFile + 1));
  write_data_file(kRecentsFile, padded(recents, kMaxBoxFile + 1));
  EXPECT_FALSE(read_box_file());
  EXPECT_TRUE(read_recents_file().empty());
}

TEST_F(BoxStoreTest, RecentsReaderAndStickyCache) {
  write_data_file(kRecentsFile, R"([{"host":"a","port":1,"scheme":"http"},{"port":1,"scheme":"http"}])");
  EXPECT_TRUE(read_recents_file().empty());  // one bad element empties the list
  EXPECT_TRUE(store->recents().empty());
  std::string eight = "[";
  for (int i = 0; i < 8; ++i)
    eight += (i ? "," : "") + std::string(R"({"host":"h)") + std::to_string(i) + R"(","port":1,"scheme":"http"})";
  write_data_file(kRecentsFile, eight + "]");
  EXPECT_TRUE(store->recents().empty()) << "the empty list stays loaded until a save";
  // The reader itself has no limit of five; all eight entries come back from the file.
  EXPECT_EQ(read_recents_file().size(), 8u);
  store->save(record("new", 2));
  // Five, not one: the save works from the eight entries on disk rather than from the empty list
  // in memory, puts the new box in front and cuts the rest.
  EXPECT_EQ(store->recents().size(), 5u);
  EXPECT_EQ(store->recents().front().host, "new");
}

// Whether a box is pinned depends on the optional holding a value, not on its text, so an empty
// string still counts.
TEST_F(BoxStoreTest, EmptyPinCountsAsPinned) {
  EXPECT_TRUE(box_view(record("h", 1, "https", "")).pinned);
  EXPECT_FALSE(box_view(record("h", 1, "https")).pinned);
}

TEST_F(BoxStoreTest, NewBoxRecordDerivesHostNames) {
  auto a = new_box_record(std::nullopt, " 192.168.1.20. ", 3000, "http", std::nullopt, std::nullopt);
  EXPECT_EQ(a.host, "192.168.1.20");
  EXPECT_EQ(a.lan_host, "192.168.1.20");
  EXPECT_FALSE(a.public_host);
  // The box name takes precedence over the private address for lan_host, while host keeps the
  // address as given.
  auto b = new_box_record("Tavro-Kitchen", "192.168.1.20", 443, "https", std::nullopt, std::nullopt);
  EXPECT_EQ(b.lan_host, "tavro-kitchen.local");
  EXPECT_EQ(b.host, "192.168.1.20");
  // A .local name offered as the public host is not kept; the host, which is no LAN host, fills
  // the field instead.
  auto c = new_box_record(std::nullopt, "box.example.com", 443, "https", std::nullopt, "x.local");
  EXPECT_EQ(c.public_host, "box.example.com");
  // A usable public host is trimmed and preferred to the host. The empty name stays an empty
  // string and does not turn into nullopt.
  auto d = new_box_record("", "box.example.com", 443, "https", "AB", " pub.example. ");
  EXPECT_EQ(d.public_host, "pub.example");
  EXPECT_EQ(d.name, "");
  EXPECT_EQ(d.pinned_cert_sha256, "AB");
}

// The second argument is the newer record: its host and port win, and the name, pin and public
// host it lacks come from the older one.
TEST_F(BoxStoreTest, MergeRules) {
  BoxRecord o = record("192.168.1.20", 443, "https", "aa");
  o.name = "Old";
  o.lan_host = "tavro-kitchen.local";
  o.public_host = "pub.example";
  BoxRecord n = record("box.example", 8443, "https");
  n.lan_host = "192.168.1.20";
  BoxRecord m = merge_box_records(o, n);
  EXPECT_EQ(m.host, "box.example");
  EXPECT_EQ(m.port, 8443);
  EXPECT_EQ(m.name, "Old");
  EXPECT_EQ(m.pinned_cert_sha256, "aa");
  EXPECT_EQ(m.public_host, "pub.example");
  EXPECT_EQ(m.lan_host, "tavro-kitchen.local");
  // For lan_host a .local name beats a numeric address whichever side it is on, so swapping the
  // arguments gives the same name.
  EXPECT_EQ(merge_box_records(n, o).lan_host, "tavro-kitchen.local");
  // A merge that leaves plain http drops the pin.
  BoxRecord plain = record("192.168.1.20", 443, "http");
  EXPECT_FALSE(merge_box_records(o, plain).pinned_cert_sha256);
}

// Either of two matches is enough: equal pins with case ignored, even under another host and port,
// or a shared host name on the same port, even with different pins.
TEST_F(BoxStoreTest, SameBox) {
  EXPECT_TRUE(same_box(record("a", 1, "https", "AB"), record("b", 2, "https", "ab")));
  EXPECT_TRUE(same_box(record("BOX", 1, "https", "x"), record("box", 1, "https", "y")));
  EXPECT_FALSE(same_box(record("box", 1), record("box", 2)));
  BoxRecord lan = record("1.2.3.4", 7);
  lan.lan_host = "Tavro-K.local";
  // The lan_host of one record is compared with the host of the other, so a box is recognised
  // under either name.
  EXPECT_TRUE(same_box(lan, record("tavro-k.local", 7)));
  EXPECT_FALSE(same_box(record("a", 1), record("a ", 1)));  // stored texts, not trimmed
}

// The saves build on one another: each is judged against the box left active by the one before, so
// their order cannot be changed.
TEST_F(BoxStoreTest, SaveMatrix) {
  session->has_session = true;
  BoxRecord first = record("192.168.1.20", 443, "https", "AAAA");
  first.name = "Kitchen";
  store->save(first);
  EXPECT_EQ(session->sign_outs, 0) << "no active box: nothing to sign out of";

  // Same pin under another host and port: merged, session kept.
  BoxView v = box_view(store->save(record("box.example", 8443, "https", "aaaa")));
  EXPECT_EQ(v.host, "box.example");
  EXPECT_EQ(v.name, "Kitchen");
  EXPECT_EQ(session->sign_outs, 0);
  // The merged record replaces its earlier entry, so one box reached under two addresses takes one
  // place in the list.
  EXPECT_EQ(store->recents().size(), 1u);

  // Same host, other port, no pin: another box, session ends; the old one stays behind.
  store->save(record("box.example", 9000, "https"));
  EXPECT_EQ(session->sign_outs, 1);
  auto recents = store->recents();
  ASSERT_EQ(recents.size(), 2u);
  EXPECT_EQ(recents[0].port, 9000);
  EXPECT_EQ(recents[1].port, 8443);

  // Same host and port over plain http: merged, and the pin does not survive.
  session->has_session = true;
  BoxRecord now = store->save(record("box.example", 9000, "http"));
  // The scheme is not part of a box's identity. Host and port still match, so the count stays at
  // 1.
  EXPECT_EQ(session->sign_outs, 1);
  EXPECT_FALSE(box_view(now).pinned);
}

TEST_F(BoxStoreTest, PinnedSaveWithoutActiveBoxIsFilledFromItsRecent) {
  BoxRecord old = record("10.0.0.5", 443, "https", "CAFE");
  old.name = "Attic";
  old.public_host = "attic.example";
  store->save(old);
  // Makes another box active, so that the pinned one survives only as a recent entry; clear() then
  // removes the active box but keeps the list.
  store->save(record("other", 1));
  store->clear();
  EXPECT_FALSE(store->active());
  BoxRecord saved = store->save(record("10.0.0.6", 443, "https", "cafe"));
  EXPECT_EQ(saved.name, "Attic");
  EXPECT_EQ(saved.public_host, "attic.example");
  EXPECT_EQ(saved.lan_host, std::nullopt);
  auto recents = store->recents();
  ASSERT_EQ(recents.size(), 2u);
  EXPECT_EQ(recents[0].host, "10.0.0.6");
  EXPECT_EQ(recents[1].host, "other");
}

// The list runs from newest to oldest. After h1 to h6 it holds h6 down to h2, and saving h3 again
// puts it ahead of h6 with the length still five.
TEST_F(BoxStoreTest, SixthBoxDropsTheOldestAndResaveMovesToFront) {
  for (int i = 1; i <= 6; ++i) store->save(record("h" + std::to_string(i), 1));
  auto recents = store->recents();
  ASSERT_EQ(recents.size(), 5u);
  EXPECT_EQ(recents.front().host, "h6");
  EXPECT_EQ(recents.back().host, "h2");
  store->save(record("h3", 1));
  recents = store->recents();
  ASSERT_EQ(recents.size(), 5u);
  EXPECT_EQ(recents[0].host, "h3");
  EXPECT_EQ(recents[1].host, "h6");
}

TEST_F(BoxStoreTest, ForgetAndClear) {
  BoxRecord a = record("a.example", 1);
  a.lan_host = "tavro-a.local";
  store->save(a);
  store->save(record("b.example", 1));
  EXPECT_EQ(box_forget_recent(*store, "a.example", 2).size(), 2u);  // other port: nothing removed
  // The entry was saved as a.example but is found by its lan_host with case ignored; the port has
  // to match as well.
  auto left = box_forget_recent(*store, "TAVRO-A.local", 1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].host, "b.example");
  box_forget_recent(*store, "b.example", 1);
  EXPECT_EQ(box_current(*store)->host, "b.example") << "forgetting a recent leaves the active box";

  // Moving from a.example to b.example may already have counted a sign-out, so the count restarts
  // before box_clear is measured.
  session->sign_outs = 0;
  session->has_session = true;
  box_clear(*store);
  EXPECT_EQ(session->sign_outs, 1);
  EXPECT_FALSE(box_current(*store));
  EXPECT_FALSE(std::filesystem::exists(testing::data_path(kBoxFile)));
  box_clear(*store);  // without an active box it still signs out
  EXPECT_EQ(session->sign_outs, 2);
}

TEST_F(BoxStoreTest, ConcurrentSavesNeverLeaveAnUnparsableFile) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      std::string text = read_data_file(kBoxFile);
      // No file exists before the first persist, so an empty text is not counted as bad.
      if (!text.empty() && !parse_box_record(text)) ++bad;
      std::string recents = read_data_file(kRecentsFile);
      if (!recents.empty() && !parse_box_recents(recents)) ++bad;
    }
  });
  auto writer = [this](std::string host, std::optional<std::string> name) {
    for (int i = 0; i < 60; ++i) {
      BoxRecord r = record(host, 1);
      r.name = name;
      store->persist(r);
    }
  };
  std::thread w1(writer, "short", std::nullopt);
  // The two records differ widely in length. Writing the short one over the long one in place
  // would leave a tail behind it, which the parser refuses.
  std::thread w2(writer, "a-much-longer-host-name.example", std::string(300, 'n'));
  w1.join();
  w2.join();
  // Stopping only after both writers are joined keeps the reader polling throughout their work.
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(parse_box_record(read_data_file(kBoxFile)));
  // After 120 interleaved writes both hosts must be listed once; neither writer may lose the
  // other's entry.
  EXPECT_EQ(parse_box_recents(read_data_file(kRecentsFile))->size(), 2u);
}

}  // namespace
}  // namespace tavro::box
