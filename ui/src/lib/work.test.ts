import { describe, expect, it } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { startWork, workRuns } from "./work";

/** A piece of work that ends when the test says so. */
function gate<R>() {
  let open!: (v: R) => void;
  let fail!: (e: unknown) => void;
  const done = new Promise<R>((res, rej) => {
    open = res;
    fail = rej;
  });
  return { done, open, fail };
}

describe("work by key", () => {
  it("a second press of the same key does nothing until the first work ends, whatever else runs", async () => {
    const qc = new QueryClient();
    const runs: string[] = [];
    const gates = new Map<string, ReturnType<typeof gate<string>>>();
    const remove = {
      key: ["uploads", "delete"],
      of: (id: string) => id,
      run: (id: string) => {
        runs.push(id);
        const g = gate<string>();
        gates.set(id, g);
        return g.done;
      },
    };
    // Two presses in one task (a double click queued behind a busy main thread), then another row.
    const first = startWork(qc, remove, "a");
    expect(startWork(qc, remove, "a")).toBeNull();
    const other = startWork(qc, remove, "b");
    await Promise.resolve();
    expect(runs).toEqual(["a", "b"]);
    expect(workRuns(qc, ["uploads", "delete", "a"])).toBe(true);
    expect(workRuns(qc, ["uploads", "delete"])).toBe(true);

    gates.get("b")!.open("b done");
    await expect(other).resolves.toBe("b done");
    expect(workRuns(qc, ["uploads", "delete", "b"])).toBe(false);
    expect(startWork(qc, remove, "a")).toBeNull();

    // A failed work frees its key too; its failure reaches whoever awaits the press.
    gates.get("a")!.fail({ code: "upstream_error", message: "HTTP 500" });
    await expect(first).rejects.toEqual({ code: "upstream_error", message: "HTTP 500" });
    expect(workRuns(qc, ["uploads"])).toBe(false);
    expect(startWork(qc, remove, "a")).not.toBeNull();
    await Promise.resolve();
    expect(runs).toEqual(["a", "b", "a"]);
  });

  it("the work's own callbacks run with what the press acted on, and an unawaited failure is not thrown", async () => {
    const qc = new QueryClient();
    const seen: string[] = [];
    const work = {
      key: ["skills", "delete"],
      of: (name: string) => name,
      run: (name: string) => (name === "bad" ? Promise.reject(new Error("no")) : Promise.resolve(name.length)),
      onSuccess: (n: number, name: string) => seen.push(`ok ${name} ${n}`),
      onError: (_e: unknown, name: string) => seen.push(`failed ${name}`),
      onSettled: (name: string) => seen.push(`ended ${name}`),
    };
    const good = startWork(qc, work, "alpha");
    void startWork(qc, work, "bad");
    await good;
    await new Promise((r) => setTimeout(r, 0));
    expect(seen.sort()).toEqual(["ended alpha", "ended bad", "failed bad", "ok alpha 5"]);
  });
});
