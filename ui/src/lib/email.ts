/** One or more non-blank, non-@ characters, "@", the same, ".", the same, and nothing else. */
export function looksLikeEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}
