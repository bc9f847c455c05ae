// The pure rules of the skills page.
import { friendlyErrorMessage, errorMessage } from "@/lib/errors";

export const SKILL_NAME_RULE = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
export const DESCRIPTION_LIMIT = 1024;

export const isValidSkillName = (name: string) => SKILL_NAME_RULE.test(name);

/** The counter beside the description; over the limit it turns red but never blocks saving. */
export function descriptionCounter(description: string): { text: string; over: boolean } {
  return { text: `${description.length}/${DESCRIPTION_LIMIT}`, over: description.length > DESCRIPTION_LIMIT };
}

export const splitTags = (text: string) =>
  text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t !== "");

export const joinTags = (tags: string[]) => tags.join(", ");

export function formatFileSize(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

export function skillErrorText(error: unknown, fallback: string): string {
  const message = errorMessage(error);
  return message ? friendlyErrorMessage(message, fallback) : fallback;
}
