/*
 * Decodes JSON bodies, good and faulty, into small records and compares the outcome with the
 * expected values or fault text. Each record struct has a describe overload whose field table
 * read_fields turns into a reader; decode, decode_value and decode_wrapped run such readers over a
 * body. The case tables match fault texts in full, so a changed wording or a column off by one
 * fails a test. The last test edits valid bodies at random and holds parse_dynamic against
 * nlohmann's parser, and dynamic_text against parse_dynamic.
 */
#include "core/strict_json.h"

#include <gtest/gtest.h>

#include "core/record_fields.h"

#include <string>

namespace tavro::strict {
namespace {

struct Totp {
  std::string secret;
  std::string otpauth_uri;
};
constexpr auto describe(std::type_identity<Totp>) {
  using namespace fields;
  return table<Totp>("TotpEnrollment", Form::ObjectOrArray, required("secret", &Totp::secret),
                     required("otpauth_uri", &Totp::otpauth_uri));
}
constexpr auto read_totp = read_fields<Totp>;

// name and pin are none both when the key is absent and when it holds null; port takes 0 to 65535.
struct Box {
  std::optional<std::string> name;
  std::string host;
  std::uint16_t port = 0;
  std::string scheme;
  std::optional<std::string> pin;
};
constexpr auto describe(std::type_identity<Box>) {
  using namespace fields;
  using V = Box;
  // The key pinned_cert_sha256 is stored in pin: keys and members are tied together only by this
  // table.
  return table<V>("BoxRecord", Form::ObjectOrArray, nullable("name", &V::name), required("host", &V::host),
                  required("port", &V::port), required("scheme", &V::scheme), nullable("pinned_cert_sha256", &V::pin));
}
constexpr auto read_box = read_fields<Box>;

// metadata takes any JSON value, null included, and keeps it as text with object keys in byte
// order: {"b":1,"a":2} is kept as {"a":2,"b":1}.
struct Thread {
  std::string id;
  std::vector<std::string> tags;
  JsonText metadata;
  bool pinned = false;
};
constexpr auto describe(std::type_identity<Thread>) {
  using namespace fields;
  using V = Thread;
  // pinned stands last and is optional, so the array form may have three or four elements. A new
  // required field placed after it would make the three-element form invalid.
  return table<V>("ThreadView", Form::ObjectOrArray, required("id", &V::id), required("tags", &V::tags),
                  required("metadata", &V::metadata), optional("pinned", &V::pinned));
}
constexpr auto read_thread = read_fields<Thread>;

// A page of threads, and the same list without the cursor.
struct ThreadPage {
  std::vector<Thread> data;
  std::optional<std::string> next_cursor;
};
constexpr auto describe(std::type_identity<ThreadPage>) {
  using namespace fields;
  return table<ThreadPage>("ThreadPage", Form::ObjectOrArray, required("data", &ThreadPage::data),
                           nullable("next_cursor", &ThreadPage::next_cursor));
}
struct Page {
  std::vector<Thread> data;
};
constexpr auto describe(std::type_identity<Page>) {
  return fields::table<Page>("Page", Form::ObjectOrArray, fields::required("data", &Page::data));
}

struct Row {
  std::int64_t total = 0;
  std::int64_t input = 0;
  std::optional<std::int64_t> limit;
};
constexpr auto describe(std::type_identity<Row>) {
  using namespace fields;
  return table<Row>("Row", Form::ObjectOrArray, required("total", &Row::total), optional("input", &Row::input),
                    nullable("limit", &Row::limit));
}
constexpr auto read_row = read_fields<Row>;

std::string totp_error(std::string_view body) {
  auto r = decode(body, "TotpEnrollment", read_totp);
  return r ? std::string("ok") : r.error();
}

struct Case {
  std::string body;
  std::string want;
};

TEST(StrictJson, RecordFaultsReadLikeTheQuotedTexts) {
  // Columns count from 1 and start again after a newline. A wrong scalar is reported at its last
  // byte, but a list or map at the byte before its bracket: after the 10 bytes of {"secret": a
  // null ends at column 14, while [1] gives column 10. A repeated key is reported at the byte
  // before its colon, so one space before the colon moves 22 to 23. A missing field is reported at
  // the closing brace.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n  ", "EOF while parsing a value at line 2 column 2"},
      {"<html><body>502</body></html>", "expected value at line 1 column 1"},
      {"Bad Gateway", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct TotpEnrollment at line 1 column 4"},
      {"42", "invalid type: integer `42`, expected struct TotpEnrollment at line 1 column 2"},
      {"\"x\"", "invalid type: string \"x\", expected struct TotpEnrollment at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected struct TotpEnrollment at line 1 column 4"},
      {"{}", "missing field `secret` at line 1 column 2"},
      {R"({"data":{"secret":"s","otpauth_uri":"u"}})", "missing field `secret` at line 1 column 41"},
      {R"({"secret":"s"})", "missing field `otpauth_uri` at line 1 column 14"},
      {"{\n  \"secret\": \"a\"\n}", "missing field `otpauth_uri` at line 3 column 1"},
      {R"({"secret":"a","secret":"b","otpauth_uri":"u"})", "duplicate field `secret` at line 1 column 22"},
      {R"({"secret":"a","secret" : "b"})", "duplicate field `secret` at line 1 column 23"},
      {R"({"secret":"a","otpauth_uri":"u"} x)", "trailing characters at line 1 column 34"},
      {R"({"secret":"a","otpauth_uri":"u"}{})", "trailing characters at line 1 column 33"},
      {R"({"secret":5,"otpauth_uri":"u"})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"secret":null,"otpauth_uri":"u"})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"secret":[1],"otpauth_uri":"u"})", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"secret":{},"otpauth_uri":"u"})", "invalid type: map, expected a string at line 1 column 10"},
      {R"({"secret":"a",})", "trailing comma at line 1 column 15"},
      {R"({"secret" "a"})", "expected `:` at line 1 column 11"},
      {R"({"secret":"a" "otpauth_uri":"u"})", "expected `,` or `}` at line 1 column 15"},
      {R"({"secret":tru})", "expected ident at line 1 column 14"},
      {R"({"secret":"a)", "EOF while parsing a string at line 1 column 12"},
      {R"({"secret":"a")", "EOF while parsing an object at line 1 column 13"},
      {R"({"secret":"a\q"})", "invalid escape at line 1 column 14"},
      {"{\"secret\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {R"({5:1})", "key must be a string at line 1 column 2"},
      {R"({"secret":01})", "invalid number at line 1 column 12"},
      {R"({"secret":-})", "invalid number at line 1 column 12"},
      // A type fault earlier in the document is reported before a later syntax fault.
      {R"({"secret":5,"otpauth_uri":})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"secret":"a"x,"otpauth_uri":5})", "expected `,` or `}` at line 1 column 14"},
      // Unknown keys are skipped whatever they hold; known names nested inside them do not count.
      {R"({"x":{"secret":1,"secret":2},"secret":"a","otpauth_uri":"u","y":[null,1.5e300,{}]})", "ok"},
      {R"({"Secret":"a","secret":"a","otpauth_uri":"u"})", "ok"},
      {"\xEF\xBB\xBF{\"secret\":\"a\",\"otpauth_uri\":\"u\"}", "expected value at line 1 column 1"},
      {"  {\"secret\":\"a\",\"otpauth_uri\":\"u\"}\r\n\t ", "ok"},
      // Array form: fields by position.
      {R"(["s","u"])", "ok"},
      {R"(["s"])", "invalid length 1, expected struct TotpEnrollment with 2 elements at line 1 column 5"},
      {R"(["s","u","x"])", "trailing characters at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(totp_error(c.body), c.want) << c.body;
}

TEST(StrictJson, ANulByteIsNotTheEndOfTheBody) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"123\0"s, "trailing characters at line 1 column 4"},
      {"123 \n\0"s, "trailing characters at line 2 column 1"},
      {"{\"data\":1}\0{}"s, "trailing characters at line 1 column 11"},
      {"\0"s, "expected value at line 1 column 1"},
      {"[1,\0]"s, "expected value at line 1 column 4"},
  };
  for (const auto& [body, want] : cases) {
    auto parsed = parse_dynamic(body);
    ASSERT_FALSE(parsed.ok()) << want;
    EXPECT_EQ(parsed.error(), want);
  }
  EXPECT_EQ(totp_error(R"({"secret":"a","otpauth_uri":"u"})"s + '\0'), "trailing characters at line 1 column 33");
}

TEST(StrictJson, InvalidUtf8IsAFault) {
  // The bad bytes stand in a wanted value, in the value of an unknown key and after the closing
  // brace, so skipped text is checked as well. \xC3 needs a continuation byte, and \x28 is none.
  for (std::string body : {std::string("{\"secret\":\"a\xFF\",\"otpauth_uri\":\"u\"}"),
                           std::string("{\"x\":\"\xC3\x28\",\"secret\":\"a\",\"otpauth_uri\":\"u\"}"),
                           std::string("{\"secret\":\"a\",\"otpauth_uri\":\"u\"}\xFF")}) {
    EXPECT_NE(totp_error(body), "ok") << body;
  }
  EXPECT_EQ(totp_error("{\"secret\":\"a\xFF\",\"otpauth_uri\":\"u\"}"),
            "invalid unicode code point at line 1 column 13");
  EXPECT_EQ(totp_error("{\"secret\":\"h\xC3\xA9\",\"otpauth_uri\":\"u\"}"), "ok");
}

TEST(StrictJson, DecodesRecordsWithOptionalAndDefaultedFields) {
  auto r = decode(R"({"host":"192.168.1.20","port":3000,"scheme":"http","name":null,"extra":{"a":[1]}})", "BoxRecord",
                  read_box);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->host, "192.168.1.20");
  EXPECT_EQ(r->port, 3000);
  EXPECT_FALSE(r->name);
  EXPECT_FALSE(r->pin);

