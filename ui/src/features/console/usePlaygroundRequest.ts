// Sends one playground request at a time, streamed or not. Events of a request that has ended
// (stopped, failed, or left behind by leaving the page) are dropped; a stop pressed before the
// stream's id is known is remembered and sent when the id arrives.
import { useCallback, useEffect, useRef, useState } from "react";
import { Channel } from "@/lib/ipc";
import { completions, startPlaygroundStream, stopStream, type StreamEvent } from "@/lib/commands/chat";
import { playgroundErrorText, type PlaygroundRequest } from "./playgroundRules";

interface Running {
  channel: Channel<StreamEvent> | null;
  streamId: string | null;
  stopped: boolean;
}

export function usePlaygroundRequest() {
  const [answer, setAnswer] = useState<unknown>(undefined);
  const [text, setText] = useState("");
  const [reasoning, setReasoning] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [streamed, setStreamed] = useState(false);
  const current = useRef<Running | null>(null);

  useEffect(
    () => () => {
      // Leaving the page drops further events; the stream itself is not stopped.
      current.current?.channel?.close();
      current.current = null;
    },
    [],
  );

  const end = useCallback((run: Running) => {
    if (current.current !== run) return;
    run.channel?.close();
    current.current = null;
    setSending(false);
  }, []);

  const send = useCallback(
    async (body: PlaygroundRequest) => {
      if (current.current) return;
      setError(null);
      setAnswer(undefined);
      setText("");
      setReasoning("");
      setSending(true);
      setStreamed(!!body.stream);
      const run: Running = { channel: null, streamId: null, stopped: false };
      current.current = run;
      if (!body.stream) {
        try {
          const a = await completions(body as unknown as Record<string, unknown>);
          if (current.current === run) setAnswer(a);
        } catch (e) {
          if (current.current === run) setError(playgroundErrorText(e));
        } finally {
          end(run);
        }
        return;
      }
      const channel = new Channel<StreamEvent>((ev) => {
        if (current.current !== run) return;
        if (ev.type === "stream") {
          if (ev.content) setText((t) => t + ev.content);
        } else if (ev.type === "reasoning") {
          if (ev.reasoning_content) setReasoning((t) => t + ev.reasoning_content);
        } else if (ev.type === "error") {
          setError(typeof ev.error === "string" && ev.error !== "" ? ev.error : "The response failed.");
          end(run);
        } else if (ev.type === "done") {
          end(run);
        }
      });
      run.channel = channel;
      try {
        const id = await startPlaygroundStream(body, channel);
        run.streamId = id;
        if (run.stopped) void stopStream(id).catch(() => {});
      } catch (e) {
        if (current.current === run) setError(playgroundErrorText(e));
        end(run);
      }
    },
    [end],
  );

  const stop = useCallback(() => {
    const run = current.current;
    if (!run) return;
    run.stopped = true;
    if (run.streamId) void stopStream(run.streamId).catch(() => {});
    // A stream whose id is still on its way is stopped when it arrives (see send).
    current.current = null;
    setSending(false);
    const channel = run.channel;
    if (run.streamId) channel?.close();
    else if (channel) channel.onmessage = () => {};
  }, []);

  return { answer, text, reasoning, error, sending, streamed, send, stop };
}
