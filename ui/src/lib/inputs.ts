// Phone numbers, codes and addresses as the sign-in forms take them.

export const PHONE_PREFIX = "+86";
export const CODE_LENGTH = 6;
export const RESEND_SECONDS = 60;

// Only the digits count; a mainland number has exactly 11.
export const phoneDigits = (text: string): string => text.replace(/\D/g, "");
export const phoneValid = (text: string): boolean => phoneDigits(text).length === 11;

// Codes keep digits only and stop at six.
export const cleanCode = (text: string): string => text.replace(/\D/g, "").slice(0, CODE_LENGTH);

// The e-mail check of the start step: null when it may go on, else the text to show.
export function emailProblem(text: string): string | null {
  const t = text.trim();
  if (t === "") return "先填邮箱";
  if (!t.includes("@")) return "邮箱好像不完整，少了 @";
  return null;
}

// An address to bind: no blanks, one "@" with text before it, and a dot after it with text on both sides.
export function bindableEmail(text: string): boolean {
  if (/\s/.test(text)) return false;
  const parts = text.split("@");
  if (parts.length !== 2 || parts[0] === "") return false;
  return /[^.]\.[^.]/.test(parts[1]);
}

export const countdownLabel = (n: number): string => `${n} 秒`;
