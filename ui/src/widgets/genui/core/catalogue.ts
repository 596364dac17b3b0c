// The vocabulary of block programs: every block with its props in positional
// order, the alias tables that correction reads, the chart palette and the
// preset templates. One constant record, built once when the module loads.
//
// Props are written in a short notation, one prop per "; "-separated item:
//   name type [!] [^] [|a/b/c] [=json] [~event]
// "!" required, "^" binds a state variable, "|" the allowed texts, "=" the
// default as JSON, "~" (last) what an action's $event holds.

export type PropType =
  "number" | "string" | "bool" | "array" | "object" | "node" | "nodes" | "action" | "color" | "date" | "fn";

export const PROP_TYPES: readonly PropType[] = [
  "number",
  "string",
  "bool",
  "array",
  "object",
  "node",
  "nodes",
  "action",
  "color",
  "date",
  "fn",
];

export type Group = "layout" | "text" | "number" | "input" | "chart" | "data" | "media" | "action" | "teach" | "preset";

export interface PropRecord {
  type: PropType;
  default?: unknown;
  required?: boolean;
  enum?: readonly string[];
  bind?: boolean;
  event?: string;
}

export type Template = string | { by: string; cases: Readonly<Record<string, string>> };

export interface BlockRecord {
  name: string;
  group: Group;
  summary: string;
  props: Readonly<Record<string, PropRecord>>;
  layout: { narrow: string; wide: string };
  template?: Template;
}

export interface Catalogue {
  version: 1;
  palette: readonly string[];
  aliases: {
    components: Readonly<Record<string, readonly string[]>>;
    props: Readonly<Record<string, readonly string[]>>;
    values: Readonly<Record<string, readonly string[]>>;
  };
  blocks: readonly BlockRecord[];
}

const PALETTE = ["#D97757", "#5B7FA6", "#6E9C7B", "#C9A24B", "#8E7AA8", "#B5656B", "#4F9AA0", "#8C8579"];

const PICK = "{index, x, y, series}：series 是系列名，只有一条时是 null";
const NAMED = "{index, x, y, series}：x 是名字，y 是值";
const ITEM = "items 里被点的那一项（原样）";
const CUR = "currency string |CNY/USD/EUR/GBP/JPY/HKD";

// [name, summary, props]
type Row = [string, string, string];

