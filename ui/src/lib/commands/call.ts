import { invoke } from "../ipc";
import { normaliseError } from "../errors";

/** Invokes a command and rejects only with a normalised error record. */
export async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (e) {
    throw normaliseError(e);
  }
}

/** Invokes a command whose failure reads as a fixed value; never rejects. */
export async function callOr<T>(cmd: string, fallback: T, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch {
    return fallback;
  }
}
