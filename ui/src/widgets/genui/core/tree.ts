// Building the tree of node records from the root value: props checked
// against the catalogue, item lists brought into the shapes the renderers
// read, bind props tied to their variables and action props registered.
// The 301st node is a budget failure.
import type { Budget } from "./budget";
import { MAX_NODES } from "./budget";
import { BLOCKS, type BlockRecord, type PropRecord } from "./catalogue";
import { EvalFailure } from "./evaluate";
import { BudgetError, numStr } from "./library";
import { C, E } from "./texts";
import {
  ActionValue,
  BindMarker,
  BlockValue,
  clean,
  is_object,
  new_object,
  type Clean,
  type Obj,
  type Val,
} from "./value";

export interface UiNode {
  id: string;
  type: string;
  props: { [prop: string]: Clean<UiNode> };
  children: UiNode[];
  // Prop name: state variable.
  bind?: { [prop: string]: string };
  // Prop name: action id.
  actions?: { [prop: string]: string };
  // Prop name: true when that action asks, runs a tool or opens something.
  confirm?: { [prop: string]: true };
  error?: string;
}

export const error_node = (error: string): UiNode => ({ id: "root", type: "Error", props: {}, children: [], error });

export interface TreeInput {
  budget: Budget;
  vars: ReadonlyMap<string, Val>;
  // The binding that first produced each block value, for its node id.
  names: ReadonlyMap<BlockValue, string>;
  // Line of each statement by name.
  lines: ReadonlyMap<string, number>;
  error(line: number, message: string): void;
  register(id: string, action: ActionValue): void;
}

const OUTWARD = new Set(["Ask", "Do", "Open"]);
const TITLE_KEYS = ["title", "label", "name", "heading", "text"];
const NODE_KEYS = ["content", "body", "child", "children", "node", "view", "text"];
const DESC_KEYS = ["desc", "description", "detail", "subtitle", "text", "note", "content", "value"];
const TIME_KEYS = ["time", "date", "when", "at", "start"];
const POSITION_KEYS: Readonly<Record<string, readonly (readonly string[])[]>> = {
  List: [TITLE_KEYS, DESC_KEYS],
  Steps: [TITLE_KEYS, DESC_KEYS],
  Timeline: [TIME_KEYS, TITLE_KEYS, DESC_KEYS],
  Agenda: [TIME_KEYS, TITLE_KEYS, ["place", "location", "where", "desc", "note"]],
  StatRow: [
    ["label", "title", "name"],
    ["value", "number", "amount", "count"],
    ["delta", "change", "diff", "trend"],
  ],
  Calendar: [
    ["date", "day", "start", "when"],
    ["title", "name", "text", "label", "event", "what"],
  ],
};
const POSITION_PROP: Readonly<Record<string, string>> = {
  List: "items",
  Steps: "items",
  Timeline: "items",
  Agenda: "items",
  StatRow: "items",
  Calendar: "events",
};
const TITLED_PROP: Readonly<Record<string, string>> = { Tabs: "tabs", Accordion: "items", Walkthrough: "steps" };
const CHART_NUMBERS = new Set(["y", "values", "size"]);

// The own key of `o` equal to `want`, else equal ignoring case, skipping `used`.
function find_key(o: Obj, want: string, used: ReadonlySet<string> = new Set()): string | null {
  if (Object.hasOwn(o, want) && !used.has(want)) return want;
  const lower = want.toLowerCase();
  for (const k of Object.keys(o)) if (!used.has(k) && k.toLowerCase() === lower) return k;
  return null;
}

function first_key(o: Obj, keys: readonly string[], used: Set<string>): string | null {
  for (const want of keys) {
    const k = find_key(o, want, used);
    if (k !== null && o[k] !== null) return k;
  }
  return null;
}

function numeric_text(v: Val): Val {
  if (typeof v !== "string") return v;
  const t = v.trim();
  return t !== "" && Number.isFinite(Number(t)) ? Number(t) : v;
}

const text_block = (v: Val) => new BlockValue("Text", [v], new_object());
const stack_block = (items: Val[]) => new BlockValue("Stack", [items], new_object());

// The value given to `prop` of a block: positional in catalogue order, else named.
function block_arg(b: BlockValue, prop: string): Val {
  const rec = BLOCKS.get(b.name);
  if (Object.hasOwn(b.named, prop)) return b.named[prop];
  const at = rec ? Object.keys(rec.props).indexOf(prop) : -1;
  return at >= 0 && at < b.positional.length ? b.positional[at] : null;
}

// The second half of a titled item: a block stays, an array becomes a Stack, anything else a Text.
const as_node = (v: Val): Val =>
  v === null ? null : v instanceof BlockValue ? v : Array.isArray(v) ? stack_block(v) : text_block(v);