const GROUPS: [Group, Row[]][] = [
  [
    "layout",
    [
      ["Stack", "子项上下排", "children nodes !; gap number =8; align string |start/center/end"],
      [
        "Row",
        "子项横排，窄屏自动叠起",
        "children nodes !; gap number =8; keep bool =false; align string |start/center/end",
      ],
      ["Grid", "等宽网格", "children nodes !; cols number =3; gap number =8"],
      ["Card", "带边框的卡片", 'children nodes !; title string; tone string |plain/accent/warn/danger ="plain"'],
      ["Section", "带标题的分区，可折叠", 'title string =""; children nodes !; collapsed bool =false'],
      ["Tabs", "标签页，tabs 写 [[标题, 节点], …]", "tabs array !; bind number ^"],
      ["Accordion", "折叠面板，items 写 [[标题, 节点], …]", "items array !; multi bool =false"],
      ["Divider", "分隔线，可带字", "label string"],
      ["Spacer", "空白间隔", "size number =16"],
      ["Columns", "电脑并排、手机叠起的两三栏", "children nodes !; ratios array"],
    ],
  ],
  [
    "text",
    [
      ["Heading", "标题", "text string !; level number =2"],
      ["Text", "一段文字", 'text string !; tone string |normal/muted/accent/good/bad ="normal"; bold bool =false'],
      ["Markdown", "Markdown 正文（走安全渲染）", "text string !"],
      ["Math", "LaTeX 公式", "tex string !; block bool =true"],
      ["Code", "代码块", "code string !; lang string"],
      ["Callout", "提示框", 'text string !; kind string |info/warn/danger/good ="info"; title string'],
      ["Badge", "小标签", 'text string !; tone string |neutral/accent/good/bad/warn ="neutral"'],
      ["Quote", "引用", "text string !; by string"],
      ["KeyValue", "键值对列表，items 写 [[键, 值], …]", "items array !; title string"],
    ],
  ],
  [
    "number",
    [
      [
        "Stat",
        "大数字加变化",
        'label string =""; value string; delta string; tone string |good/bad/neutral ="neutral"; unit string',
      ],
      ["StatRow", "一排 Stat，items 写 [[标签, 值, 变化], …]", "items array !"],
      ["Progress", "进度条", "value number !; max number =100; label string"],
      [
        "Gauge",
        "仪表盘，zones 写 [[上限, 颜色], …]",
        "value number !; min number =0; max number =100; label string; unit string; zones array",
      ],
      ["Rating", "星级，bind 可让用户打分", "value number; bind number ^; max number =5; readonly bool =false"],
      ["Countdown", "倒计时到某个时间点", "to date !; label string"],
      [
        "Timer",
        "计时器。onDone 是到点自己触发的，只做 @Set / @Query",
        "seconds number =60; label string; autostart bool =false; onDone action",
      ],
    ],
  ],
  [
    "input",
    [
      [
        "Slider",
        "滑块。onChange 拖动时一直触发，只做 @Set / @Query",
        'label string =""; bind number ! ^; min number =0; max number =100; step number =1; unit string; onChange action',
      ],
      [
        "RangeSlider",
        "双端滑块，bind 是 [低, 高]",
        'label string =""; bind array ! ^; min number =0; max number =100; step number =1',
      ],
      ["Stepper", "加减按钮", 'label string =""; bind number ! ^; min number; max number; step number =1'],
      [
        "NumberInput",
        "数字输入框",
        'label string =""; bind number ! ^; min number; max number; step number; unit string',
      ],
      ["TextInput", "单行输入", 'label string =""; bind string ! ^; placeholder string'],
      ["TextArea", "多行输入", 'label string =""; bind string ! ^; placeholder string; rows number =4'],
      ["Toggle", "开关", 'label string =""; bind bool ! ^'],
      ["Checkbox", "单个勾选", 'label string =""; bind bool ! ^'],
      ["CheckboxList", "多选勾选，bind 是选中值的数组", 'label string =""; bind array ! ^; options array !'],
      ["Radio", "单选", 'label string =""; bind string ! ^; options array !'],
      ["Segmented", "分段单选", 'label string =""; bind string ! ^; options array !'],
      ["Select", "下拉单选", 'label string =""; bind string ! ^; options array !; placeholder string'],
      ["MultiSelect", "下拉多选", 'label string =""; bind array ! ^; options array !'],
      ["DatePicker", "选日期，值是 YYYY-MM-DD", 'label string =""; bind date ! ^; min date; max date'],
      ["TimePicker", "选时间，值是 HH:MM", 'label string =""; bind string ! ^'],
      ["ColorPicker", "选颜色，值是 #RRGGBB", 'label string =""; bind string ! ^'],
      [
        "Form",
        "表单，提交时执行 onSubmit",
        'children nodes !; onSubmit action !; submitLabel string ="提交"; title string',
      ],
    ],
  ],
  [
    "chart",
    [
      [
        "Bar",
        "柱状图",
        `x array !; y array !; color color; horizontal bool =false; title string; xLabel string; yLabel string; onPick action ~${PICK}`,
      ],
      [
        "StackedBar",
        "堆叠柱状图，series 写 [[名字, 数组], …]",
        `x array !; series array !; title string; xLabel string; yLabel string; onPick action ~${PICK}`,
      ],
      [
        "Line",
        "折线图，一条用 y，多条用 series",
        `x array !; y array; series array; smooth bool =false; title string; xLabel string; yLabel string; onPick action ~${PICK}`,
      ],
      [
        "Area",
        "面积图，写法同 Line",
        `x array !; y array; series array; stacked bool =false; title string; xLabel string; yLabel string; onPick action ~${PICK}`,
      ],
      [
        "Scatter",
        "散点图",
        "x array !; y array !; labels array; title string; xLabel string; yLabel string; onPick action ~{index, x, y, series, label}",
      ],
      [
        "Bubble",
        "气泡图",
        "x array !; y array !; size array !; labels array; title string; xLabel string; yLabel string; onPick action ~{index, x, y, series, size, label}",
      ],
      ["Pie", "饼图", `labels array !; values array !; title string; onPick action ~${NAMED}`],
      ["Donut", "环形图", `labels array !; values array !; center string; title string; onPick action ~${NAMED}`],
      [
        "Histogram",
        "直方图，传原始数据",
        "values array !; bins number =10; title string; xLabel string; yLabel string; onPick action ~{index, x, y, series, to}：x 是这一格的起点、to 终点，y 是个数",
      ],
      [
        "Distribution",
        "概率分布：离散画柱、连续画曲线，from/to 画阴影区间",
        `kind string ! |discrete/continuous; x array !; y array !; from number; to number; mean number; title string; xLabel string; yLabel string; onPick action ~${PICK}`,
      ],
      [
        "FunctionPlot",
        "函数曲线，series 写 [[名字, y 数组], …]",
        `x array !; series array !; title string; xLabel string; yLabel string; onPick action ~${PICK}`,
      ],
      [
        "BoxPlot",
        "箱线图，groups 写 [[名字, 数据数组], …]",
        "groups array !; title string; xLabel string; yLabel string; onPick action ~{index, x, y, series}：x 是组名，y 是中位数",
      ],
      [
        "Heatmap",
        "热力图，values 是二维数组",
        "rows array !; cols array !; values array !; title string; onPick action ~{x, y, series, value}：x 是列名，y 是行名",
      ],
      [
        "Candlestick",
        "K 线，ohlc 写 [[开, 高, 低, 收], …]",
        "x array !; ohlc array !; title string; onPick action ~{index, x, y, series, open, high, low, close}：y 是收盘",
      ],
      ["Sparkline", "小趋势线", "values array !; color color"],
      [
        "Radar",
        "雷达图，series 写 [[名字, 数组], …]",
        "axes array !; series array !; max number; title string; onPick action ~{index, x, y, series}：x 是轴名",
      ],
      ["Funnel", "漏斗图", `labels array !; values array !; title string; onPick action ~${NAMED}`],
      [
        "Sankey",
        "桑基图，links 写 [[从, 到, 量], …]",
        "links array !; title string; onPick action ~{x, y, series, value}：x 是从、y 是到",
      ],
      ["Treemap", "矩形树图，items 写 [[名字, 值], …]", `items array !; title string; onPick action ~${NAMED}`],
    ],
  ],
  [
    "data",
    [
      [
        "Table",
        "表格，rows 是二维数组",
        "columns array !; rows array !; sortable bool =true; filter bool =false; pageSize number =10; onRowTap action ~被点的那一行，键是列名：{列名: 值, …}",
      ],
      ["List", "列表，items 写文字或 [标题, 说明]", `items array !; ordered bool =false; onPick action ~${ITEM}`],
      ["Timeline", "时间线，items 写 [[时间, 标题, 说明], …]", `items array !; onPick action ~${ITEM}`],
      ["Steps", "步骤条，current 从 0 起", `items array !; current number =0; onPick action ~${ITEM}`],
      [
        "Compare",
        "两三个方案并排比，rows 写 [[维度, 值1, 值2, …], …]",
        "options array !; rows array !; highlight number; onPick action ~{index, option}：点的是哪个方案",
      ],
      [
        "Kanban",
        "看板，columns 写 [[列名, [卡片文字, …]], …]",
        "columns array !; onPick action ~被点的卡片 {column, card, index}：列名、卡片文字、在列里的下标",
      ],
      [
        "Tree",
        "树，items 写 {label, children}",
        "items array !; onPick action ~被点的那个节点 {label, children}（原样）",
      ],
      [
        "Calendar",
        "月历或周历，events 写 [[日期, 标题], …]",
        'view string |month/week ="month"; date date; events array; onPick action ~被点的日期 "YYYY-MM-DD"',
      ],
      ["Agenda", "一天的日程，items 写 [[时间, 标题, 地点], …]", `items array !; title string; onPick action ~${ITEM}`],
      ["Query", "读后端白名单里的只读数据，结果是 {status, data, error}", "name string !; params object"],
    ],
  ],
  [
    "media",
    [
      ["Image", "工作区里的图片", 'src string !; alt string =""; caption string'],
      ["FileCard", "工作区文件卡", "path string !"],
      [
        "Map",
        "地图标点和路线，points 写 {lat, lng, label}",
        "points array !; route bool =false; zoom number; onPick action ~被点的标点 {lat, lng, label}（原样）",
      ],
      ["Video", "工作区里的视频", "src string !; poster string"],
    ],
  ],
  [
    "action",
    [
      [
        "Button",
        "按钮",
        'label string !; onTap action !; style string |primary/plain/danger ="plain"; disabled bool =false',
      ],
      ["ButtonGroup", "一排按钮", "buttons nodes !"],
      ["Link", "链接，target 是网址或工作区路径", "label string !; target string !"],
      [
        "Chips",
        "选项：点一下选中（值写进 bind）。onPick 只有 @Set / @Query 时点了就生效；有 @Ask / @Do / @Open 时底下出「确定」，点了才交回选中的那个",
        "options array !; onPick action ~选中的那个选项; bind string ^; label string",
      ],
    ],
  ],
  [
    "teach",
    [
      ["Walkthrough", "分步讲解，steps 写 [[标题, 节点], …]，带上一步 / 下一步", "steps array !; bind number ^"],
      [
        "Quiz",
        "选择题，当场判对错，answer 是正确项下标（从 0 起）",
        "question string !; options array !; answer number !; explain string; onDone action ~{choice, correct}：选的下标、对没对",
      ],
      ["FlashCard", "翻面卡片", "front string !; back string !"],
      [
        "Simulation",
        "让绑定的数从 from 播放到 to，子节点随之变化",
        "child node !; bind number ! ^; to number !; from number =0; step number =1; fps number =10; label string",
      ],
    ],
  ],
  [
    "preset",
    [
      [
        "DistributionExplorer",
        "概率分布讲解：图 + 只有该分布参数的滑块 + 均值方差 + 问问 Tovix。只填 dist 和它的参数：binomial n p；poisson lambda；normal mu sigma；uniform a b；exponential lambda（率）；geometric p；t、chisq df",
        "dist string |binomial/poisson/normal/uniform/exponential/geometric/t/chisq; n number; p number; lambda number; mu number; sigma number; a number; b number; df number",
      ],
      [
        "FunctionExplorer",
        "函数曲线 + 参数 a b c 的滑块。f 写箭头函数，里面用 $a $b $c，如 f: x => $a * x ** 2 + $b * x + $c；title 写公式",
        "f fn; a number; b number; c number; from number; to number; title string",
      ],
      [
        "SamplingDemo",
        "抽样与中心极限定理：从偏的总体里每次抽 n 个求平均、抽 count 次，看样本均值的直方图越来越像正态；可换总体、再抽一次",
        "n number; count number",
      ],
      [
        "StepThrough",
        "分步讲解：一次一步，带步骤条、上一步 / 下一步，每步可以问。steps 写 [[标题, 讲解文字（可用 Markdown）], …]",
        "steps array; title string",
      ],
      [
        "FlashCards",
        "一组翻面记忆卡，一次一张，上一张 / 下一张，可以让 Tovix 考你。cards 写 [[正面, 背面], …]",
        "cards array; title string",
      ],
      [
        "CompoundInterest",
        "复利计算：按月复利，可拖利率、年限、每月追加，看余额曲线、到期金额和利息。rate 写小数（0.05 = 5%）",
        `principal number; rate number; years number; monthly number; ${CUR}`,
      ],
      [
        "LoanCalculator",
        "贷款 / 房贷计算：月供、总利息，等额本息和等额本金可切换并对比曲线。rate 写年利率小数（0.039 = 3.9%）",
        `amount number; rate number; years number; method string |等额本息/等额本金; ${CUR}`,
      ],
      [
        "SavingsGoal",
        "存钱目标：还要几个月、哪天达成、进度条和存款曲线，可调每月存多少和收益率。rate 写年化小数",
        `goal number; saved number; monthly number; rate number; ${CUR}; title string`,
      ],
      [
        "Budget",
        "收支预算：支出构成环形图 + 分类表（金额、占比）+ 收入 / 支出 / 结余。items 写 [[类别, 金额], …]",
        `items array; income number; title string; ${CUR}`,
      ],
      [
        "UnitConverter",
        "单位换算：输入数值、选单位，当场换算并列出换成其他单位的值。kind 选类别；from / to 写单位中文名（如 米、英尺、斤、华氏度），不写就用前两个",
        "kind string |长度/重量/温度/面积/体积/速度; value number; from string; to string",
      ],
      [
        "TipSplit",
        "AA 分账：总额、人数、小费比例，每人付多少，可以凑整。tip 写小数（0.1 = 10%）",
        `bill number; people number; tip number; roundUp bool; ${CUR}`,
      ],
      [
        "BMI",
        "BMI：按中国标准（18.5 / 24 / 28）给出偏瘦、正常、超重、肥胖和这个身高的正常体重范围。height 厘米，weight 公斤",
        "height number; weight number",
      ],
      [
        "Summary",
        "长回答开头的结论卡：一句加粗的结论，下面可跟两三条要点。text 写结论，points 写文字数组（可不写）",
        "text string; points array; title string",
      ],
      [
        "KeyNumbers",
        "两到四个关键数字放进一个框，大字一眼看清，下面一行小字说来源或前提。items 写 [[标签, 数值, 变化或补充], …]（第三项带 + / - 会标绿 / 红，可不写），note 一句说明",
        "items array; note string; title string",
      ],
      [
        "KeyPoints",
        "带编号的要点：每条一个加粗小标题 + 一两句说明，适合「几个关键发现 / 要点」。items 写 [[标题, 说明], …]",
        "items array; title string",
      ],
      [
        "Itinerary",
        "按天排的行程：每天一个小标题，下面是时间线。days 写 [[哪天, [[时间, 事项, 说明], …]], …]",
        "days array; title string",
      ],
      ["Sources", "放在回答末尾的参考来源，一条一个链接。items 写 [[标题, 网址], …]", "items array; title string"],
      [
        "OptionCompare",
        "两三个方案并排对比，选一个点「就这个」交回。options 写方案名数组，rows 写 [[维度, 值1, 值2, …], …]，highlight 推荐项下标，note 一句建议",
        "options array; rows array; highlight number; note string; title string",
      ],
      [
        "ProsCons",
        "好处 / 坏处并排列出，选个倾向，请 Tovix 帮着拿主意。pros、cons 写文字数组",
        "topic string; pros array; cons array",
      ],
      [
        "DecisionMatrix",
        "加权打分做决定：标准带权重，每个方案打 1–5 分，算总分、标出最高。criteria 写 [[标准, 权重], …]，scores 每行对应一条标准、每列对应一个方案",
        "options array; criteria array; scores array; title string",
      ],
      [
        "Ranking",
        "排行：按数值从高到低排，横向柱状图 + 名次表。items 写 [[名字, 数值], …]，unit 是数值的单位",
        "items array; unit string; title string",
      ],
      [
        "WeekPlanner",
        "本周的定时计划周历（自己查 schedules.list，不用传数据），选一个改日期、时间，提交走 @Do schedule.update（按用户的审批设置）。每天、工作日的只能改几点，每小时、每隔几分钟的不列",
        "start date; title string",
      ],
      [
        "ReminderForm",
        "设提醒的表单，提交走 @Do reminder.add（按用户的审批设置）。可预填 text、date、time",
        "text string; date date; time string; note string",
      ],
      [
        "Checklist",
        "可勾选的清单，带完成进度，勾完点按钮把勾了什么、还差什么交回。items 写文字数组",
        "items array; title string",
      ],
      ["Poll", "投票：一个问题几个选项，单选或多选（multi），投完交回", "question string; options array; multi bool"],
      [
        "MetricDashboard",
        "小看板：一排关键数字 + 一条趋势线 + 平均最高最低。metrics 写 [[标签, 值, 变化], …]，trend 数字数组，x 横轴标签（不写按第几天）",
        "metrics array; trend array; x array; trendTitle string; title string",
      ],
      [
        "TrendWithTarget",
        "趋势和目标线对比：最近一次、平均、达标次数和一句结论。values 数字数组，target 目标，higherIsBetter 越高越好还是越低越好",
        "values array; x array; target number; label string; unit string; higherIsBetter bool",
      ],
      [
        "CalendarHeatmap",
        "日历热力图（如睡眠、步数）：每天一格，按周排，颜色深浅看规律，带日均和最高。values 每天一个数，start 第一天（不写就按今天往前推）",
        "values array; start date; label string",
      ],
    ],
  ],
];

