#include "screen/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <utility>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "link/text.hpp"
#include "screen/guards.hpp"

namespace tovix::screen {

namespace {

using link::collapse_whitespace;
using link::truncate_chars;

constexpr std::size_t kLineBudget = 5840;

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

bool in(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::ranges::find(list, s) != list.end();
}

std::string lower(std::string_view s) { return ascii::lowered(s); }

std::string diff_key(const UiElement& e) {
  auto label = truncate_chars(collapse_whitespace(e.label), 30);
  auto value = truncate_chars(collapse_whitespace(e.value), 30);
  if (label.empty() && value.empty()) return {};
  std::string key(control_type_name(e.control_type));
  if (!label.empty()) key += "「" + label + "」";
  if (!value.empty() && value != label) key += " = \"" + value + "\"";
  return key;
}

// The keys of `a` that remain after taking away one equal key of `b` for each of b's.
std::vector<std::string> remaining_keys(std::span<const UiElement> a, std::span<const UiElement> b) {
  std::vector<std::string> keys;
  for (auto& e : a)
    if (auto k = diff_key(e); !k.empty()) keys.push_back(std::move(k));
  std::vector<bool> taken(keys.size(), false);
  for (auto& e : b) {
    auto k = diff_key(e);
    if (k.empty()) continue;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (!taken[i] && keys[i] == k) {
        taken[i] = true;
        break;
      }
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (!taken[i]) out.push_back(std::move(keys[i]));
  return out;
}

std::string section(std::string_view label, const std::vector<std::string>& keys) {
  std::vector<std::string_view> first(keys.begin(),
                                      keys.begin() + std::ptrdiff_t(std::min<std::size_t>(4, keys.size())));
  auto out = fmt::format("{}：{}", label, fmt::join(first, "、"));
  if (keys.size() >= 5) out += fmt::format(" 等 {} 个", keys.size());
  return out;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string_view control_type_name(std::string_view t) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kRoles{{
      {"Button", "按钮"},      {"Calendar", "日历"},       {"CheckBox", "勾选框"},
      {"ComboBox", "组合框"},  {"DataGrid", "表格"},       {"DataItem", "行"},
      {"Document", "文本区"},  {"Edit", "文本框"},         {"Group", "组"},
      {"Header", "表头"},      {"HeaderItem", "列"},       {"Hyperlink", "链接"},
      {"Image", "图片"},       {"List", "列表"},           {"ListItem", "列表项"},
      {"Menu", "菜单"},        {"MenuBar", "菜单栏"},      {"MenuItem", "菜单项"},
      {"Pane", "面板"},        {"ProgressBar", "进度条"},  {"RadioButton", "单选钮"},
      {"ScrollBar", "滚动条"}, {"SemanticZoom", "缩放区"}, {"Separator", "分隔条"},
      {"Slider", "滑块"},      {"Spinner", "步进器"},      {"SplitButton", "菜单按钮"},
      {"StatusBar", "状态栏"}, {"Tab", "标签页组"},        {"TabItem", "标签页"},
      {"Table", "表格"},       {"Text", "文字"},           {"Thumb", "把手"},
      {"TitleBar", "标题栏"},  {"ToolBar", "工具栏"},      {"ToolTip", "提示"},
      {"Tree", "大纲"},        {"TreeItem", "大纲行"},     {"Window", "窗口"},
      {"AppBar", "应用栏"},
  }};
  for (auto& [type, word] : kRoles)
    if (type == t) return word;
  return "元素";
}

std::string format_element_line(const UiElement& e) {
  auto out = fmt::format("[{}] {}", e.number, control_type_name(e.control_type));
  if (auto label = truncate_chars(collapse_whitespace(e.label), 120); !label.empty()) out += "「" + label + "」";
  return out;
}

std::string render_look_text(const LookHeader& h, std::span<const UiElement> elements, std::size_t max_lines) {
  std::uint32_t min_depth = UINT32_MAX;
  for (auto& e : elements) min_depth = std::min(min_depth, e.depth);
  std::vector<std::string> lines;
  std::size_t used = 0;
  for (auto& e : elements) {
    if (lines.size() >= max_lines) break;
    std::string line(2 * std::min<std::uint32_t>(e.depth - min_depth, 4), ' ');
    line += format_element_line(e);
    auto value = truncate_chars(collapse_whitespace(e.value), 120);
    if (!value.empty() && value != collapse_whitespace(e.label) && !e.is_password) line += " = \"" + value + "\"";
    if (!e.enabled) line += "（灰着）";
    if (!e.has_area) line += "（没位置）";
    std::size_t n = utf8::count(line);
    if (used + n >= kLineBudget) break;
    used += n + 1;
    lines.push_back(std::move(line));
  }
  std::size_t total = std::max(h.element_count, elements.size());
  std::size_t shown = lines.size();
  std::string head = h.exe.empty() ? h.app_name : fmt::format("{} · {}", h.app_name, h.exe);
  head += fmt::format(" · 窗口 #{}", h.handle);
  if (auto t = truncate_chars(collapse_whitespace(h.title), 80); !t.empty()) head += "「" + t + "」";
  if (h.id) head += fmt::format(" · 快照 {}", *h.id);
  head += fmt::format(" · {} 个元素（显示 {}）", total, shown);
  if (!h.on_current_desktop) head += "（不在当前桌面）";
  std::vector<std::string> out{std::move(head)};
  if (total != shown || !h.complete) out.push_back(fmt::format("只列了前 {} 个，用 query 缩小范围", shown));
  for (auto& l : lines) out.push_back(std::move(l));
  if (total != shown) out.push_back(fmt::format("…还有 {} 个，用 query 过滤或把 max 调大", total - shown));
  if (elements.empty()) out.emplace_back("（没有元素）");
  return fmt::format("{}", fmt::join(out, "\n"));
}

LookSnapshot* SnapshotMemory::find(std::string_view run) {
  for (auto& [key, snap] : entries_)
    if (key == run) return &snap;
  return nullptr;
}

void SnapshotMemory::remember(std::string run, LookSnapshot snapshot) {
  std::erase_if(entries_, [&](const auto& e) { return e.first == run; });
  entries_.emplace_back(std::move(run), std::move(snapshot));
  while (entries_.size() > 8) entries_.erase(entries_.begin());
}

void SnapshotMemory::forget(std::string_view run) {
  std::erase_if(entries_, [&](const auto& e) { return e.first == run; });
}

std::string snapshot_tree_text(const LookSnapshot& s, std::string_view query, std::size_t max_lines) {
  std::string q = lower(utf8::trim(query));
  LookHeader h{.app_name = s.app_name, .exe = s.exe, .handle = s.handle, .title = s.title, .id = s.id};
  if (q.empty()) {
    h.element_count = std::max(s.element_count, s.elements.size());
    h.complete = s.complete;
    return render_look_text(h, s.elements, max_lines);
  }
  std::vector<bool> marked(s.elements.size(), false);
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    auto& e = s.elements[i];
    if (lower(e.label).find(q) == std::string::npos && lower(e.value).find(q) == std::string::npos) continue;
    marked[i] = true;
    std::uint32_t depth = e.depth;
    for (std::size_t j = i; j-- > 0 && depth > 0;) {
      if (s.elements[j].depth < depth) {
        marked[j] = true;
        depth = s.elements[j].depth;
      }
    }
  }
  std::vector<UiElement> lines;
  for (std::size_t i = 0; i < s.elements.size(); ++i)
    if (marked[i]) lines.push_back(s.elements[i]);
  h.element_count = lines.size();
  h.complete = true;
  return render_look_text(h, lines, max_lines);
}

Result<LookSnapshot> take_snapshot(SnapshotContext& ctx, const AppWindow& window) {
  auto fail = [](std::string text) { return std::unexpected(Error{.code = "screen", .message = std::move(text)}); };
  if (auto refusal = password_manager_check(window.exe, window.name, window.title)) return fail("[不许做] " + *refusal);
  platform::DesktopWindow dw{.handle = window.handle, .pid = window.pid, .title = window.title, .frame = window.frame};
  auto root = ctx.backend.window_element(dw);
  if (!root) return fail(fmt::format("读不到这个窗口（{}）", root.error().message));
  ctx.backend.begin_walk(*root);

  LookSnapshot snap;
  snap.app_name = window.name;
  snap.exe = window.exe;
  snap.handle = window.handle;
  snap.pid = window.pid;
  auto start = ctx.now();
  std::size_t visited = 0;
  struct Item {
    platform::ElementRef ref;
    std::uint32_t depth;
    bool root;
  };
  std::vector<Item> stack{{*root, 0, true}};
  while (!stack.empty()) {
    if (visited >= ctx.limits.visited || snap.elements.size() >= ctx.limits.listed ||
        ctx.now() - start > ctx.limits.time) {
      snap.complete = false;
      break;
    }
    ++visited;
    auto item = std::move(stack.back());
    stack.pop_back();
    auto facts = ctx.backend.read_element(item.ref);
    const std::string& type = facts.control_type;
    if (!item.root && facts.offscreen.value_or(false)) continue;
    if (in(type, {"ScrollBar", "ToolTip", "Thumb", "TitleBar"})) continue;
    bool named = !utf8::trim(facts.name).empty();
    bool listed =
        item.root ||
        in(type, {"Button", "CheckBox", "ComboBox", "Edit", "Hyperlink", "ListItem", "MenuItem", "RadioButton",
                  "Slider", "Spinner", "TabItem", "TreeItem", "DataItem", "Document", "SplitButton", "HeaderItem"}) ||
        (named &&
         in(type, {"List", "Menu", "MenuBar", "StatusBar", "Tab", "ToolBar", "Tree", "Group", "DataGrid", "Window",
                   "Pane", "Header", "Table", "AppBar", "Calendar", "Image", "ProgressBar", "Text"}));
    std::uint32_t child_depth = item.depth;
    if (listed) {
      UiElement e;
      e.control_type = type.empty() ? "Custom" : type;
      e.label = facts.name;
      e.is_password = facts.password;
      e.enabled = facts.enabled.value_or(true);
      e.depth = item.depth;
      // A box labelled as a password or code box keeps its value hidden as a password box does.
      if (type == "CheckBox" || type == "RadioButton") {
        if (facts.toggle) e.value = *facts.toggle == 1 ? "勾着" : (*facts.toggle == 2 ? "半勾" : "没勾");
      } else if (!facts.password && !is_secret_field_label(facts.name) && facts.value) {
        e.value = *facts.value;
      }
      auto edges = facts.edges.value_or(platform::ScreenEdges{});
      e.left = edges.left;
      e.top = edges.top;
      e.width = std::int32_t(std::int64_t(edges.right) - edges.left + 1);
      e.height = std::int32_t(std::int64_t(edges.bottom) - edges.top + 1);
      e.has_area = e.width > 0 && e.height > 0;
      e.element = item.ref;
      snap.elements.push_back(std::move(e));
      child_depth = item.depth + 1;
    }
    auto kids = ctx.backend.children(item.ref);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({std::move(*it), child_depth, false});
  }
  for (std::size_t i = 0; i < snap.elements.size(); ++i) snap.elements[i].number = std::uint32_t(i + 1);
  snap.element_count = snap.elements.size();

  snap.title = ctx.backend.window_title(window.handle);
  std::vector<std::string> values;
  for (auto& e : snap.elements)
    if (e.control_type == "Edit" || e.control_type == "ComboBox") values.push_back(e.value);
  if (check_target_window(snap.exe, snap.title, values, ctx.own_hosts))
    return fail(
        "这是 Tovix 自己的网页（审批卡、「批准」都在上面），屏幕工具不碰。要用户批什么，用 request_approval "
        "问用户，别去点");
  LookHeader h{.app_name = snap.app_name,
               .exe = snap.exe,
               .handle = snap.handle,
               .title = snap.title,
               .element_count = snap.element_count,
               .complete = snap.complete,
               .on_current_desktop = !window.cloaked};
  auto text = render_look_text(h, snap.elements, 100);
  text.push_back(char(0xFF));
  snap.tree_hash = siphash13(text);
  std::uint16_t id = ctx.draw_id ? ctx.draw_id() : [] {
    thread_local std::mt19937 gen{std::random_device{}()};
    return std::uint16_t(gen());
  }();
  snap.id = fmt::format("{:04x}", id);
  return snap;
}

std::string diff_text(std::span<const UiElement> before, std::span<const UiElement> after) {
  auto appeared = remaining_keys(after, before);
  auto gone = remaining_keys(before, after);
  std::vector<std::string> sections;
  if (!appeared.empty()) sections.push_back(section("新出现", appeared));
  if (!gone.empty()) sections.push_back(section("不见了", gone));
  if (sections.empty()) return {};
  return fmt::format("{}\n\n", fmt::join(sections, "\n"));
}

Result<LookSnapshot*> snapshot_for_action(SnapshotMemory& memory, platform::ScreenBackend& backend,
                                          std::string_view run, const boost::json::object& args) {
  auto fail = [](std::string text) { return std::unexpected(Error{.code = "screen", .message = std::move(text)}); };
  auto app = arg_text(args, "app");
  auto* snap = memory.find(run);
  if (!snap) return fail(fmt::format("先 screen_look 看「{}」，拿到编号再动", app));
  if (!app.empty()) {
    auto q = lower(app);
    while (q.ends_with(".exe")) q.resize(q.size() - 4);
    bool match = q == std::to_string(snap->pid) || lower(snap->app_name).find(q) != std::string::npos ||
                 lower(snap->exe).find(q) != std::string::npos || lower(snap->title).find(q) != std::string::npos;
    if (!match)
      return fail(fmt::format("最后一次 screen_look 看的是「{}」，不是「{}」：先 screen_look 它", snap->app_name, app));
  }
  if (!backend.window_exists(snap->handle)) return fail("那个窗口已经关了，再 screen_apps / screen_look 一次");
  if (auto w = arg_int(args, "window"); w && *w != 0 && *w != std::int64_t(snap->handle))
    return fail(
        fmt::format("最后一次 screen_look 看的是窗口 #{}，不是 #{}：先 screen_look 那个窗口", snap->handle, *w));
  return snap;
}

Result<const UiElement*> element_by_number(const LookSnapshot& snapshot, const boost::json::object& args) {
  auto n = arg_int(args, "element");
  if (!n) return nullptr;
  if (std::uint64_t(*n) - 1 >= snapshot.elements.size())
    return std::unexpected(Error{.code = "screen", .message = fmt::format("快照里没有 [{}]，再 screen_look 一次", *n)});
  return &snapshot.elements[std::size_t(std::uint64_t(*n) - 1)];
}

}  // namespace tovix::screen