  auto t = decode(R"({"id":"t1","tags":[],"metadata":null})", "ThreadView", read_thread);
  ASSERT_TRUE(t) << t.error();
  EXPECT_FALSE(t->pinned);
  EXPECT_EQ(t->metadata.text, "null");

  auto arr = decode(R"(["t1",["a"],{"b":1,"a":2}])", "ThreadView", read_thread);
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->metadata.text, R"({"a":2,"b":1})");
}

TEST(StrictJson, FieldKindsRefuseWhatTheyMust) {
  // How a number is spelt decides its kind: 443.0 is floating point and refused although it is
  // whole, and 1e2 is quoted as 100.0. A whole number outside 0 to 65535 has the right type, so
  // the text says invalid value and not invalid type. The case with 65535 gets past port and fails
  // at name, which shows that the upper limit is accepted.
  const Case box_cases[] = {
      {R"({"host":"h","port":70000,"scheme":"http"})",
       "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {R"({"host":"h","port":443.5,"scheme":"http"})",
       "invalid type: floating point `443.5`, expected u16 at line 1 column 24"},
      {R"({"host":"h","port":443.0,"scheme":"http"})",
       "invalid type: floating point `443.0`, expected u16 at line 1 column 24"},
      {R"({"host":"h","port":1e2,"scheme":"http"})",
       "invalid type: floating point `100.0`, expected u16 at line 1 column 22"},
      {R"({"host":"h","port":-1,"scheme":"http"})", "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"host":"h","port":"x","scheme":"http"})", "invalid type: string \"x\", expected u16 at line 1 column 22"},
      {R"({"host":"h","port":null,"scheme":"http"})", "invalid type: null, expected u16 at line 1 column 23"},
      {R"({"host":"h","port":65535,"scheme":"http","name":7})",
       "invalid type: integer `7`, expected a string at line 1 column 49"},
      {R"({"host":"h","port":443})", "missing field `scheme` at line 1 column 23"},
      {R"({"host":"h","port":443,"scheme":"https","pinned_cert_sha256":""})", "ok"},
      // The first fault in document order wins, whatever order the reader asks in.
      {R"({"scheme":1,"port":"x","host":"h"})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"port":"x","scheme":1,"host":"h"})", "invalid type: string \"x\", expected u16 at line 1 column 11"},
  };
  for (const auto& c : box_cases) {
    auto r = decode(c.body, "BoxRecord", read_box);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.want) << c.body;
  }

  // 9223372036854775808 is one above the signed limit but still fits an unsigned 64-bit integer,
  // so it is an invalid value. 18446744073709551616 fits neither, has become a double, and is an
  // invalid type. The fault text writes its exponent as e19, where json_text writes e+19.
  const Case row_cases[] = {
      {R"({"total":9223372036854775807})", "ok"},
      {R"({"total":-9223372036854775808,"input":-3})", "ok"},
      {R"({"total":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {R"({"total":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 29"},
      {R"({"total":12.0})", "invalid type: floating point `12.0`, expected i64 at line 1 column 13"},
      {R"({"total":1,"input":null})", "invalid type: null, expected i64 at line 1 column 23"},
      {R"({"total":1,"limit":null})", "ok"},
      {R"({"total":1,"total":2})", "duplicate field `total` at line 1 column 18"},
  };
  for (const auto& c : row_cases) {
    auto r = decode(c.body, "Row", read_row);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.want) << c.body;
  }
  auto r = decode(R"({"total":-5})", "Row", read_row);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, -5);
  EXPECT_EQ(r->input, 0);
  EXPECT_FALSE(r->limit);
}