// Tabs, Accordion and Walkthrough items as [title, node]; other items are dropped.
function titled_items(items: Val[], budget: Budget): Val[] {
  const out: Val[] = [];
  items.forEach((item, i) => {
    budget.step();
    let title: Val = null;
    let node: Val = null;
    if (Array.isArray(item)) {
      if (item.length < 2) return;
      [title, node] = [item[0], as_node(item[1])];
    } else if (item instanceof BlockValue) {
      title = block_arg(item, "title") ?? E.itemTitle(i + 1);
      node = item.name === "Section" ? as_node(block_arg(item, "children")) : item;
    } else if (is_object(item)) {
      const used = new Set<string>();
      const tk = first_key(item, TITLE_KEYS, used);
      if (tk !== null) used.add(tk);
      const nk = first_key(item, NODE_KEYS, used);
      title = tk === null ? E.itemTitle(i + 1) : item[tk];
      node = nk === null ? null : as_node(item[nk]);
    }
    if (node !== null) out.push([title, node]);
  });
  return out;
}

// Object items as arrays by position: the first present key of each position's list.
function positional_items(items: Val[], positions: readonly (readonly string[])[], budget: Budget): Val[] {
  return items.map((item) => {
    budget.step();
    if (!is_object(item)) return item;
    const used = new Set<string>();
    const row: Val[] = [];
    let last = -1;
    positions.forEach((keys, p) => {
      const k = first_key(item, keys, used);
      if (k !== null) {
        used.add(k);
        last = p;
      }
      row.push(k === null ? null : item[k]);
    });
    return last < 0 ? Object.values(item) : row.slice(0, last + 1);
  });
}

function table_rows(rows: Val[], columns: Val, budget: Budget): Val[] {
  const cols = Array.isArray(columns) ? columns.filter((c): c is string => typeof c === "string") : [];
  return rows.map((row) => {
    budget.step();
    if (!is_object(row)) return row;
    const keys = cols.map((c) => find_key(row, c));
    return keys.some((k) => k !== null) ? keys.map((k) => (k === null ? null : row[k])) : Object.values(row);
  });
}

function map_points(points: Val[], budget: Budget): Val[] {
  const pick = (o: Obj, keys: string[]) => {
    for (const want of keys) {
      const k = find_key(o, want);
      if (k !== null) return o[k];
    }
    return null;
  };
  return points.map((p) => {
    budget.step();
    if (Array.isArray(p)) {
      const o = new_object();
      [o.lat, o.lng, o.label] = [numeric_text(p[0] ?? null), numeric_text(p[1] ?? null), p[2] ?? null];
      return o;
    }
    if (!is_object(p)) return p;
    const o = new_object();
    o.lat = numeric_text(pick(p, ["lat", "latitude"]));
    o.lng = numeric_text(pick(p, ["lng", "lon", "long", "longitude"]));
    o.label = pick(p, ["label", "name", "title", "text"]);
    return o;
  });
}

function chart_numbers(v: Val[], budget: Budget): Val[] {
  return v.map((x) => {
    budget.step();
    return Array.isArray(x) ? x.map(numeric_text) : numeric_text(x);
  });
}

// Step 5: the lenient readings of item lists.
function shape(type: string, group: string, prop: string, v: Val, given: Map<string, Val>, budget: Budget): Val {
  if (!Array.isArray(v)) return v;
  if (TITLED_PROP[type] === prop) return titled_items(v, budget);
  if (POSITION_PROP[type] === prop) return positional_items(v, POSITION_KEYS[type], budget);
  if (type === "Table" && prop === "rows") return table_rows(v, given.get("columns") ?? null, budget);
  if (type === "Map" && prop === "points") return map_points(v, budget);
  if (group === "chart" && CHART_NUMBERS.has(prop)) return chart_numbers(v, budget);
  return v;
}

// A Quiz answer written as the option's text or its letter (A = 0).
function quiz_answer(text: string, options: Val): number | null {
  if (!Array.isArray(options)) return null;
  const t = text.trim();
  const at = options.findIndex((o) => o === t);
  if (at >= 0) return at;
  return /^[A-Z]$/.test(t) && t.charCodeAt(0) - 65 < options.length ? t.charCodeAt(0) - 65 : null;
}

function flatten(v: Val, budget: Budget, out: Val[] = []): Val[] {
  budget.step();
  if (Array.isArray(v)) for (const x of v) flatten(x, budget, out);
  else if (v !== null) out.push(v);
  return out;
}

export class TreeBuilder {
  private count = 0;
  private readonly used = new Set<string>();

  constructor(private readonly input: TreeInput) {}

  root(v: Val): UiNode {
    if (Array.isArray(v)) v = stack_block(v);
    if (!(v instanceof BlockValue)) return error_node(E.rootNotBlock);
    return this.node(v, "root");
  }

  private unique(id: string): string {
    let out = id;
    for (let k = 2; this.used.has(out); k++) out = `${id}~${k}`;
    this.used.add(out);
    return out;
  }

  private report(id: string, message: string): void {
    const name = id.split(/[/~]/)[0];
    this.input.error(this.input.lines.get(name) ?? 1, message);
  }

