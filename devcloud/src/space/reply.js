// Answers of the catalogue routes, in the cloud's error shape.
import { detail, sendEmpty, sendJson } from '../http.js';

// Returned by a route that wrote its answer itself.
export const SENT = Symbol('sent');

export class Reply extends Error {
  constructor(status, body) {
    super(typeof body?.detail === 'string' ? body.detail : `status ${status}`);
    this.status = status;
    this.body = body;
  }
}

// Throw from a route to answer with an error.
export const fail = (status, text, extra = {}) => new Reply(status, { detail: text, ...extra });
export const notFound = () => fail(404, 'Not Found');

// A validation error list, as the cloud's framework writes it.
export function invalid(loc, type, input, ctx) {
  return new Reply(422, { detail: [{ type, loc: ['body', ...loc], input, ...(ctx ? { ctx } : {}), msg: type }] });
}

export function send(ctx, status, value) {
  if (value === undefined) sendEmpty(ctx.res, status === 200 ? 204 : status, ctx.headers);
  else sendJson(ctx.res, status, value, ctx.headers);
}

export function sendError(ctx, err) {
  if (err instanceof Reply) sendJson(ctx.res, err.status, err.body, ctx.headers);
  else detail(ctx.res, 500, 'Internal Server Error', ctx.headers);
}

// Checks of request bodies, answered with the validation error list.
export function text(body, key, { max, optional = false } = {}) {
  const v = body?.[key];
  if (v === undefined || v === null) {
    if (optional) return undefined;
    throw invalid([key], 'missing', v);
  }
  if (typeof v !== 'string') throw invalid([key], 'string_type', v);
  if (max !== undefined && Array.from(v).length > max) throw invalid([key], 'string_too_long', v, { max_length: max });
  return v;
}

export function object(body) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw invalid([], 'model_type', body ?? null);
  return body;
}
