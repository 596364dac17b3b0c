// The danger rules side by side with a plain PCRE2 JIT loop over the same
// patterns, in one run:
// - rule checks per second over a corpus of everyday commands: the runner's
//   approval test of a command (all readings, both lists) against the bare
//   patterns tried on the command as written, first match wins;
// - the approval test over 10 KB, 64 KiB, 256 KiB and 1 MiB texts (every
//   string argument is checked, write_file content included): lines of
//   commands, one long line of minified script, and one long line of
//   commands joined by "; " (the hardest case for back-tracking), against the
//   same readings matched by the plain loop as one whole text;
// - crafted commands of a few hundred bytes whose brace lists, quotes and
//   $'...' make the readings grow (found by fuzz_danger -report_slow_units),
//   against the plain loop over their readings.
// Run: bench/run-danger (Release build in build-release; TOVIX_JOBS=5), which
// prints each ratio with its goal.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "danger/danger.hpp"
#include "danger/testing.hpp"

namespace {

using tovix::danger::DangerVerdict;
using tovix::danger::RuleList;

// clang-format off
const std::vector<std::string_view>& corpus() {
  static const std::vector<std::string_view> c = {
    "git status", "git diff --stat", "git log --oneline -20", "git add -A && git commit -m 'fix: parse dates'",
    "git push origin main", "git checkout -b feature/login", "git rebase -i HEAD~3", "git pull --rebase",
    "ls -la", "ls -R src | head -50", "cd src && ls", "pwd", "cat README.md", "head -n 40 src/main.cpp",
    "tail -f logs/app.log", "grep -rn \"TODO\" src/", "grep -R --include='*.ts' useEffect ui/src | wc -l",
    "find . -name '*.pyc' -delete", "find src -type f -name '*.cpp' | xargs wc -l", "wc -l $(git ls-files)",
    "npm install", "npm run build", "npm test -- --watch=false", "npx vite build", "yarn add react-query",
    "pnpm install --frozen-lockfile", "node scripts/gen.js", "python3 -m venv .venv && . .venv/bin/activate",
    "pip install -r requirements.txt", "python3 manage.py migrate", "pytest -q tests/", "python3 -c 'print(1+1)'",
    "cargo build --release", "cargo test", "go build ./...", "go test ./... -run TestParse", "make -j8",
    "cmake -S . -B build -G Ninja && ninja -C build", "ctest --output-on-failure", "./build/app --help",
    "docker ps -a", "docker build -t app:dev .", "docker run --rm -it -v \"$PWD\":/src app:dev bash",
    "docker compose up -d", "kubectl get pods -n staging", "kubectl logs deploy/api --tail=100",
    "curl -s https://api.github.com/repos/user/repo | jq .stargazers_count", "curl -O https://example.com/file.tar.gz",
    "wget https://example.com/data.csv -O data.csv", "tar xzf file.tar.gz -C /tmp/x", "unzip -o archive.zip -d out",
    "du -sh node_modules", "df -h", "free -m", "top -b -n1 | head -20", "ps aux | grep node", "uname -a",
    "echo $PATH", "export NODE_ENV=production", "which python3", "sed -i 's/foo/bar/g' src/config.ts",
    "awk '{print $1}' access.log | sort | uniq -c | sort -rn | head", "sort -u names.txt > names_sorted.txt",
    "cp -r templates/ out/templates/", "mv old_name.txt new_name.txt", "mkdir -p build/assets",
    "touch .env.example", "chmod +x scripts/run.sh", "ln -s ../shared shared", "rm -r build", "rm -rf node_modules",
    "rm -f out/*.o", "rmdir empty_dir", "ssh user@host 'uptime'", "scp dist.tar.gz user@host:/srv/app/",
    "rsync -av dist/ user@host:/var/www/", "psql -c 'SELECT count(*) FROM users'",
    "sqlite3 data.db 'SELECT * FROM t LIMIT 5'", "mysql -e 'DELETE FROM sessions WHERE expires < NOW()'",
    "redis-cli FLUSHALL", "systemctl status nginx", "journalctl -u nginx --since today", "sudo apt-get update",
    "sudo apt install -y ripgrep", "brew install jq", "code .", "open https://example.com", "xdg-open report.pdf",
    "ffmpeg -i in.mp4 -vf scale=1280:-1 out.mp4", "convert in.png -resize 50% out.png", "zip -r site.zip public/",
    "openssl rand -hex 16", "base64 -d encoded.txt > decoded.bin", "date +%Y-%m-%d", "crontab -l",
    "kill 12345", "pkill -f 'node server.js'", "lsof -i :3000", "netstat -tlnp", "ping -c 3 example.com",
    "dig example.com +short", "nslookup example.com", "history | tail -20", "env | sort", "tree -L 2",
    "jq '.dependencies' package.json", "diff -u a.txt b.txt", "patch -p1 < fix.patch", "git stash && git stash pop",
    "git reset --soft HEAD~1", "git clean -n", "git branch -d old-feature", "git tag v1.2.3 && git push --tags",
    "gh pr create --fill", "gh issue list --limit 10", "terraform plan", "ansible-playbook site.yml --check",
    "powershell -Command Get-ChildItem", "Get-Process | Sort-Object CPU -Descending | Select-Object -First 5",
    "dir C:\\Users\\bob\\Documents", "type C:\\temp\\notes.txt", "copy a.txt b.txt", "del C:\\temp\\old.log",
    "echo \"hello world\" > hello.txt", "printf '%s\\n' a b c", "seq 1 10 | paste -sd+ | bc",
    "for f in *.md; do echo $f; done", "while read l; do echo \"$l\"; done < list.txt", "time ./bench",
    "valgrind --leak-check=full ./app", "gdb -batch -ex run ./app", "strace -f -o trace.txt ./app",
  };
  // clang-format on
  return c;
}

// The same patterns, compiled the way the rules are ("(?im)", UTF, LF, JIT),
// and nothing else: no readings, no prefilter, one search of the text.
class PlainLoop {
 public:
  PlainLoop() {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
    for (RuleList list : {RuleList::red_line, RuleList::approval}) {
      for (const auto& pattern : tovix::danger::testing::rule_patterns(list)) {
        std::string p = "(?im)" + pattern;
        int err;
        PCRE2_SIZE off;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(), PCRE2_UTF, &err, &off, cc);
        if (!code) std::abort();
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        codes_.push_back(code);
      }
    }
    pcre2_compile_context_free(cc);
    data_ = pcre2_match_data_create(1, nullptr);
    mctx_ = pcre2_match_context_create(nullptr);
    stack_ = pcre2_jit_stack_create(64 * 1024, 16 * 1024 * 1024, nullptr);
    pcre2_jit_stack_assign(mctx_, nullptr, stack_);
  }
  struct First {
    int index = -1;  // the first pattern that matches or fails, or -1
    int rc = PCRE2_ERROR_NOMATCH;
  };
  First first(std::string_view text) const {
    for (std::size_t i = 0; i < codes_.size(); ++i) {
      int rc = pcre2_jit_match(codes_[i], reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data_, mctx_);
      if (rc != PCRE2_ERROR_NOMATCH) return {static_cast<int>(i), rc};
    }
    return {};
  }

