import { beforeAll, describe, expect, it, vi } from "vitest";

// A bridge whose answers the test lets go one by one, as a box held at a gate would.
type Msg = { cmd: string; args: Record<string, unknown> };
const sent: Msg[] = [];
const held: (() => void)[] = [];
const win = {
  __TAVRO_IPC__: {} as Record<string, unknown>,
  webkit: {
    messageHandlers: {
      tavro: {
        postMessage: (msg: Msg) => {
          sent.push(msg);
          return new Promise<string>((resolve) => held.push(() => resolve(JSON.stringify({ ok: true, value: "ok" }))));
        },
      },
    },
  },
};

let session: typeof import("./session");
let sonner: typeof import("sonner");
beforeAll(async () => {
  (globalThis as unknown as { window: unknown }).window = win;
  // The notice library dismisses on the next frame.
  globalThis.requestAnimationFrame ??= (f) => setTimeout(f, 0) as unknown as number;
  session = await import("./session");
  sonner = await import("sonner");
});

const ANN = { id: "ann", email: "ann@example.com", name: "Ann" };
const letGo = () => held.splice(0).forEach((answer) => answer());
// Every promise reaction queued by then has run by the next task.
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("a session's client", () => {
  it("takes no step once its session has ended: nothing sent, no answer settles, channels closed, no notice", async () => {
    const { client, end } = session.beginSession(1, ANN);
    const steps: string[] = [];
    // A work of two steps whose first answer comes after the end.
    const work = client.call("chat_create_thread").then(async (thread) => {
      steps.push(`created ${String(thread)}`);
      await client.call("chat_stream_start", { threadId: thread });
      steps.push("sent");
    });
    void work.catch(() => steps.push("failed"));
    const events: unknown[] = [];
    const channel = client.channel((e) => events.push(e));
    const host = win.__TAVRO_IPC__ as { channel(id: number, ev: unknown[]): void };
    host.channel(channel.id, [{ type: "start" }]);
    const raise = vi.spyOn(sonner.toast, "error");
    end();
    letGo();
    await settle();
    host.channel(channel.id, [{ type: "stream" }]);
    client.toast.error("Ann's skill could not be saved");
    client.failed("Could not save", '"notes" was not saved');
    void client.call("skills_create_own", { name: "late" });
    await settle();
    expect(sent.map((m) => m.cmd)).toEqual(["chat_create_thread"]);
    expect(steps).toEqual([]);
    expect(events).toEqual([{ type: "start" }]);
    expect(raise).not.toHaveBeenCalled();
    expect(client.ended.aborted).toBe(true);
    raise.mockRestore();
  });

  it("while it lives, answers reach the code that asked and its notices show in its own area", async () => {
    sent.length = 0;
    const { client, end } = session.beginSession(2, ANN);
    const asked = client.call<string>("account_list_api_keys");
    letGo();
    await expect(asked).resolves.toBe("ok");
    const raise = vi.spyOn(sonner.toast, "success");
    client.toast.success("Skill created");
    expect(raise).toHaveBeenCalledWith("Skill created", { toasterId: client.toasterId });
    end();
    raise.mockRestore();
  });
});
