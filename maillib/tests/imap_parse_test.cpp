// The response parser: item trees from recorded lines, FETCH merging,
// SEARCH numbers, EXISTS lines, and the parser's bounds.
#include <gtest/gtest.h>

#include "maillib/imap_parse.hpp"

namespace tovix::maillib {

// GoogleTest finds this through the namespace of ImapItem, so it must stay outside the unnamed
// namespace below, or failures would not print as trees. A list of atom a and bytes b prints as (a
// "b"), and quotes inside bytes are not escaped.
void PrintTo(const ImapItem& i, std::ostream* os) {
  switch (i.kind) {
    case ImapItem::Kind::atom: *os << i.text; break;
    case ImapItem::Kind::bytes: *os << '"' << i.text << '"'; break;
    case ImapItem::Kind::nil: *os << "NIL"; break;
    case ImapItem::Kind::list:
      *os << '(';
      for (std::size_t k = 0; k < i.items.size(); ++k) {
        if (k) *os << ' ';
        PrintTo(i.items[k], os);
      }
      *os << ')';
  }
}

namespace {

// One-letter builders keep the expected trees close in shape to the response text they stand for.
ImapItem A(std::string t) { return ImapItem::atom(std::move(t)); }
ImapItem S(std::string b) { return ImapItem::bytes(std::move(b)); }
ImapItem L(std::vector<ImapItem> v) { return ImapItem::list(std::move(v)); }
const ImapItem N = ImapItem::nil();

// ASSERT macros cannot be used in a function that returns a value, so a parse failure is recorded
// with EXPECT and an empty vector returned. A row that expects no items still fails then, through
// the recorded failure.
std::vector<ImapItem> items_of(std::vector<ResponseLine> lines) {
  auto r = parse_items(lines);
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : std::vector<ImapItem>{};
}

UntaggedResponse fetch(std::vector<ResponseLine> lines) { return {"FETCH", std::move(lines)}; }

// The parser is lenient. A stray ")" at top level is dropped, lists still open at the end are
// closed, and an unterminated quoted string runs to the end of the line. Blanks inside the
// brackets of BODY[...] do not end the atom, and nil matches in any letter case. Each invalid
// UTF-8 byte in an atom becomes one U+FFFD, so two bytes give two.
TEST(ImapParse, ItemTrees) {
  struct Row {
    const char* line;
    std::vector<ImapItem> want;
  };
  const Row rows[] = {
      {"(a (b c) d)) NIL", {L({A("a"), L({A("b"), A("c")}), A("d")}), N}},
      {R"("a\"b")", {S("a\"b")}},
      {R"("two \\ one")", {S("two \\ one")}},
      {R"("unterminated (x)", {S("unterminated (x")}},
      {"BODY[HEADER.FIELDS (FROM TO)]<0> nil Nil", {A("BODY[HEADER.FIELDS (FROM TO)]<0>"), N, N}},
      {"((a)", {L({L({A("a")})})}},
      {"\tx  \t\r\ny", {A("x"), A("y")}},
      {"x\ty", {A("x\ty")}},  // only a space ends an atom
      {"ab\"c{d} ()", {A("ab\"c{d}"), L({})}},
      {"\xff\xfe", {A("\xEF\xBF\xBD\xEF\xBF\xBD")}},
      {"", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(items_of({{r.line, std::nullopt}}), r.want) << r.line;
}

// The marker {5} vanishes from the tree and the five literal bytes take its place as one item.
// They are not parsed, so the ")" among them closes nothing, and the next line goes on inside the
// list that is still open. The binary case passes a length of 3 because its first byte is NUL,
// which would end a plain C string.
TEST(ImapParse, LiteralsReplaceTheirMarker) {
  auto items = items_of({{"5 (UID 9 BODY[TEXT]<0> {5}", "a\r\n)b"}, {" FLAGS (\\Seen))", std::nullopt}});
  EXPECT_EQ(items, (std::vector{
                       A("5"), L({A("UID"), A("9"), A("BODY[TEXT]<0>"), S("a\r\n)b"), A("FLAGS"), L({A("\\Seen")})})}));
  // literal8 (~{n}) from a BINARY fetch
  EXPECT_EQ(items_of({{"1 (BINARY[1] ~{3}", std::string("\0\1\2", 3)}, {")", std::nullopt}}),
            (std::vector{A("1"), L({A("BINARY[1]"), S(std::string("\0\1\2", 3))})}));
}

TEST(ImapParse, BoundsOnDepthAndCount) {
  // The limit itself is allowed: this many open lists parse, and one more is refused.
  std::string deep(imap_max_depth, '(');
  EXPECT_TRUE(parse_items({{deep, std::nullopt}}));
  auto too_deep = parse_items({{deep + "(", std::nullopt}});
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, "error");
  std::string many;
  // The <= makes one atom more than the limit.
  for (std::size_t i = 0; i <= imap_max_items; ++i) many += "a ";
  auto too_many = parse_items({{many, std::nullopt}});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, "error");
  // A million nested lists in one line stays a bounded failure.
  EXPECT_FALSE(parse_items({{std::string(1'000'000, '('), std::nullopt}}));
}

// Text that is not a whole number within 64 bits gives 0, so callers cannot tell it from a real 0.
// One past INT64_MAX also gives 0 and is not clamped. Quoted digits count as a number, and NIL
// does not.
TEST(ImapParse, AtomNumbers) {
  EXPECT_EQ(parse_atom_number(A("42")), 42);
  EXPECT_EQ(parse_atom_number(A("-7")), -7);
  EXPECT_EQ(parse_atom_number(A("+7")), 7);
  EXPECT_EQ(parse_atom_number(A("9223372036854775807")), INT64_MAX);
  EXPECT_EQ(parse_atom_number(A("9223372036854775808")), 0);
  EXPECT_EQ(parse_atom_number(A("12a")), 0);
  EXPECT_EQ(parse_atom_number(S("15")), 15);
  EXPECT_EQ(parse_atom_number(N), 0);
}

// Records are joined by UID, not by the message number in front, and keep the order in which a UID
// first appeared. Seven FETCH responses leave two records: three have no usable UID, and the other
// four pair up as UIDs 9 and 11.
TEST(ImapParse, FetchRecordsMergeByUid) {
  std::string body(300, 'x');
  // A line break at the very start of the literal must survive as content.
  body[0] = '\r';
  body[1] = '\n';
  std::vector<UntaggedResponse> resp = {
      fetch({{"5 (UID 9 FLAGS (\\Seen \\Flagged) INTERNALDATE \"01-Jan-2025 10:00:00 +0800\")", std::nullopt}}),
      fetch({{"6 (FLAGS (\\Seen))", std::nullopt}}),  // no UID: dropped
      fetch({{"5 (UID 9 FLAGS (\\Seen \\Answered) BODY[TEXT]<0> {300}", body}, {")", std::nullopt}}),
      fetch({{"7 (UID 11 BODYSTRUCTURE (\"text\" \"plain\") body[header.fields (from)] \"From: a\" BODY[1] NIL)",
              std::nullopt}}),
      fetch({{"8 (UID 11 BODYSTRUCTURE (\"x\") INTERNALDATE \"later\")", std::nullopt}}),
      fetch({{"9 UID 12", std::nullopt}}),  // second item not a list
      {"EXISTS", {{"3", std::nullopt}}},
      fetch({{"10 (UID x FLAGS (\\Deleted))", std::nullopt}}),  // uid not a number
  };
  auto recs = parse_fetch_responses(resp);
  ASSERT_TRUE(recs);
  ASSERT_EQ(recs->size(), 2u);
  const auto& a = (*recs)[0];
  EXPECT_EQ(a.uid, 9);
  // Flags are the union over both responses, in order of first sight, so the second \Seen adds
  // nothing.
  EXPECT_EQ(a.flags, (std::vector<std::string>{"\\Seen", "\\Flagged", "\\Answered"}));
  EXPECT_EQ(a.internal_date, "01-Jan-2025 10:00:00 +0800");
  ASSERT_EQ(a.sections.size(), 1u);
  EXPECT_EQ(a.sections[0].first, "BODY[TEXT]<0>");
  EXPECT_EQ(a.sections[0].second, body);
  const auto& b = (*recs)[1];
  EXPECT_EQ(b.uid, 11);
  ASSERT_TRUE(b.body_structure);
  // The structure from the first response stays; the later ("x") does not replace it.
  EXPECT_EQ(*b.body_structure, L({S("text"), S("plain")}));
  EXPECT_EQ(b.internal_date, "");  // the first record's (absent) date is kept
  // BODY[1] came as NIL and makes no section. Section names are put in upper case, so callers can
  // look them up in one spelling.
  ASSERT_EQ(b.sections.size(), 1u);
  EXPECT_EQ(b.sections[0], (std::pair<std::string, std::string>{"BODY[HEADER.FIELDS (FROM)]", "From: a"}));
}

// A response nested too deeply fails the whole call, unlike one without a UID, which is merely
// dropped.
TEST(ImapParse, FetchRefusesTooDeepData) {
  auto r = parse_fetch_responses({fetch({{"1 (UID 1 BODYSTRUCTURE " + std::string(500, '('), std::nullopt}})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, "error");
}

// Numbers keep the order of arrival across SEARCH responses; sorting and removing repeats is left
// to imap_uid_search. Words that are no number or do not fit 64 bits are skipped one by one, so -3
// after the oversized value still counts. Literal text is not searched, so 7 and 8 are absent.
TEST(ImapParse, SearchNumbers) {
  std::vector<UntaggedResponse> resp = {
      {"SEARCH", {{"4 17 x 9", std::nullopt}}},
      {"SEARCH", {{"", std::nullopt}}},
      {"OK", {{"5 6", std::nullopt}}},
      {"SEARCH", {{"2 99999999999999999999 -3", std::string("7 8")}}},
  };
  EXPECT_EQ(search_numbers(resp), (std::vector<std::int64_t>{4, 17, 9, 2, -3}));
}

// This test takes the raw line with its star, before any parsing. Exactly one space may follow the
// star, a number is required, and EXISTS must end as a word: "EXISTS more" matches and "EXISTSX"
// does not.
TEST(ImapParse, ExistsLines) {
  struct Row {
    const char* line;
    bool exists;
  };
  const Row rows[] = {
      {"* 12 EXISTS", true},  {"* 0 exists", true},       {"* 3 EXISTS\r\n", true}, {"* 3 EXISTS more", true},
      {"* 3 EXPUNGE", false}, {"* OK still here", false}, {"* EXISTS", false},      {"*  3 EXISTS", false},
      {"* 3 EXISTSX", false}, {"RS0001 3 EXISTS", false}, {"* 3", false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_exists_line(r.line), r.exists) << r.line;
}

// \Recent is removed in any letter case, and the other flags keep their order.
TEST(ImapParse, FlagsWithoutRecent) {
  EXPECT_EQ(flags_without_recent({"\\Seen", "\\Recent", "\\RECENT", "$Label", "\\recent"}),
            (std::vector<std::string>{"\\Seen", "$Label"}));
}

}  // namespace
}  // namespace tovix::maillib