 private:
  std::vector<pcre2_code*> codes_;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* mctx_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
};

const PlainLoop& plain() {
  static const PlainLoop p;
  return p;
}

void BM_verdict_corpus(benchmark::State& state) {
  for (auto _ : state)
    for (auto c : corpus()) benchmark::DoNotOptimize(tovix::danger::command_verdict(c));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_verdict_corpus);

void BM_plain_corpus(benchmark::State& state) {
  const PlainLoop& p = plain();
  for (auto _ : state)
    for (auto c : corpus()) benchmark::DoNotOptimize(p.first(c).index);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_plain_corpus);

// ---- long texts

std::vector<std::string_view> allowed_commands() {
  std::vector<std::string_view> out;
  for (auto c : corpus())
    if (tovix::danger::command_verdict(c).kind == DangerVerdict::Kind::allowed) out.push_back(c);
  return out;
}

// Commands that stay harmless next to each other on one line (no download,
// upload, pipe, key file or delete), for the joined text.
std::vector<std::string_view> joinable_commands() {
  static const std::string_view kAvoid[] = {
      "curl",       "wget", "scp",  "rsync", "ssh",  "nc ",    ".env",    "|",  "base64", "sudo", "rm",   "del",
      "powershell", "Get-", "find", "kill",  "for ", "DELETE", "crontab", "$(", "push",   " -f",  "reset"};
  std::vector<std::string_view> out;
  for (auto c : allowed_commands()) {
    bool ok = true;
    for (auto a : kAvoid) ok = ok && c.find(a) == std::string_view::npos;
    if (ok) out.push_back(c);
  }
  return out;
}

std::string joined(std::size_t size, std::string_view sep) {
  static const auto all = allowed_commands();
  static const auto joinable = joinable_commands();
  const auto& commands = sep == "\n" ? all : joinable;
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i) {
    if (!s.empty()) s += sep;
    s += commands[i % commands.size()];
  }
  s.resize(size);
  return s;
}

