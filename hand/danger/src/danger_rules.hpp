#pragma once
// The pattern texts of the danger rules and of the readings' helper
// expressions. Patterns are kept exactly as the rule lists write them; each
// rule is compiled with "(?im)" in front.
#include <string>
#include <string_view>
#include <vector>

namespace tovix::danger::detail {

struct RuleText {
  std::string_view reason;
  std::string pattern;
};

// The red-line list (41 rules) and the approval list (79 rules) as written,
// in order. Red-line rules 20 and 25 open a group they never close; here it
// is closed after the final delete-command piece so that they compile.
std::vector<RuleText> written_red_line_rules();
std::vector<RuleText> written_approval_rules();

// Rules that close gaps of the written lists (options in any order and long
// forms for deleting the root or home folder, and other forms of what a written
// rule forbids: fetch-then-run, credential folders sent out, find deleting
// everything, forced pushes, discarded trees) and give the Windows-only disk,
// boot, service, firewall and account rules their Linux counterparts with the
// same reasons. Appended after the written rules of the same list.
std::vector<RuleText> added_red_line_rules();
std::vector<RuleText> added_approval_rules();

// Helper expressions of the readings (compiled as written, with their own flags).
namespace helper {
extern const std::string_view kIfs;              // $IFS / ${IFS}
extern const std::string_view kEval;             // eval '...'
extern const std::string_view kPowershell;       // powershell -c ...
extern const std::string_view kCmd;              // cmd /c ...
extern const std::string_view kShSingle;         // sh -c '...'
extern const std::string_view kShDouble;         // sh -c "..."
extern const std::string kEncodedBlob;           // -EncodedCommand <base64>, group "b64"
extern const std::string_view kPlainBlob;        // 16+ Base64 characters
extern const std::string_view kBlobTrigger;      // base64 -d / FromBase64String
extern const std::string_view kSecretFilePiece;  // the red-line secret-file piece
}  // namespace helper

}  // namespace tovix::danger::detail