// [narrow, wide, blocks]
const LAYOUTS: [string, string, string][] = [
  [
    "图在上，滑块和数字在下",
    "图在左，滑块和数字在右",
    "DistributionExplorer FunctionExplorer SamplingDemo CompoundInterest LoanCalculator SavingsGoal Budget BMI",
  ],
  [
    "整行宽，上下排",
    "卡片内上下排",
    "StepThrough FlashCards UnitConverter TipSplit Summary OptionCompare ReminderForm Checklist Poll TrendWithTarget CalendarHeatmap",
  ],
  ["数字两个一行", "数字一排并列", "KeyNumbers"],
  ["整行宽，一条一行", "卡片内一条一行", "KeyPoints"],
  ["整行宽，一天一段", "卡片内一天一段", "Itinerary"],
  ["整行宽，一条一行", "紧凑，一条一行", "Sources"],
  ["好处、坏处上下叠", "好处、坏处左右并排", "ProsCons"],
  ["表在上，总分图和结论在下", "表在左，总分图和结论在右", "DecisionMatrix"],
  ["图在上，名次表在下", "图在左，名次表在右", "Ranking"],
  ["周历在上，改时间的表单在下", "周历占满一行，表单在下", "WeekPlanner"],
  ["数字一排在上，趋势和小结在下", "数字一排在上，趋势在左、小结在右", "MetricDashboard"],
  ["整行宽，子项上下排", "按内容宽，子项按各自规则排", "Stack Card Section Accordion Divider Spacer"],
  ["上下叠（keep: true 时仍横排）", "横排并列", "Row"],
  ["列数减半，最少 1 列", "按 cols 列", "Grid"],
  ["横向可滑的分段", "标签页", "Tabs"],
  ["上下叠", "并排，可用 ratios 定宽度比", "Columns"],
  [
    "整行宽，字号跟随动态字体",
    "整行宽，正文最宽 70 字符",
    "Heading Text Markdown Math Code Callout Badge Quote KeyValue",
  ],
  ["整行宽，数字居左或居中", "紧凑，可与相邻数字并排", "Stat StatRow Progress Gauge Rating Countdown Timer"],
  ["整行宽，触控区 44pt", "固定宽度，可与图表并排", "Slider"],
  [
    "整行宽，触控区至少 44pt，标签在上",
    "标签在左或在上，可与图表并排（图左控件右）",
    "RangeSlider Stepper NumberInput TextInput TextArea Toggle Checkbox CheckboxList Radio Segmented Select MultiSelect DatePicker TimePicker ColorPicker",
  ],
  ["字段上下排，提交按钮整行", "字段两列，提交按钮靠右", "Form"],
  [
    "宽度撑满，4:3，标签少，图例在下面",
    "16:9，图例在右侧，完整标签",
    "Bar StackedBar Line Area Scatter Bubble Pie Donut Histogram Distribution FunctionPlot BoxPlot Heatmap Candlestick Sparkline Radar Funnel Sankey Treemap",
  ],
  ["每行一张卡片", "表格，可排序", "Table"],
  ["整行宽，窄屏变成卡片列表", "整行宽，完整表格或网格", "List Timeline Steps Kanban Tree Calendar Agenda Query"],
  ["每个方案一张卡，上下叠", "并排对照表", "Compare"],
  ["整行宽，保持原比例", "最宽 480pt，居左", "Image FileCard Map Video"],
  ["整行宽的按钮，多个上下排", "按内容宽，多个横排", "Button ButtonGroup Link Chips"],
  ["整行宽，上一步 / 下一步在底部", "整行宽，控制条在右上", "Walkthrough Quiz FlashCard Simulation"],
];