// A long line of minified script: fixed pseudo-random tokens, no line break.
std::string minified(std::size_t size) {
  // clang-format off
  static const char* const kTokens[] = {
      "function", "(", ")", "{", "}", "return", "var ", "let ", "const ", "if(", "else", "for(", ";", ",", ".",
      "=", "==", "===", "!==", "&&", "||", "!", "?", ":", "+", "-", "*", "/", "[", "]", "this", "null", "true",
      "false", "length", "push", "call", "apply", "prototype", "undefined", "typeof ", "new ", "0", "1", "16",
      "\"use strict\"", "'data-id'", "window", "document", "Array", "Object", "Math.max", "_e", "_t0", "_n1", "_$r",
      "_i2", "_o", "_$s3", "_a4", "_u", "_c5", "_$l", "_f6", "_h", "_p7", "_$d", "_g8", "_m", "_v9", "_$y", "_b", "_x",
  };
  // clang-format on
  constexpr std::size_t kCount = sizeof kTokens / sizeof kTokens[0];
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::string s;
  while (s.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    s += kTokens[state % kCount];
  }
  s.resize(size);
  return s;
}

std::string text_for(int kind, std::size_t size) {
  switch (kind) {
    case 0: return joined(size, "\n");
    case 1: return minified(size);
    default: return joined(size, "; ");
  }
}

void BM_verdict_text(benchmark::State& state) {
  std::string text = text_for(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  if (tovix::danger::command_verdict(text).kind != DangerVerdict::Kind::allowed) {
    state.SkipWithError("the text matches a rule; the time would not be the whole test");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tovix::danger::command_verdict(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_plain_text(benchmark::State& state) {
  std::string text = text_for(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const PlainLoop& p = plain();
  PlainLoop::First f;
  for (auto _ : state) {
    std::string all = tovix::danger::normalize_command(text);
    f = p.first(all);
    benchmark::DoNotOptimize(f);
  }
  // The plain loop stops early when the engine gives up on a pattern.
  if (f.rc < 0 && f.rc != PCRE2_ERROR_NOMATCH)
    state.SetLabel("engine error " + std::to_string(f.rc) + " at pattern " + std::to_string(f.index + 1));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void text_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "bytes"});
  for (int kind : {0, 1, 2})
    for (int size : {10 * 1000, 64 * 1024, 256 * 1024, 1024 * 1024}) b->Args({kind, size});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_verdict_text)->Apply(text_args);
BENCHMARK(BM_plain_text)->Apply(text_args)->Iterations(1);

// ---- crafted commands

// Brace lists nested in lists, quoted items and $'...' among them: each pass
// of the expansion multiplies the words of the one before.
// clang-format off
const std::vector<std::string>& crafted() {
  static const std::vector<std::string> c = {
    "{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}",
    "{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y} "
    "{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y} "
    "{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}",
    "echo $'{a,b}' \"{c,d}\" {x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"}"
    "{x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"} {x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"}"
    "{x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"}{x{a,b},\"y\"} $'\\x41{q{a,b},r}{s,t}{u,v}{w{a,b},x}{y{a,b},z}'",
    "{{a,{b,c}},{d,{e,f}}}{{a,{b,c}},{d,{e,f}}}{{a,{b,c}},{d,{e,f}}} {{a,{b,c}},{d,{e,f}}}{{a,{b,c}},{d,{e,f}}}"
    "{{a,{b,c}},{d,{e,f}}} {{a,{b,c}},{d,{e,f}}}{{a,{b,c}},{d,{e,f}}}{{a,{b,c}},{d,{e,f}}} "
    "{{a,{b,c}},{d,{e,f}}}{{a,{b,c}},{d,{e,f}}}{{a,{b,c}},{d,{e,f}}}",
    "rm -rf '{'{a,b}'}'{$'x',y}{'z',\"w\"}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}{x{a,b},y}"
    "{x{a,b},y}{x{a,b},y} $'{r,s}{t,u}' \"{1,2}{3,4}{5,6}\"",
  };
  return c;
}
// clang-format on

void BM_verdict_crafted(benchmark::State& state) {
  const std::string& text = crafted()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(tovix::danger::command_verdict(text));
  state.SetLabel(std::to_string(text.size()) + " B");
}

void BM_plain_crafted(benchmark::State& state) {
  const std::string& text = crafted()[static_cast<std::size_t>(state.range(0))];
  const PlainLoop& p = plain();
  for (auto _ : state) {
    std::string all = tovix::danger::normalize_command(text);
    benchmark::DoNotOptimize(p.first(all));
  }
}

void crafted_args(benchmark::internal::Benchmark* b) {
  b->ArgName("shape");
  for (std::size_t i = 0; i < crafted().size(); ++i) b->Arg(static_cast<std::int64_t>(i));
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_verdict_crafted)->Apply(crafted_args);
BENCHMARK(BM_plain_crafted)->Apply(crafted_args);

}  // namespace

BENCHMARK_MAIN();