TEST(StrictJson, DefaultedFieldsTakeTheirDefaultOnlyWhenAbsent) {
  // A null is a value and not an absent key, so it is refused for pinned and tags, but metadata
  // accepts it as JSON. In the array form pinned may be left off and metadata may not: two
  // elements give an invalid length.
  const Case cases[] = {
      {R"({"id":"t","tags":[],"metadata":{}})", "ok"},
      {R"({"id":"t","tags":[],"metadata":{},"pinned":true})", "ok"},
      {R"({"id":"t","tags":[],"metadata":{},"pinned":null})",
       "invalid type: null, expected a boolean at line 1 column 47"},
      {R"({"id":"t","tags":null,"metadata":{}})", "invalid type: null, expected a sequence at line 1 column 21"},
      {R"({"id":"t","tags":["a",3],"metadata":{}})",
       "invalid type: integer `3`, expected a string at line 1 column 23"},
      {R"({"id":"t","tags":[]})", "missing field `metadata` at line 1 column 20"},
      {R"({"id":42,"tags":[],"metadata":1})", "invalid type: integer `42`, expected a string at line 1 column 8"},
      {R"(["t",[],null])", "ok"},
      {R"(["t",[],null,true])", "ok"},
      {R"(["t",[]])", "invalid length 2, expected struct ThreadView with 4 elements at line 1 column 8"},
  };
  for (const auto& c : cases) {
    auto r = decode(c.body, "ThreadView", read_thread);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.want) << c.body;
  }
  // The same body is accepted when no form is given to decode. The fault names BoxRecord although
  // read_totp is used, so the name comes from decode's argument. Column 0 is the place before the
  // opening bracket.
  auto only = decode(R"(["s","u"])", "BoxRecord", read_totp, Form::ObjectOnly);
  ASSERT_FALSE(only);
  EXPECT_EQ(only.error(), "invalid type: sequence, expected struct BoxRecord at line 1 column 0");
}