// [block(s) separated by "|", aliases]
const COMPONENT_ALIASES: [string, string][] = [
  ["Stack", "vstack column container view"],
  ["Card", "box panel tile pane"],
  ["Row", "hstack flex"],
  ["Text", "paragraph label span lable"],
  ["Heading", "title header h1 h2 h3"],
  ["Math", "latex formula equation"],
  ["Code", "codeblock"],
  ["Markdown", "md"],
  ["Callout", "alert note notice banner toast"],
  ["Badge|Chips", "tag chip"],
  ["Badge", "pill"],
  ["Quote", "blockquote"],
  ["Stat", "metric kpi score"],
  ["Progress", "progressbar"],
  ["Gauge", "meter"],
  ["Rating", "stars rate"],
  ["TextInput", "input textfield textbox"],
  ["NumberInput", "numberfield number"],
  ["TextArea", "textarea"],
  ["Toggle", "switch"],
  ["Select", "dropdown picker"],
  ["CheckboxList", "checkboxgroup"],
  ["Radio", "radiogroup"],
  ["Segmented", "segmentedcontrol"],
  ["DatePicker", "datefield date"],
  ["TimePicker", "timefield time"],
  ["Bar", "barchart"],
  ["Line", "linechart chart graph charts"],
  ["Area", "areachart"],
  ["Pie", "piechart"],
  ["Donut", "donutchart"],
  ["Scatter", "scatterplot scatterchart"],
  ["Radar", "radarchart"],
  ["BoxPlot", "boxchart"],
  ["FunctionPlot", "plot"],
  ["Table", "datatable"],
  ["Grid", "grid"],
  ["List", "ul ol"],
  ["Stepper", "stepper counter"],
  ["Image", "img picture photo"],
  ["FileCard", "file"],
  ["Tabs", "tabview"],
  ["Accordion", "collapse"],
  ["Divider", "separator hr"],
  ["Spacer", "gap"],
  ["Button", "btn"],
  ["ButtonGroup", "buttons"],
  ["Link", "anchor"],
  ["Chips", "tags choices"],
  ["FlashCards", "flashcards"],
  ["Quiz", "question"],
  ["Steps", "steps"],
  ["StatRow", "stats"],
  ["RangeSlider", "range"],
  ["Summary", "tldr conclusion"],
  ["KeyNumbers", "highlights keystats"],
  ["KeyPoints", "keypoint insights takeaways"],
  ["Itinerary", "trip"],
  ["Sources", "references citations refs"],
];

