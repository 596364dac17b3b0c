// The ten screen tools as offered to the cloud. The descriptions are the
// assistant's instructions; they speak of this Linux computer and its apps.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "screen/screen.hpp"

namespace tovix::screen {

namespace bj = boost::json;

namespace {

bj::object prop(std::string_view type, std::string_view description) {
  bj::object p;
  p["type"] = type;
  p["description"] = description;
  return p;
}

bj::object array_prop(std::string_view item_type, std::string_view description) {
  bj::object p;
  p["type"] = "array";
  bj::object items;
  items["type"] = item_type;
  p["items"] = std::move(items);
  p["description"] = description;
  return p;
}

struct Flags {
  bool readonly = false;
  int timeout = 0;
  bool approval = false;
};

bj::object tool(std::string_view name, Flags flags, std::string_view description, bj::object parameters) {
  bj::object t;
  t["name"] = name;
  if (flags.readonly) t["readonly"] = true;
  if (flags.timeout) t["timeout"] = flags.timeout;
  if (flags.approval) t["approval"] = false;
  t["description"] = description;
  t["parameters"] = std::move(parameters);
  return t;
}

}  // namespace

bj::object object_schema(bj::object properties, std::initializer_list<std::string_view> required) {
  bj::object o;
  o["type"] = "object";
  o["properties"] = std::move(properties);
  bj::array names;
  for (auto n : required) names.emplace_back(n);
  o["required"] = std::move(names);
  return o;
}

bj::array screen_tool_schemas() {
  const bj::object app = prop("string", "App 的名字或 pid（screen_apps 里的）");
  constexpr Flags kActing{.timeout = 60, .approval = true};
  bj::array tools;

  tools.push_back(
      tool("screen_apps", {.readonly = true},
           "看这台电脑上开着哪些 App、各有哪些窗口（名字、pid、窗口号、标题、收着没有）。要操作屏幕先用它找到目标 App "
           "和窗口。网页上的事优先用云端浏览器，只有本机 App（微信、Thunderbird、文件管理器、文本编辑器、LibreOffice…）"
           "才走屏幕。不用问用户。",
           object_schema({}, {})));

  bj::object windows;
  windows["app"] = prop("string", "只列这个 App 的窗口（名字或 pid），不填列全部");
  tools.push_back(tool("screen_windows", {.readonly = true},
                       "列窗口：每个窗口的编号、标题、大小和位置，哪个是主窗口、哪个收着（最小化）、哪个不在当前桌面"
                       "。app 填了只列它的（名字或 pid），不填列全部。screen_apps 已经够找窗口，要位置、要分清主窗口和"
                       "收着的才用它。不用问用户。",
                       object_schema(std::move(windows), {})));

  bj::object look;
  look["app"] = app;
  look["window"] = prop("integer", "窗口号（screen_apps 里的 #），不填（或 0）就是最前面的那个");
  look["query"] = prop("string", "只列标签或值里含这个词的元素（及其上级）");
  look["max"] = prop("integer", "最多列多少行，缺省 40，最多 100");
  tools.push_back(tool(
      "screen_look", {.readonly = true, .timeout = 90},
      "看一个 App 的窗口里有什么：返回带编号的元素树，每行是 [编号] 角色「标签」= \"值\"，缩进表示层级。编号只对这一份"
      "快照有效，每次点、填字、按键之前都先看一次；界面变了（弹窗、翻页）也要再看。app 是 App 名字或 pid（screen_apps "
      "里的），window 不填就看它最前面的窗口；元素太多就用 query 过滤（大小写不分的子串），max 调列多少行（缺省 40，"
      "最多 100）。读不到元素的窗口会说明，只能按坐标点。和你上次看到的一样就只回「界面和上次一样」，编号照旧能用。不用"
      "问用户。",
      object_schema(std::move(look), {"app"})));

  bj::object click;
  click["app"] = app;
  click["element"] = prop("integer", "screen_look 里的编号");
  click["x"] = prop("number", "只在结果里明确给过坐标时才用；平时用 element");
  click["y"] = prop("number", "只在结果里明确给过坐标时才用；平时用 element");
  click["button"] = prop("string", "left（缺省）或 right");
  click["double"] = prop("boolean", "true 是双击");
  click["steps"] = array_prop(
      "object",
      "一串动作，按顺序做（最多 8 步）：每步 {\"do\": click / type / key / scroll / "
      "set_value，其余参数跟那件工具一样}，"
      "比如 [{\"do\":\"click\",\"element\":3},{\"do\":\"type\",\"element\":5,\"text\":\"你好\"}]。编号都来自同一份 "
      "screen_look；中途要看界面才能定下一步的拆成两串。给了 steps 就不看 element / x / y");
  tools.push_back(tool(
      "screen_click", kActing,
      "在一个 App 的窗口里点一下：element 是 screen_look 给的编号（后台点，不动用户的鼠标），平时都用它。x、y 只在某个"
      "结果里明确给过坐标时才用（窗口里的像素，左上角是 0,0），别自己估。button 可选 right（右键菜单，要切到前台点）；"
      "double 为 true 是双击（文件管理器里开文件、列表里开一行这种）。点之前必须先 screen_look 拿到编号；点完结果里会带"
      "一份新的元素树（编号换成新的），直接用它，不用再看。动作的结果分三档：【做到了】；【没看到变化】是投过去了但确认"
      "不了，先 screen_look "
      "再决定，别直接重做；【没做成】才换法子。说「按像素再试了一次」就是元素没点上、我切到前台按它"
      "的位置补点过了。下拉框、滑块别点，用 screen_set_value。不点系统权限弹窗（要管理员密码的认证框）、不点付款按钮，"
      "这类交还用户。几下连着做（点开输入框、填字、按回车）用 steps "
      "一次交过来：每步照样过检查，哪步不成就停在那儿，做完"
      "只看一次。",
      object_schema(std::move(click), {"app"})));

  bj::object type;
  type["app"] = app;
  type["element"] = prop("integer", "screen_look 里的编号（通常是文本框）");
  type["text"] = prop("string", "要填的字");
  type["replace"] = prop("boolean", "true 先全选再填（覆盖原来的）");
  tools.push_back(tool(
      "screen_type", kActing,
      "往一个 App 的某个元素里填字（element 是 screen_look 给的编号，通常是文本框；不填就往当前焦点填）；replace 为 "
      "true 先全选再填。只填字，不按键：回车、Tab 用 screen_key。永远不填密码、验证码，也不填像命令行命令的内容——这类会"
      "直接拒，要登录、验证码就交还用户。能直接设值的框在后台填；不能的要切到前台一个字一个字打。填完如果说【没看到变化"
      "】"
      "，先 screen_look 看一眼再决定。",
      object_schema(std::move(type), {"app", "text"})));

  bj::object key;
  key["app"] = app;
  key["key"] = prop("string", "键名，或 ctrl+s 这种组合");
  key["modifiers"] = array_prop("string", "修饰键：ctrl、shift、alt、win");
  key["element"] = prop("integer", "先聚焦这个元素（screen_look 里的编号）");
  tools.push_back(tool(
      "screen_key", kActing,
      "在一个 App 里按一个键或组合键（会先把它切到前台）：key 是 enter、tab、escape、space、backspace、delete、"
      "up/down/left/right、home/end、pageup/pagedown、字母数字、f1–f24，也可以写成 ctrl+s；modifiers 是 ctrl、"
      "shift、alt、win 的数组（[\"ctrl\"] + \"s\" 是 Ctrl+S；写 cmd 也当 Ctrl）。element 可选，先聚焦那个元素再按。"
      "关 App（Alt+F4）、锁屏、注销、切到文字终端（Ctrl+Alt+F1–F12）、结束图形会话（Ctrl+Alt+Backspace）、"
      "Shift+Delete 永久删除这类组合键直接拒。",
      object_schema(std::move(key), {"app", "key"})));

  bj::object scroll;
  scroll["app"] = app;
  scroll["direction"] = prop("string", "up / down / left / right");
  scroll["amount"] = prop("integer", "滚几格，缺省 3");
  scroll["element"] = prop("integer", "滚哪个元素所在的区域（screen_look 里的编号）");
  tools.push_back(tool("screen_scroll", kActing,
                       "在一个 App 的窗口里滚动：direction 是 up/down/left/right，amount 是滚几格（缺省 3，最多 50），"
                       "element 可选（screen_look 的编号，滚那个元素所在的区域；不填就滚整个窗口）。滚完结果里带着新的"
                       "元素树。",
                       object_schema(std::move(scroll), {"app", "direction"})));

  bj::object set;
  set["app"] = app;
  set["element"] = prop("integer", "screen_look 里的编号");
  set["value"] = prop("string", "要设成的值：选项上的字，或者数");
  set["window"] = prop("integer", "窗口号，不填就是最后一次 screen_look 的那个");
  tools.push_back(tool(
      "screen_set_value", kActing,
      "直接给一个元素设值：下拉框 / 组合框给选项上的字（比如「蓝色」），滑块、步进器给数，文本框给字，勾选框给 true / "
      "false。不展开菜单、不抢焦点，一步到位。element 是 screen_look 给的编号，设之前必须先 screen_look。不设密码、验证"
      "码，也不设像命令行命令的内容。设完如果说【没看到变化】，先 screen_look 看一眼再决定。",
      object_schema(std::move(set), {"app", "element", "value"})));

  tools.push_back(
      tool("screen_doctor", {.readonly = true, .timeout = 60},
           "屏幕自检：AT-SPI2（系统辅助功能）能不能用、显示器几个、锁没锁屏、前台是谁、最后一次 screen_look "
           "的窗口。屏幕工具老是拿不到窗口、点不上的时候用它看一眼，把「结论」那行原样告诉用户。不用问用户。",
           object_schema({}, {})));

  bj::object shot;
  shot["app"] = prop("string", "只截这个 App 的窗口（名字或 pid）；不填截整个屏幕");
  shot["window"] = prop("integer", "窗口号（screen_apps 里的 #），不填是它最前面的窗口");
  tools.push_back(tool(
      "screen_shot", {.readonly = true, .timeout = 30},
      "截一张这台电脑的屏幕给用户看（也给你自己看）。用户说「截个图」「看看我屏幕」「我电脑上现在是什么」就用它，一步就"
      "好：app 不填截整个主屏幕；填了（名字或 pid）截那个 App "
      "的窗口（开着合成窗口管理器时被挡着也截得到，没开时挡在上面的密码管理器和 Tovix 窗口会涂黑），window "
      "是窗口号（screen_apps "
      "里的 #），不填是它最前面的窗口。图会存进这条对话的工作区，结果里有路径；要给用户看，在回话里单独写一行 "
      "![截图](那个路径)。**永远不要**用 run_command 截图——那样图落在这台电脑上，传不到云端，用户也看不到。不用问"
      "用户。",
      object_schema(std::move(shot), {})));
  return tools;
}

}  // namespace tovix::screen
