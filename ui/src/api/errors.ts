// The one error type of every cloud call, and the Chinese message a page shows for it.

// The cloud's error reply: `detail` is a text or a list of validation errors.
export interface ErrorBody {
  detail?: unknown;
  code?: unknown;
  [key: string]: unknown;
}

export class ApiError extends Error {
  override readonly name = "ApiError";
  // 0 for a transport failure.
  readonly status: number;
  // The parsed error reply; an empty object when there was none or it was no JSON object.
  readonly body: ErrorBody;

  constructor(status: number, message: string, body: ErrorBody = {}) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

export function isApiError(e: unknown): e is ApiError {
  return e instanceof ApiError;
}

export const TEXT_OFFLINE = "网络断了，好了会自己接上";
export const TEXT_SLOW = "服务器太久没回，过会儿再试";
export const TEXT_SERVER = "服务器出了点问题，过一会儿再试";
export const TEXT_RETRY = "没办成，再试一次";
// The local API bridge's detail when the cloud did not answer in time.
export const DETAIL_SLOW = "服务器太久没回";

const DETAIL_TEXTS: Readonly<Record<string, string>> = {
  "Internal Server Error": TEXT_SERVER,
  "Not Found": "没找到",
  "Method Not Allowed": TEXT_RETRY,
  "Bad Gateway": TEXT_SERVER,
};

const grouped = (n: number) => new Intl.NumberFormat().format(n);

function validationText(first: unknown): string {
  const item = (first && typeof first === "object" ? first : {}) as Record<string, unknown>;
  const ctx = (item.ctx && typeof item.ctx === "object" ? item.ctx : {}) as Record<string, unknown>;
  if (item.type === "string_too_long" && typeof item.input === "string" && typeof ctx.max_length === "number") {
    // Characters are code points, so an emoji counts once.
    return `这句太长了（${grouped(Array.from(item.input).length)} 字，最多 ${grouped(ctx.max_length)} 字）`;
  }
  const loc = Array.isArray(item.loc) ? item.loc : [];
  const keys = loc.filter((k): k is string => typeof k === "string" && k !== "body").join(".");
  return keys ? `填的内容不对（${keys}），改一下再试` : "填的内容不对，改一下再试";
}

// The message for an error reply's status and detail.
export function errorText(status: number, detail: unknown, fallback?: string): string {
  if (typeof detail === "string" && detail !== "") return DETAIL_TEXTS[detail] ?? detail;
  if (Array.isArray(detail) && detail.length > 0) return validationText(detail[0]);
  if (fallback) return fallback;
  return status >= 500 ? TEXT_SERVER : `没办成（${status}），再试一次`;
}