TEST(StrictJson, WrapperTakesDataByteForByte) {
  auto read = record_reader<Thread>();
  // Keys beside data are skipped. A second data is refused at its key, column 51, before its value
  // counts: the {} there would otherwise be reported for its missing id.
  const Case cases[] = {
      {R"({"ok":true,"data":{"id":"t","tags":[],"metadata":null},"meta":[1,2]})", "ok"},
      // The envelope is a JSON object only.
      {R"([{"id":"t","tags":[],"metadata":null}])",
       "invalid type: sequence, expected struct Wrapper at line 1 column 0"},
      {R"({"data":{"id":"t","tags":[],"metadata":null},"data":{}})", "duplicate field `data` at line 1 column 51"},
      {R"({})", "missing field `data` at line 1 column 2"},
      {R"({"Data":{"id":"t","tags":[],"metadata":null}})", "missing field `data` at line 1 column 45"},
      {R"({"data":null})", "invalid type: null, expected struct ThreadView at line 1 column 12"},
      {R"([])", "invalid type: sequence, expected struct Wrapper at line 1 column 0"},
      {R"({"id":"t","tags":[],"metadata":null})", "missing field `data` at line 1 column 36"},
  };
  for (const auto& c : cases) {
    auto r = decode_wrapped(c.body, read);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.want) << c.body;
  }

  // A page of records: one bad element fails the whole answer.
  auto page = [](std::string_view body) { return decode(body, "ThreadPage", read_fields<ThreadPage>); };
  auto ok = page(R"({"data":[{"id":"a","tags":[],"metadata":1},{"id":"b","tags":["x"],"metadata":2,"pinned":true}]})");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->data.size(), 2u);
  EXPECT_TRUE(ok->data[1].pinned);
  EXPECT_FALSE(ok->next_cursor);
  // Column 63 is the closing brace of the second thread: 9 bytes up to the opening bracket, 33 for
  // the first thread, a comma and 20 for the second.
  auto bad = page(R"({"data":[{"id":"a","tags":[],"metadata":1},{"id":"b","tags":[]}],"next_cursor":"c"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "missing field `metadata` at line 1 column 63");
}

