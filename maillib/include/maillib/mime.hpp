#pragma once
// Turning what mail servers send into what a person reads: header words in any
// charset, address lists, folder names, MIME trees with transfer and charset
// decoding, HTML to text, canonical dates and IMAP BODYSTRUCTURE.
//
// Nothing here fails outward: malformed input degrades to a defined text. All
// functions are pure and may run on any thread at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::maillib {

// ---- bounds against hostile messages ----------------------------------------
// A message that goes past one of them still parses; past the bound the parser
// stops splitting (parts, depth), stops reading (header block) or cuts the text.
inline constexpr int kMimeMaxDepth = 20;                       // multipart levels split
inline constexpr std::size_t kMimeMaxParts = 10'000;           // parts in one tree
inline constexpr std::size_t kMimeMaxHeaderBytes = 1 << 20;    // one header block
inline constexpr std::size_t kMimeMaxHeaders = 5'000;          // headers in one block
inline constexpr std::size_t kMimeMaxDecodedBytes = 64 << 20;  // one part's text
inline constexpr std::size_t kBodyStructureMaxDepth = 100;     // BODYSTRUCTURE nesting

// ---- charsets and encoded words (RFC 2047) ----------------------------------

// Decodes bytes under a charset label (WHATWG Encoding Standard labels and
// decoders, replacement mode, a leading byte-order mark kept as U+FEFF, plus
// the mail aliases: latin1 is ISO-8859-1 proper, ascii maps 8-bit bytes to
// U+FFFD). Nothing when the label names no encoding.
std::optional<std::string> decode_charset(std::string_view bytes, std::string_view label);
// The encoding a label resolves to under decode_charset's rules ("gbk",
// "iso-8859-1", ...), or nothing.
std::optional<std::string_view> charset_encoding_name(std::string_view label);
// The standard's own label lookup and decoding, without the mail aliases.
std::optional<std::string_view> whatwg_encoding_for_label(std::string_view label);
std::optional<std::string> whatwg_decode(std::string_view bytes, std::string_view label);

// Bytes as UTF-8 with each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Decodes every encoded word of an unstructured header value (already unfolded).
std::string decode_header_words(std::string_view text);

enum class EncodedWordError { no_terminator, malformed };
struct EncodedWord {
  std::string text;       // the decoded text
  std::string_view rest;  // the input after the word
};
struct EncodedWordResult {
  std::optional<EncodedWord> word;                       // on success
  EncodedWordError error = EncodedWordError::malformed;  // on failure
  explicit operator bool() const { return word.has_value(); }
};
// text must begin with "=?".
EncodedWordResult decode_encoded_word(std::string_view text);

// ---- folder names (RFC 3501 modified UTF-7) ----------------------------------

// The display form of a wire name; nothing when a segment's base64 cannot be
// decoded (callers then keep the wire name).
std::optional<std::string> decode_imap_utf7(std::string_view wire);

// ---- address lists ------------------------------------------------------------

struct MailAddress {
  std::string name;
  std::string address;
  bool operator==(const MailAddress&) const = default;
};

// The strict parser: input it cannot account for in full yields one empty pair.
// Display names come out as written (encoded words are not decoded).
std::vector<MailAddress> parse_address_list(std::string_view text);

// The lenient display operations (byte offsets; never reject input).
std::vector<std::string> split_top_level_commas(std::string_view text);
std::optional<std::size_t> find_top_level(std::string_view text, char c);
std::string strip_address_comments(std::string_view text);
std::string decode_phrase(std::string_view text);
// "name <address>" or the bare address; nothing for a blank text.
std::optional<std::string> format_mailbox(std::string_view text);

// ---- MIME structure -------------------------------------------------------------

struct MimeHeader {
  std::string name;   // as written before the colon
  std::string value;  // unfolded, leading blanks removed, CR and LF removed
};
using MimeHeaders = std::vector<MimeHeader>;

struct MimePart {
  MimeHeaders headers;
  std::string body;  // as stored (see transfer_decoded_body)
  std::vector<MimePart> children;
  std::string default_media_type;
};

// Parses a message (or one body part). Never fails. Callers pass depth 0.
MimePart parse_mime_message(std::string_view bytes, std::string_view default_media_type = "text/plain", int depth = 0);

