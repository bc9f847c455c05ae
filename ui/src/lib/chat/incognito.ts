// How an incognito message carries its files: their extracted text is inlined for the model.
import type { UploadPreview } from "../commands/uploads";

export const TRUNCATED_NOTE = "[The file is longer than this; the rest was cut.]";
export const NO_TEXT_NOTE = "[No readable text could be extracted from this file.]";
export const UNREADABLE_NOTE = "[The user attached a file, but it could not be read.]";

/** One file's block as appended to the text for the model; `preview` is an Error when it failed. */
export function inlinedFileBlock(preview: UploadPreview | null | Error): { name: string; block: string } {
  if (preview instanceof Error) return { name: "attachment", block: `\n\n${UNREADABLE_NOTE}` };
  const name = preview?.filename || "attachment";
  if (preview && preview.text) {
    return { name, block: `\n\n--- ${name} ---\n${preview.text}${preview.truncated ? `\n${TRUNCATED_NOTE}` : ""}` };
  }
  return { name, block: `\n\n--- ${name} ---\n${NO_TEXT_NOTE}` };
}
