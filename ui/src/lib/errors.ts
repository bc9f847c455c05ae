// The one shape of a failed command as screens see it, and the rule that turns a failure
// into a sentence for people.

export interface ErrorRecord {
  code: string;
  message: string;
}

export function isErrorRecord(value: unknown): value is ErrorRecord {
  return value !== null && typeof value === "object" && typeof (value as { code?: unknown }).code === "string";
}

function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    return String(value);
  } catch {
    return "";
  }
}

/** An object with a text `code` passes unchanged; anything else becomes "unknown_error". */
export function normaliseError(value: unknown): ErrorRecord {
  if (isErrorRecord(value)) return value;
  return { code: "unknown_error", message: textOf(value) };
}

/** The message of any failure value (error record, Error, text), or "" when it carries none. */
export function errorMessage(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "object" && typeof (value as { message?: unknown }).message === "string") {
    return (value as { message: string }).message;
  }
  return typeof value === "string" ? value : "";
}

export function errorCode(value: unknown): string | undefined {
  return isErrorRecord(value) ? value.code : undefined;
}

const REFERENCE_LEAD = "Quote this reference when you report it: ";
const INTERNAL_MARKERS = ["internal server error", "could not finish that request"];

function supportReference(message: string): string | null {
  const at = message.indexOf(REFERENCE_LEAD);
  if (at < 0) return null;
  const rest = message.slice(at + REFERENCE_LEAD.length);
  const stop = rest.indexOf(".");
  if (stop < 1) return null;
  return rest.slice(0, stop);
}

/**
 * The sentence shown for a failure: the message itself unless it reveals an internal fault;
 * then the screen's fallback, keeping the box's support reference when it gave one.
 */
export function friendlyErrorMessage(message: string | null | undefined, fallback: string): string {
  if (message) {
    const lower = message.toLowerCase();
    if (!INTERNAL_MARKERS.some((m) => lower.includes(m))) return message;
  } else {
    return fallback;
  }
  const ref = supportReference(message);
  if (!ref || fallback.includes(ref)) return fallback;
  return `${fallback} ${REFERENCE_LEAD}${ref}.`;
}
