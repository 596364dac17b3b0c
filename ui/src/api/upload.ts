// Uploads to the space's files: small files in one request, large ones in
// 2 MiB parts sent by four workers and then assembled.
import { isApiError } from "./errors";
import { postJson, requestJson } from "./http";

export const PART_BYTES = 2 * 1024 * 1024;
const WORKERS = 4;
const TRIES = 3;

export interface UploadTiming {
  // Waits before a retry; tests shorten it.
  sleep(ms: number): Promise<void>;
}

const realTiming: UploadTiming = { sleep: (ms) => new Promise((r) => setTimeout(r, ms)) };

function withProject(path: string, folder: string | null | undefined): string {
  if (!folder) return path;
  return `${path}${path.includes("?") ? "&" : "?"}project=${encodeURIComponent(folder)}`;
}

function retryable(e: unknown): boolean {
  return isApiError(e) && [0, 429, 502, 503, 504].includes(e.status);
}

async function sendPart(file: Blob, upload: string, index: number, timing: UploadTiming): Promise<void> {
  const bytes = file.slice(index * PART_BYTES, (index + 1) * PART_BYTES);
  const path = `/space/files/parts?upload=${encodeURIComponent(upload)}&index=${index}`;
  for (let attempt = 1; ; attempt++) {
    try {
      await requestJson(path, { method: "POST", body: bytes, headers: { "Content-Type": "application/octet-stream" } });
      return;
    } catch (e) {
      if (attempt >= TRIES || !retryable(e)) throw e;
      await timing.sleep(isApiError(e) && e.status === 429 ? 5000 : 1000 * attempt);
    }
  }
}

// The part that a failed assembly names as "第 N 块" (counted from 1), as a part index.
export function missingPart(e: unknown, parts: number): number | undefined {
  if (!isApiError(e) || e.status !== 409) return undefined;
  const detail = typeof e.body.detail === "string" ? e.body.detail : e.message;
  const m = /第 (\d+) 块/.exec(detail);
  if (!m) return undefined;
  const n = Number(m[1]);
  return n >= 1 && n <= parts ? n - 1 : undefined;
}

export async function uploadFile<T = unknown>(
  file: File,
  folder?: string | null,
  timing: UploadTiming = realTiming,
): Promise<T> {
  if (file.size <= PART_BYTES) {
    const form = new FormData();
    form.append("file", file);
    return requestJson<T>(withProject("/space/files", folder), { method: "POST", body: form });
  }
  const upload = crypto.randomUUID();
  const parts = Math.ceil(file.size / PART_BYTES);
  let next = 0;
  const worker = async () => {
    while (next < parts) await sendPart(file, upload, next++, timing);
  };
  await Promise.all(Array.from({ length: Math.min(WORKERS, parts) }, worker));
  const assemble = () =>
    requestJson<T>(withProject("/space/files/assemble", folder), postJson({ upload, parts, name: file.name }));
  try {
    return await assemble();
  } catch (e) {
    const again = missingPart(e, parts);
    if (again === undefined) throw e;
    await sendPart(file, upload, again, timing);
    return assemble();
  }
}
