// The field tables: one description gives a record's strict reader and its writer.
#include "core/record_fields.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

struct Inner {
  std::string tag;
  std::optional<std::int64_t> rank;
};

// The std::type_identity argument carries only a type, so each record is found by its own overload
// and no object is needed.
constexpr auto describe(std::type_identity<Inner>) {
  using namespace fields;
  // A rank left out reads as none in the object form and in the array form, where ["t"] is a whole
  // Inner.
  return table<Inner>("Inner", strict::Form::ObjectOrArray, required("tag", &Inner::tag),
                      nullable_optional("rank", &Inner::rank));
}

struct Stats {
  std::uint64_t hits = 0;
};

constexpr auto describe(std::type_identity<Stats>) {
  // ObjectOnly does not hinder embedding: inside Sample's array form hits is still taken by
  // position.
  return fields::table<Stats>("Stats", strict::Form::ObjectOnly, fields::required("hits", &Stats::hits));
}

// The initialisers for mode and on differ from the defaults in the table. A decoded record without
// these keys gets "auto" and true, while one built in code keeps "unset" and false.
struct Sample {
  std::string id;
  std::optional<std::string> note;
  std::string mode = "unset";
  bool on = false;
  std::uint16_t port = 0;
  double seconds = 0;
  std::vector<Inner> items;
  Stats stats;
  JsonText extra{"null"};
};

constexpr auto describe(std::type_identity<Sample>) {
  using namespace fields;
  using V = Sample;
  // The order here is both the order of the written keys and the places in the array form. embed
  // puts hits in eighth place, before extra, so the record has 9 elements. In an object an absent
  // nullable field is none and an absent optional one takes its default, but null is refused for
  // mode.
  return table<V>("Sample", strict::Form::ObjectOrArray, required("id", &V::id), nullable("note", &V::note),
                  optional("mode", &V::mode, "auto"), optional("on", &V::on, true), required("port", &V::port),
                  required("seconds", &V::seconds), optional("items", &V::items), embed(&V::stats),
                  optional("extra", &V::extra));
}

// The decoded record written back, or the reader's failure text.
std::string round_trip(std::string_view body) {
  auto r = strict::decode(body, "Sample", read_fields<Sample>);
  return r ? json_text_of(r.value()) : r.error();
}

// A scalar of the wrong type is reported at its last byte: in {"id":null the null fills columns 7
// to 10, hence column 10. A missing field is reported at the closing brace of the record that
// lacks it, so tag is missed at column 59, inside items, and not at the end of the body.
TEST(RecordFields, OneTableReadsAndWritesEveryRule) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      // Every key written in table order, defaults where absent, none as null.
      {R"({"seconds":2,"port":80,"id":"a","hits":1})",
       R"({"id":"a","note":null,"mode":"auto","on":true,"port":80,"seconds":2.0,"items":[],"hits":1,"extra":null})"},
      // Nullable: null reads as none; nested records, a trailing element left off.
      {R"({"id":"a","note":null,"mode":"m","on":false,"port":1,"seconds":0.5,"items":[{"tag":"t"},["u",3]],)"
       R"("hits":0,"extra":{"b":1,"a":[]}})",
       R"({"id":"a","note":null,"mode":"m","on":false,"port":1,"seconds":0.5,"items":[{"tag":"t","rank":null},)"
       R"({"tag":"u","rank":3}],"hits":0,"extra":{"a":[],"b":1}})"},
      // Unknown keys are skipped.
      {R"({"id":"a","port":1,"seconds":1,"hits":2,"other":[1,{}]})",
       R"({"id":"a","note":null,"mode":"auto","on":true,"port":1,"seconds":1.0,"items":[],"hits":2,"extra":null})"},
      // The failures, each with its position.
      {R"({"port":1,"seconds":1,"hits":2})", "missing field `id` at line 1 column 31"},
      {R"({"id":null,"port":1,"seconds":1,"hits":2})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","mode":null,"port":1,"seconds":1,"hits":2})",
       "invalid type: null, expected a string at line 1 column 21"},
      {R"({"id":"a","port":70000,"seconds":1,"hits":2})",
       "invalid value: integer `70000`, expected u16 at line 1 column 22"},
      {R"({"id":"a","port":1.0,"seconds":1,"hits":2})",
       "invalid type: floating point `1.0`, expected u16 at line 1 column 20"},
      {R"({"id":"a","id":"b","port":1,"seconds":1,"hits":2})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","port":1,"seconds":1})", "missing field `hits` at line 1 column 31"},
      {R"({"id":"a","port":1,"seconds":1,"hits":2,"items":[{"rank":1}]})", "missing field `tag` at line 1 column 59"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.body), c.want) << c.body;
}

TEST(RecordFields, ArrayFormTakesFieldsByPositionAndMayLeaveOffOptionalOnes) {
  // An embedded record's fields stand in the outer record's places.
  EXPECT_EQ(round_trip(R"(["a",null,"m",false,1,1.5,[],4])"),
            R"({"id":"a","note":null,"mode":"m","on":false,"port":1,"seconds":1.5,"items":[],"hits":4,"extra":null})");
  auto inner = strict::decode(R"(["t"])", "Inner", read_fields<Inner>);
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(json_text_of(inner.value()), R"({"tag":"t","rank":null})");
  auto short_sample = strict::decode(R"(["a"])", "Sample", read_fields<Sample>);
  ASSERT_FALSE(short_sample);
  // The 9 counts hits and the optional fields too. The fault falls on the second place, note: a
  // nullable field may be absent from an object but not from an array.
  EXPECT_EQ(short_sample.error(), "invalid length 1, expected struct Sample with 9 elements at line 1 column 5");
}

TEST(RecordFields, TreeAndTextWritersAgree) {
  Sample s;
  s.id = "x\xFF";
  s.note = "n";
  s.items = {{"t", 7}};
  // The largest unsigned 64-bit value, which would come out negative or rounded if a writer passed
  // it through a signed integer or a double.
  s.stats.hits = 18446744073709551615u;
  EXPECT_EQ(json_text(fields::to_json(s)), json_text_of(s));
  EXPECT_EQ(json_text_of(s),
            "{\"id\":\"x\xEF\xBF\xBD\",\"note\":\"n\",\"mode\":\"unset\",\"on\":false,\"port\":0,\"seconds\":0.0,"
            "\"items\":[{\"tag\":\"t\",\"rank\":7}],\"hits\":18446744073709551615,\"extra\":null}");
}

}  // namespace
}  // namespace tavro