// The value of the first header with that name (ASCII case-insensitive).
std::optional<std::string_view> find_header(const MimeHeaders& headers, std::string_view name);
// Lower-case "type/subtype"; "text/plain" for an unusable Content-Type.
std::string media_type_of(const MimePart& part);
std::string main_media_type(const MimePart& part);

// The body after its Content-Transfer-Encoding (base64, quoted-printable).
std::string transfer_decoded_body(const MimePart& part);
// The transfer-decoded body as text under the part's charset ("ASCII" when the
// part names none; unknown labels read as UTF-8 with replacement).
std::string decoded_part_text(const MimePart& part);

// One item of a FETCH response: its name ("BODY[HEADER]", ...) and its value,
// absent for NIL.
struct FetchItem {
  std::string name;
  std::optional<std::string> value;
};
// The value of the first item whose name starts with prefix; empty when none
// matches or the value is NIL.
std::string fetch_item(std::span<const FetchItem> items, std::string_view prefix);
std::string trim_crlf_end(std::string_view bytes);
std::int64_t mail_now();
bool list_contains(std::span<const std::string> list, std::string_view text);

// ---- Content-Type parameters (RFC 2045, RFC 2047 in values, RFC 2231) -------------

std::optional<std::string> content_type_param(const MimeHeaders& headers, std::string_view name);
std::string unquote_param_value(std::string_view text);
std::string percent_decode(std::string_view text);

// ---- body text ------------------------------------------------------------------

struct TextCandidate {
  int preference;  // 0 text/plain, 1 text/html
  const MimePart* part;
};
std::vector<TextCandidate> collect_text_candidates(const MimePart& part);
// The message's body as plain text (HTML turned into text), possibly empty.
std::string message_body_text(const MimePart& part);
// The HTML-to-text passes alone: scripts, styles and head removed, block ends
// as line feeds, tags removed, references decoded, blanks collapsed per line.
std::string html_to_text(std::string_view html);

std::string decode_html_entities(std::string_view text);
std::string mail_collapse_whitespace(std::string_view text);
std::vector<std::string_view> split_text_lines(std::string_view text);
// For the snippet builder: every web address (with the brackets around it, when
// present) replaced by `with`; an unfinished tag at the very end removed.
std::string replace_bracketed_urls(std::string_view text, std::string_view with);
std::string remove_trailing_tag(std::string_view text);

// ---- header values and dates --------------------------------------------------------

// A header's value as stored: address headers rendered mailbox by mailbox,
// Date canonical, Message-ID as written, others with encoded words decoded.
std::string header_text(const MimeHeaders& headers, std::string_view name);
// "Ddd, DD Mon YYYY HH:MM:SS +hhmm" or nothing.
std::optional<std::string> normalise_date(std::string_view text);

// ---- IMAP BODYSTRUCTURE -----------------------------------------------------------------

// A neutral form of a parsed IMAP item, into which the IMAP response parser's
// items convert: NIL, an atom (its text), a string or literal (its bytes), or
// a parenthesised list.
struct BodyStructureItem {
  enum class Kind { nil, atom, string, list };
  Kind kind = Kind::nil;
  std::string text;
  std::vector<BodyStructureItem> items;
};

struct BodyStructurePart {
  std::string section;     // "1", "1.2"; empty for a single-part message
  std::string media_type;  // lower-case "type/subtype"
  std::string file_name;   // decoded; empty when none
  std::string content_id;  // as sent, brackets included; empty for NIL
  std::int64_t size = 0;
  bool attachment = false;  // disposition "attachment"
  bool operator==(const BodyStructurePart&) const = default;
};

// Appends the leaves of a BODYSTRUCTURE item (depth first). Multipart nesting
// deeper than kBodyStructureMaxDepth yields no leaves for the deeper branches.
void walk_body_structure(const BodyStructureItem& item, std::string_view section, std::vector<BodyStructurePart>& out);
std::optional<std::string> body_structure_param(const BodyStructureItem* params, std::string_view key);
bool counts_as_attachment(const BodyStructurePart& part);

}  // namespace tovix::maillib
