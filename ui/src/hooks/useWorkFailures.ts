import { useState } from "react";
import { hashKey } from "@tanstack/react-query";
import { workKey, type WorkOptions } from "@/lib/work";
import { useWorkEnds } from "./useWorkEnds";

export interface WorkFailure<V> {
  /** Its work's key, hashed: one failure per work. */
  id: string;
  v: V;
  text: string;
}

/**
 * The failures of one kind of work that a page shows, each kept under its own work's key (what the
 * press acted on: ["api-keys", "revoke", id]) until the person has seen it where it belongs. The
 * dialog for that work shows its own (`of`); the page shows the others, each under its
 * `failureTitle`, so that none shows as another's and none is cleared by opening something else.
 * A failure goes when its work is pressed again or succeeds, or when the page drops it once shown.
 *
 *   const revokes = useWorkFailures(REVOKE, (e) => apiKeyErrorText(e, "Could not revoke that API key."));
 *   <ConfirmDialog error={target && revokes.of(target)} ... />
 */
export function useWorkFailures<V>(
  work: Pick<WorkOptions<V, unknown>, "key" | "of">,
  text: (error: unknown, v: V) => string,
) {
  const [failures, setFailures] = useState<WorkFailure<V>[]>([]);
  const id = (v: V) => hashKey(workKey(work, v));
  const drop = (v: V) => setFailures((all) => all.filter((f) => f.id !== id(v)));
  useWorkEnds<V>(work.key, {
    onSuccess: (_, v) => drop(v),
    onError: (error, v) =>
      setFailures((all) => [...all.filter((f) => f.id !== id(v)), { id: id(v), v, text: text(error, v) }]),
  });
  return {
    all: failures,
    /** The failure of the work `v` starts, or null. */
    of: (v: V): WorkFailure<V> | null => failures.find((f) => f.id === id(v)) ?? null,
    drop,
  };
}