TEST(StrictJson, NestingIsLimited) {
  // Each level adds one opening bracket, so the column of the fault is the level that was refused:
  // the 128th.
  auto nest = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_dynamic(nest(127)));
  auto deep = parse_dynamic(nest(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");
  // A deep unknown field counts too, and does not crash on a hostile depth.
  auto hostile = decode("{\"x\":" + nest(100000) + "}", "TotpEnrollment", read_totp);
  ASSERT_FALSE(hostile);
  // The five bytes of {"x": come before the brackets, and that object is itself level one. The
  // 127th bracket is therefore level 128, at column 5 + 127 = 132.
  EXPECT_EQ(hostile.error(), "recursion limit exceeded at line 1 column 132");
}

TEST(StrictJson, ListsAtTheTopLevel) {
  // decode_value takes a callback and no record name, so the callback decides what the top of the
  // body may be, here a list of BoxRecord objects. A lone object is refused, and one element
  // without host fails the whole list.
  auto list = [](std::string_view body) {
    return decode_value(body, [](Value& v) { return v.list(record("BoxRecord", read_box, Form::ObjectOnly)); });
  };
  auto three = list(R"([{"host":"a","port":1,"scheme":"http"},{"host":"b","port":2,"scheme":"https"}] )");
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(three->size(), 2u);
  EXPECT_FALSE(list(R"([{"host":"a","port":1,"scheme":"http"},{"port":2,"scheme":"https"}])"));
  EXPECT_FALSE(list(R"({"host":"a","port":1,"scheme":"http"})"));
  auto empty = list("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A long list is read element by element after the document is checked: faults still come
// in document order across elements, each element keeps its own escaped texts, and depth
// counts from the document's root.
TEST(StrictJson, ListElementsReadOneByOne) {
  // Writes each thread as its id, first tag and metadata, so a text mixed up between elements
  // shows in the result.
  auto page = [](std::string_view body) -> std::string {
    auto r = decode(body, "Page", read_fields<Page>);
    if (!r) return r.error();
    std::string out;
    for (const auto& t : r->data) out += t.id + "/" + (t.tags.empty() ? "" : t.tags[0]) + "/" + t.metadata.text + ";";
    return out;
  };
  // This element is 33 bytes. With the 9 bytes of {"data":[ and a comma the next one starts at
  // column 44, so in {"id":2 the 2 is at column 50. The limit case counts likewise: 40 bytes
  // precede metadata's value, and its 125th bracket is level 3 + 125 = 128, at column 165.
  const std::string ok = R"({"id":"a","tags":[],"metadata":1})";
  const Case cases[] = {
      {R"({"data":[]})", ""},
      {R"({"data":[{"id":"a\n","tags":["\t"],"metadata":{"b":1,"a":"\u00e9"}},{"id":"\"b","tags":[],"metadata":null}]})",
       "a\n/\t/{\"a\":\"\u00e9\",\"b\":1};\"b//null;"},
      // A type fault in the second element comes before the syntax fault in the third.
      {R"({"data":[)" + ok + R"(,{"id":2,"tags":[],"metadata":1},{"id":"c",]})",
       "invalid type: integer `2`, expected a string at line 1 column 50"},
      // The element cut short is read (its type fault comes first) but no field is missing from it.
      {R"({"data":[)" + ok + R"(,{"id":2,"tags":["x" "metadata":1}]})",
       "invalid type: integer `2`, expected a string at line 1 column 50"},
      {R"({"data":[)" + ok + R"(,{"tags":["x" "metadata":1}]})", "expected `,` or `]` at line 1 column 57"},
      {R"({"data":[)" + ok + R"(,{"id":"b","tags":[]},{"id":"c"}]})", "missing field `metadata` at line 1 column 63"},
      {R"({"data":[)" + ok + R"(,["b",[],2,true]],"data":[]})", "duplicate field `data` at line 1 column 66"},
      {R"({"data":[)" + ok + R"(,{"id":"b","tags":[],"metadata":1})", "EOF while parsing a list at line 1 column 76"},
      // The page, the list and the thread are three levels: metadata may add 124 more.
      {R"({"data":[{"id":"a","tags":[],"metadata":)" + std::string(124, '[') + std::string(124, ']') + "}]}",
       "a//" + std::string(124, '[') + std::string(124, ']') + ";"},
      {R"({"data":[{"id":"a","tags":[],"metadata":)" + std::string(125, '[') + std::string(125, ']') + "}]}",
       "recursion limit exceeded at line 1 column 165"},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.body), c.want) << c.body;
}

}  // namespace
}  // namespace tavro::strict

