// Sends one playground request at a time, streamed or not. The request is work by key: it runs
// until its answer has ended, whether or not the page that sent it is still shown, so "Send" is
// busy meanwhile wherever it is drawn, and a page opened while a streamed request runs offers
// "Stop" for it. The answer shows on the page that sent it only. Events of a request that has
// ended (stopped, failed) are dropped; a stop pressed before the stream's id is known is
// remembered and sent when the id arrives.
import { useState } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useWork } from "@/hooks/useWork";
import type { Channel } from "@/lib/ipc";
import { completions, startPlaygroundStream, stopStream, type StreamEvent } from "@/lib/commands/chat";
import { playgroundErrorText, type PlaygroundRequest } from "./playgroundRules";
import { useSessionClient } from "@/providers/SessionHome";

interface Running {
  body: PlaygroundRequest;
  channel: Channel<StreamEvent> | null;
  streamId: string | null;
  stopped: boolean;
  ended: boolean;
  /** Settles when the request has ended: its work is over then. */
  done: Promise<void>;
  finish: () => void;
}

const SEND_KEY = ["playground", "send"];

function newRunning(body: PlaygroundRequest): Running {
  let finish = () => {};
  const done = new Promise<void>((resolve) => (finish = resolve));
  return { body, channel: null, streamId: null, stopped: false, ended: false, done, finish };
}

/** Ends a request: its later events are dropped and its work is over. */
function end(run: Running) {
  if (run.ended) return;
  run.ended = true;
  run.channel?.close();
  run.finish();
}

/** The request that runs now, sent from this page or from one left meanwhile. */
const runningRequest = (qc: QueryClient) =>
  qc.getMutationCache().find<void, unknown, Running>({ mutationKey: SEND_KEY, status: "pending" })?.state.variables;

export function usePlaygroundRequest() {
  const qc = useQueryClient();
  const s = useSessionClient();
  const [answer, setAnswer] = useState<unknown>(undefined);
  const [text, setText] = useState("");
  const [reasoning, setReasoning] = useState("");
  const [error, setError] = useState<string | null>(null);

  const start = (run: Running): Promise<void> => {
    const { body } = run;
    if (!body.stream) {
      completions(s, body as unknown as Record<string, unknown>)
        .then(
          (a) => !run.ended && setAnswer(a),
          (e) => !run.ended && setError(playgroundErrorText(e)),
        )
        .finally(() => end(run));
      return run.done;
    }
    const channel = s.channel<StreamEvent>((ev) => {
      if (run.ended) return;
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
    startPlaygroundStream(s, body, channel).then(
      (id) => {
        run.streamId = id;
        if (run.stopped) void stopStream(s, id).catch(() => {});
      },
      (e) => {
        if (!run.ended) setError(playgroundErrorText(e));
        end(run);
      },
    );
    return run.done;
  };
  // Draws the page again as a request starts and ends, wherever it was sent.
  const work = useWork({ key: SEND_KEY, run: start });
  const running = runningRequest(qc);

  const send = (body: PlaygroundRequest) => {
    if (!work.press(newRunning(body))) return;
    setError(null);
    setAnswer(undefined);
    setText("");
    setReasoning("");
  };

  const stop = () => {
    const run = runningRequest(qc);
    if (!run) return;
    run.stopped = true;
    // A stream whose id is still on its way is stopped when it arrives (see start).
    if (run.streamId) void stopStream(s, run.streamId).catch(() => {});
    end(run);
  };

  return { answer, text, reasoning, error, sending: !!running, streamed: !!running?.body.stream, send, stop };
}