const PROP_ALIASES = `title: label text question
label: title text
text: label title content
content: text children code tex
name: label title
heading: title label
caption: label title
value: bind text
model: bind
state: bind
onclick: onTap onPick onSubmit onRowTap
onpress: onTap onPick onSubmit onRowTap
ontap: onPick onSubmit onRowTap
onselect: onPick onTap onRowTap
onchoose: onPick onTap onRowTap
onpick: onTap onRowTap onDone
onsubmit: onTap
onchange: onPick onDone
action: onTap onSubmit onPick
items: children options steps rows
children: items steps
options: items choices
choices: options
data: values y items rows
values: y items
labels: x options
type: kind style view tone
variant: style kind tone
color: tone
url: src target
href: target
link: target
minimum: min
maximum: max
headers: columns
cols: columns
message: text
description: text explain
correct: answer
onrowclick: onRowTap
onrowselect: onRowTap
onrowpress: onRowTap
onanswer: onDone
explanation: explain
change: delta
checked: bind`;

const VALUE_ALIASES = `warning: warn danger bad
caution: warn danger bad
yellow: warn
orange: warn
important: warn danger
warn: bad danger
success: good
ok: good
positive: good
green: good
up: good
error: danger bad
red: danger bad
fail: danger bad
failure: danger bad
negative: bad danger
down: bad
danger: bad
bad: danger
secondary: muted plain neutral
gray: muted neutral plain
grey: muted neutral plain
subtle: muted neutral plain
muted: neutral plain
default: plain normal neutral
normal: plain neutral
neutral: normal plain
plain: normal neutral
info: accent normal neutral
primary: accent
highlight: accent
blue: accent
accent: primary info
tip: info accent
note: info accent
notice: info accent`;