namespace tavro::strict {
namespace {

// Mutated bodies: the strict reader never crashes, and it accepts exactly what a standard
// parser accepts (no BOM here), with the same value; the value's text written straight from
// the body (dynamic_text) is the same as the value's own, and a refusal has the same text.
TEST(StrictJson, AgreesWithTheStandardParserOnMutatedBodies) {
  // Valid JSON texts, with escapes, a repeated key, -0 and loose white space among them, so that
  // edits can land next to these.
  const std::string seeds[] = {
      R"({"data":{"id":"t","tags":["a","b"],"metadata":{"k":[1,-2,3.5e3,true,null]},"pinned":false},"x":"\u00e9\n"})",
      R"([{"host":"a","port":1,"scheme":"http"},{"name":null,"host":"b","port":65535}])",
      R"(  {"secret" : "s" , "otpauth_uri":"otpauth://x?y=1" }  )",
      R"( {"b":"s\/","a":{"\u0062":[0.5,-0,1e3],"b":{}},"a":[ ],"\"":"\\"} )",
  };
  // Besides JSON's own signs and letters of its literals this holds \x80 and the two bytes of é;
  // put in alone, these are invalid UTF-8, which both parsers must refuse.
  const char alphabet[] = "{}[]:,\"\\ -01e.9tfnulx\n\x80\xC3\xA9";
  // A fixed start value and unsigned arithmetic, which wraps modulo 2^32, give the same bodies in
  // each run, so a failure can be repeated. An added call of next() changes the bodies that
  // follow.
  std::uint32_t rng = 12345;
  auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
  int accepted = 0;
  // Each round makes one body from a seed with one to three edits. The record decoders at its end
  // have their results dropped; they run only to show that such bodies do not crash them.
  for (int round = 0; round < 20000; ++round) {
    std::string body = seeds[next() % std::size(seeds)];
    int edits = 1 + next() % 3;
    // The test for an empty body keeps the % body.size() below from dividing by zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      size_t at = next() % body.size();
      switch (next() % 3) {
        case 0:
          body.erase(at, 1);
          break;
        case 1:
          // sizeof counts the terminating NUL, so one is taken off and no NUL gets into a body
          // from here.
          body.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
          break;
        default:
          body[at] = alphabet[next() % (sizeof alphabet - 1)];
          break;
      }
    }
    auto ours = parse_dynamic(body);
    // With false as the third argument nlohmann does not throw but returns a discarded value,
    // which stands for a refusal.
    auto theirs = nlohmann::json::parse(body, nullptr, false);
    ASSERT_EQ(ours.ok(), !theirs.is_discarded()) << body << (ours ? "" : " -> " + ours.error());
    auto text = dynamic_text(body);
    ASSERT_EQ(text ? text->text : "error: " + text.error(), ours ? json_text(*ours) : "error: " + ours.error()) << body;
    if (ours) {
      ++accepted;
      // nlohmann compares numbers across kinds, so 1 and 1.0 would be equal here; this line checks
      // the value and not the kind.
      EXPECT_EQ(*ours, theirs) << body;
    } else {
      EXPECT_NE(ours.error().find(" at line "), std::string::npos) << ours.error();
    }
    (void)decode(body, "TotpEnrollment", read_totp);
    (void)decode_wrapped(body, record_reader<Thread>());
  }
  // If nearly all edits broke the body, the comparison of values would hardly run; this keeps the
  // test from passing on refusals alone.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace tavro::strict
