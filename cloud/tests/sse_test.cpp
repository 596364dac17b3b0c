/*
 * Feeds text to the event stream parser and to the UTF-8 decoder beneath the same header, whole
 * and cut into pieces, and compares what comes out. Both keep state between calls, so the central
 * rule is that the place of a cut must not change the result. Further cases cover fields that
 * carry over, a bound on line length and broken byte sequences.
 */
#include "cloud/sse.hpp"

#include <gtest/gtest.h>

using tovix::cloud::SseEvent;
using tovix::cloud::SseParser;
using tovix::cloud::Utf8Stream;

namespace {

std::vector<std::string> data_of(const std::vector<SseEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.data);
  return out;
}

// Feeds `body` cut into pieces of `step` bytes (0: whole).
std::vector<std::string> parse(std::string_view body, std::size_t step = 0) {
  SseParser p;
  std::vector<SseEvent> events;
  // A step of zero would never advance the loop, so "whole" becomes the body's length. All pieces
  // go to one parser, and the events gather in one list.
  if (step == 0) step = body.size() ? body.size() : 1;
  for (std::size_t i = 0; i < body.size(); i += step) EXPECT_TRUE(p.feed(body.substr(i, step), events));
  return data_of(events);
}

}  // namespace

TEST(SseParser, EventStreamRules) {
  using V = std::vector<std::string>;
  // `want` holds just the data of the events. In the row with invalid UTF-8, FF can start no
  // character and C3 needs a continuation byte that "(" is not, so each gives one U+FFFD and "("
  // survives. In the CR row the final CR alone must release the event, as nothing tells the parser
  // that the input has ended.
  struct Case {
    const char* name;
    std::string body;
    V want;
  } cases[] = {
      {"two data lines join with LF", "data: a\ndata: b\n\n", V{"a\nb"}},
      {"CRLF line ends", "data: a\r\ndata: b\r\n\r\n", V{"a\nb"}},
      {"CR line ends", "data: a\rdata: b\r\r", V{"a\nb"}},
      {"one space removed, a second kept", "data:  x\n\n", V{" x"}},
      {"no space after colon", "data:x\n\n", V{"x"}},
      {"event line alone gives no event", "event: ping\n\n", V{}},
      {"comment and data", ": keep-alive\ndata: hi\n\n", V{"hi"}},
      {"field without colon", "data\n\n", V{""}},
      {"empty data line still an event", "data:\n\n", V{""}},
      {"unterminated block is dropped", "data: a\n\ndata: lost", V{"a"}},
      {"byte-order mark at start",
       "\xEF\xBB\xBF"
       "data: a\n\n",
       V{"a"}},
      {"id and retry are no data", "id: 7\nretry: 100\ndata: z\n\n", V{"z"}},
      {"chinese text", "data: 你好，世界\n\n", V{"你好，世界"}},
      {"invalid UTF-8 becomes U+FFFD", "data: \xFF\xC3(\n\n", V{"\xEF\xBF\xBD\xEF\xBF\xBD("}},
      {"field names are case-sensitive", "Data: x\n\n", V{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.body), c.want) << c.name;
    // The same stream cut into pieces of every small size gives the same events.
    for (std::size_t step = 1; step <= 4; ++step) EXPECT_EQ(parse(c.body, step), c.want) << c.name << " step " << step;
  }
}

TEST(SseParser, EventTypeAndIdAreKept) {
  SseParser p;
  std::vector<SseEvent> ev;
  ASSERT_TRUE(p.feed("event: done\nid: 42\ndata: x\n\ndata: y\n\n", ev));
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].type, "done");
  EXPECT_EQ(ev[0].last_event_id, "42");
  // The type does not carry over: the second block names none and falls back to "message", while
  // the id stays.
  EXPECT_EQ(ev[1].type, "message");
  EXPECT_EQ(ev[1].last_event_id, "42") << "the last id carries over";
  // A block with no data line still has its `retry` value taken.
  ASSERT_TRUE(p.feed("retry: 2500\n\n", ev));
  EXPECT_EQ(p.retry_ms(), 2500u);
}

TEST(SseParser, AHugeLineIsBoundedNotBuffered) {
  SseParser p;
  std::vector<SseEvent> ev;
  // Forty pieces of 1 MiB form one line that never ends. The loop stops at the first refusal, so
  // the test does not depend on the exact bound, only on its being below 40 MiB.
  std::string chunk(1024 * 1024, 'a');
  bool ok = p.feed("data: ", ev);
  for (int i = 0; i < 40 && ok; ++i) ok = p.feed(chunk, ev);
  EXPECT_FALSE(ok) << "a line past the bound ends the stream";
  // A megabyte line within the bound is fine.
  SseParser q;
  ASSERT_TRUE(q.feed("data: " + std::string(3 * 1024 * 1024, 'b') + "\n\n", ev));
  // `ev` is shared with the first parser, so a count of one also shows that the refused line
  // produced no event.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].data.size(), 3u * 1024 * 1024);
}

TEST(Utf8Stream, CharacterSplitAcrossPiecesStaysWhole) {
  const std::string text = "中文😀é";
  // Both ends are included, so one of the pieces is empty at the first and last cut. At cut 1 the
  // first piece holds only E4, the first of the three bytes of 中, and the decoder has to hold it
  // back until the rest arrives.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Stream u;
    std::string out;
    u.decode(std::string_view(text).substr(0, cut), out);
    u.decode(std::string_view(text).substr(cut), out);
    u.finish(out);
    EXPECT_EQ(out, text) << "cut at " << cut;
  }
  // Byte by byte.
  Utf8Stream u;
  std::string out;
  // `finish` is not called here: a complete character has to come out with its last byte, not at
  // the end of the input.
  for (char c : text) u.decode(std::string_view(&c, 1), out);
  EXPECT_EQ(out, text);
}

TEST(Utf8Stream, BrokenSequencesAcrossPieces) {
  // How many U+FFFD appear is part of the rule. E4 B8 is a valid beginning, so it counts as one
  // when "x" breaks it off; A0 may not follow ED, so in ED A0 80 each byte counts by itself.
  struct Case {
    std::vector<std::string> pieces;
    std::string want;
  } cases[] = {
      {{"\xE4\xB8", "x"}, "\xEF\xBF\xBDx"},                        // cut sequence broken by ASCII
      {{"\xE4", "\xB8", "\xAD"}, "中"},                            // one byte at a time
      {{"\xED\xA0\x80"}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte replaced
      {{"\xF0\x9F"}, "\xEF\xBF\xBD"},                              // cut at the very end
      {{"\xC0\xAF"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& c : cases) {
    Utf8Stream u;
    std::string out;
    for (const auto& p : c.pieces) u.decode(p, out);
    // Needed for the row F0 9F: the held bytes are reported as broken only when the decoder learns
    // that nothing more will come.
    u.finish(out);
    EXPECT_EQ(out, c.want);
  }
}