  private node(v: BlockValue, path: string): UiNode {
    if (++this.count > MAX_NODES) throw new BudgetError();
    this.input.budget.step();
    const id = this.unique(this.input.names.get(v) ?? path);
    const node: UiNode = { id, type: v.name, props: {}, children: [] };
    try {
      if (v.failed !== null) throw new EvalFailure(v.failed);
      this.fill(v, node);
    } catch (e) {
      if (!(e instanceof EvalFailure)) throw e;
      this.report(id, e.message);
      return { id, type: v.name, props: {}, children: [], error: e.message };
    }
    return node;
  }

  private fill(v: BlockValue, node: UiNode): void {
    const rec = BLOCKS.get(v.name);
    if (!rec || rec.template !== undefined) throw new EvalFailure(C.unknownBlock(v.name));
    const order = Object.keys(rec.props);
    if (v.positional.length > order.length) throw new EvalFailure(C.tooManyPositional(v.name, order.length));
    const given = new Map<string, Val>();
    v.positional.forEach((x, i) => given.set(order[i], x));
    for (const k of Object.keys(v.named)) {
      if (!Object.hasOwn(rec.props, k)) throw new EvalFailure(C.noProp(v.name, k));
      given.set(k, v.named[k]);
    }
    for (const prop of order) this.prop(rec, prop, rec.props[prop], given, node);
    const p = node.props;
    if ((v.name === "Line" || v.name === "Area") && !Array.isArray(p.y) && !Array.isArray(p.series))
      throw new EvalFailure(E.noChartData(v.name));
    const titled = TITLED_PROP[v.name];
    if (titled) {
      const before = given.get(titled);
      if (Array.isArray(before) && before.length > 0 && Array.isArray(p[titled]) && p[titled].length === 0)
        throw new EvalFailure(E.itemShape(v.name, titled));
    }
  }

  private prop(rec: BlockRecord, prop: string, pr: PropRecord, given: Map<string, Val>, node: UiNode): void {
    const { budget } = this.input;
    const type = rec.name;
    if (!given.has(prop)) {
      if (pr.required) throw new EvalFailure(C.missingProp(type, prop));
      if (pr.default !== undefined) node.props[prop] = clean(pr.default, budget);
      return;
    }
    const v = shape(type, rec.group, prop, given.get(prop)!, given, budget);
    if (pr.bind) {
      if (!(v instanceof BindMarker)) throw new EvalFailure(C.bindOnly(type, prop));
      (node.bind ??= {})[prop] = v.name;
      node.props[prop] = clean(this.input.vars.get(v.name) ?? null, budget);
      return;
    }
    if (pr.type === "action") {
      if (v === null) return;
      if (!(v instanceof ActionValue)) throw new EvalFailure(C.wrongType(type, prop, "action"));
      const action_id = `${node.id}#${prop}`;
      this.input.register(action_id, v);
      (node.actions ??= {})[prop] = action_id;
      if (v.steps.some((s) => OUTWARD.has(s.name))) (node.confirm ??= {})[prop] = true;
      return;
    }
    if (pr.type === "node" || pr.type === "nodes") {
      const items = pr.type === "nodes" ? flatten(v, budget) : v === null ? [] : [v];
      for (const item of items) {
        const b = typeof item === "string" || typeof item === "number" ? text_block(item) : item;
        if (!(b instanceof BlockValue)) throw new EvalFailure(C.wrongType(type, prop, pr.type));
        node.children.push(this.node(b, `${node.id}/${node.children.length}`));
      }
      return;
    }
    node.props[prop] = this.value(type, prop, pr, v, given, node.id);
  }

  // Step 8: any other prop.
  private value(
    type: string,
    prop: string,
    pr: PropRecord,
    v: Val,
    given: Map<string, Val>,
    id: string,
  ): Clean<UiNode> {
    const { budget } = this.input;
    const wrong = () => new EvalFailure(C.wrongType(type, prop, pr.type));
    if (v === null) return pr.default !== undefined ? clean(pr.default, budget) : null;
    switch (pr.type) {
      case "number": {
        const n = numeric_text(v);
        if (typeof n === "number") return n;
        if (type === "Quiz" && prop === "answer" && typeof v === "string") {
          const at = quiz_answer(v, given.get("options") ?? null);
          if (at === null) throw new EvalFailure(E.quizAnswer(v));
          return at;
        }
        throw wrong();
      }
      case "string":
      case "color":
      case "date":
        if (typeof v === "string") return v;
        if (typeof v === "number") return numStr(v);
        throw wrong();
      case "bool":
        if (typeof v === "boolean") return v;
        throw wrong();
      case "array":
        if (!Array.isArray(v)) throw wrong();
        break;
      case "object":
        if (!is_object(v)) throw wrong();
        break;
      case "fn":
        if (typeof v !== "function") throw wrong();
        return null;
      default:
        throw wrong();
    }
    return clean(v, budget, (b, path) => this.node(b, path), `${id}/${prop}`);
  }
}