function read_prop(spec: string): [string, PropRecord] {
  const tilde = spec.indexOf(" ~");
  const event = tilde >= 0 ? spec.slice(tilde + 2) : undefined;
  const [name, type, ...marks] = (tilde >= 0 ? spec.slice(0, tilde) : spec).split(" ");
  if (!PROP_TYPES.includes(type as PropType)) throw new Error(`bad prop type in ${spec}`);
  const p: PropRecord = { type: type as PropType };
  for (const m of marks) {
    if (m === "!") p.required = true;
    else if (m === "^") p.bind = true;
    else if (m.startsWith("|")) p.enum = m.slice(1).split("/");
    else if (m.startsWith("=")) p.default = JSON.parse(m.slice(1));
    else throw new Error(`bad prop mark in ${spec}`);
  }
  if (event !== undefined) p.event = event;
  return [name, p];
}

const word_table = (text: string) =>
  Object.fromEntries(text.split("\n").map((l) => [l.slice(0, l.indexOf(":")), l.slice(l.indexOf(":") + 2).split(" ")]));

function build(): Catalogue {
  const layout = new Map<string, { narrow: string; wide: string }>();
  for (const [narrow, wide, names] of LAYOUTS) for (const n of names.split(" ")) layout.set(n, { narrow, wide });
  const blocks = GROUPS.flatMap(([group, rows]) =>
    rows.map(([name, summary, props]): BlockRecord => ({
      name,
      group,
      summary,
      props: Object.fromEntries(props.split("; ").map(read_prop)),
      layout: layout.get(name)!,
    })),
  );
  const components: Record<string, string[]> = {};
  for (const [names, aliases] of COMPONENT_ALIASES)
    for (const a of aliases.split(" ")) components[a] = [...(components[a] ?? []), ...names.split("|")];
  return {
    version: 1,
    palette: PALETTE,
    aliases: { components, props: word_table(PROP_ALIASES), values: word_table(VALUE_ALIASES) },
    blocks,
  };
}

function deep_freeze<T>(x: T): T {
  if (x && typeof x === "object") {
    Object.values(x).forEach(deep_freeze);
    Object.freeze(x);
  }
  return x;
}

export const CATALOGUE: Catalogue = deep_freeze(build());

export const BLOCKS: ReadonlyMap<string, BlockRecord> = new Map(CATALOGUE.blocks.map((b) => [b.name, b]));

export const PRESET_NAMES: ReadonlySet<string> = new Set(
  CATALOGUE.blocks.filter((b) => b.template !== undefined).map((b) => b.name),
);

export const block_record = (name: string): BlockRecord | undefined => BLOCKS.get(name);

// The colour of series or slice i; a negative i counts from the end.
export const palette_color = (i: number): string => PALETTE[((Math.trunc(i) % 8) + 8) % 8];
