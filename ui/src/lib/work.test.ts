import { describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { endWith, runningPress, runningWork, sessionEnd, showWork, startWork, workRuns, workWaits } from "./work";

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

describe("work's end, cache and keys", () => {
  it("ends once its reload has, and a follow-up that fails or throws leaves its success a success", async () => {
    const qc = new QueryClient();
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = gate<void>();
    const switching = { key: ["skills", "switch"], run: () => Promise.resolve("saved"), onSuccess: () => reload.done };
    const done = startWork(qc, switching, undefined);
    await new Promise((r) => setTimeout(r, 0));
    expect(workRuns(qc, ["skills", "switch"]), "runs while its reload does").toBe(true);
    expect(startWork(qc, switching, undefined), "a press meanwhile does nothing").toBeNull();
    reload.fail(new Error("reload failed"));
    await expect(done).resolves.toBe("saved");
    expect(workRuns(qc, ["skills"])).toBe(false);

    const throwing = {
      key: ["mcp", "switch"],
      run: () => Promise.resolve(1),
      onSuccess: () => {
        throw new Error("at once");
      },
    };
    await expect(startWork(qc, throwing, undefined)).resolves.toBe(1);
    expect(reported).toHaveBeenCalledTimes(2);
    reported.mockRestore();
  });

  it("leaves the cache when it settles; an outcome to be shown waits outside it until a drawing takes it", async () => {
    const qc = new QueryClient();
    const secret = "hunter2";
    await startWork(qc, { key: ["session", "password"], run: () => Promise.resolve(secret.length) }, undefined);
    await startWork(qc, { key: ["mcp", "values"], run: () => Promise.reject(new Error(secret)) }, undefined)?.catch(
      () => {},
    );
    expect(qc.getMutationCache().getAll()).toEqual([]);

    await startWork(qc, { key: ["api-keys", "create"], run: () => Promise.resolve("tvr_full"), waits: "success" }, 1);
    expect(qc.getMutationCache().getAll()).toEqual([]);
    expect(workWaits(qc, ["api-keys"])).toBe(true);
    const shown: unknown[] = [];
    let seen = () => {};
    // A drawing that goes before the person has seen it leaves it waiting for the next one.
    showWork(qc, ["api-keys", "create"], { onSuccess: (value, v) => shown.push([value, v]) })();
    showWork(qc, ["api-keys"], { onSuccess: (value, _v, done) => (shown.push(value), (seen = done)) });
    expect(shown).toEqual([["tvr_full", 1], "tvr_full"]);
    seen();
    expect(workWaits(qc, ["api-keys"]), "shown once").toBe(false);
    showWork(qc, ["api-keys"], { onSuccess: (value) => shown.push(value) });
    expect(shown).toHaveLength(2);
  });

  it("matches a key one way everywhere: that key, and every key it begins", async () => {
    const qc = new QueryClient();
    const g = gate<string>();
    const save = { key: ["skills", "change", "save"], of: (name: string) => name, run: () => g.done };
    void startWork(qc, save, "alpha");
    const seen: string[] = [];
    for (const key of [["skills"], ["skills", "change", "save"], ["skills", "change", "save", "alpha"]]) {
      expect(workRuns(qc, key)).toBe(true);
      void runningWork<string>(qc, key)?.then((value) => seen.push(`${key.length} ran ${value}`));
      showWork(qc, key, { onSuccess: (value) => seen.push(`${key.length} shows ${value}`) });
    }
    for (const key of [
      ["skills", "change", "save", "beta"],
      ["skills", "open"],
    ]) {
      expect(workRuns(qc, key)).toBe(false);
      expect(runningWork(qc, key)).toBeNull();
      showWork(qc, key, { onSuccess: () => seen.push(`wrong ${key.join(" ")}`) });
    }
    expect(runningPress(qc, ["skills"])).toBe("alpha");
    g.open("saved");
    await new Promise((r) => setTimeout(r, 0));
    expect(seen.sort()).toEqual([
      "1 ran saved",
      "1 shows saved",
      "3 ran saved",
      "3 shows saved",
      "4 ran saved",
      "4 shows saved",
    ]);
  });
});

describe("work of a session that ends", () => {
  it("goes nowhere: no later step, callback, notice, waiting outcome or settled press; no new work starts", async () => {
    const error = vi.fn();
    const qc = new QueryClient();
    const ended = new AbortController();
    endWith(qc, { ended: ended.signal, failed: error });
    const first = gate<string>();
    const steps: string[] = [];
    const onSuccess = vi.fn();
    const save = {
      key: ["mcp", "values"],
      run: async (_: void, end: AbortSignal) => {
        steps.push("save");
        await first.done;
        end.throwIfAborted();
        steps.push("enable");
        return "on";
      },
      onSuccess,
      onError: onSuccess,
      failed: () => "Could not save",
      waits: "failure" as const,
    };
    const pressed = startWork(qc, save, undefined)!;
    let settled = false;
    void pressed.then(
      () => (settled = true),
      () => (settled = true),
    );
    ended.abort();
    first.open("saved");
    // The work has left the cache once it ended.
    await vi.waitFor(() => expect(workRuns(qc, ["mcp", "values"])).toBe(false));
    // Every promise reaction queued by then has run by the next task.
    await new Promise((r) => setTimeout(r, 0));
    expect(steps).toEqual(["save"]);
    expect(onSuccess).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
    expect(workWaits(qc, ["mcp", "values"])).toBe(false);
    expect(settled).toBe(false);
    expect(startWork(qc, save, undefined)).toBeNull();
    expect(sessionEnd(qc).aborted).toBe(true);
  });
});
