// A signed-in session's one road to the native side. Everything the page asks for an account (its
// chats, keys, servers, skills, files, password) goes through the client of the session it was
// started in, and that client dies with the session: once it has ended nothing more is sent, no
// answer that comes back reaches the code that asked (its promise never settles, so the steps
// after it never run), its stream channels are closed and its notices are neither raised nor left
// on the screen. Work that an account started and whose later steps come after the next sign-in
// therefore cannot take them with the next session's token, whichever code it is.
//
// The command wrappers of the account families take the client as their first argument
// (`listMessages(client, threadId)`), and lint keeps the raw command client, the raw channel and
// the page's own notices out of session code (eslint/session-bound.js): there is no other way to
// ask.
import type { toast as sonner } from "sonner";
import { Channel } from "./ipc";
import type { UserInfo } from "./commands/auth";
import { call as rawCall, callOr as rawCallOr } from "./commands/call";
import { failureNoticeArgs, noticesIn, toasterOf } from "@/components/ui/toaster";

export interface SessionClient {
  /** Which sign-in this is: the session keeper's number for it. */
  readonly id: number;
  /** The account signed in. */
  readonly user: UserInfo;
  /** Aborts when the session ends. */
  readonly ended: AbortSignal;
  /** Invokes a command; rejects only with a normalised error record, and never settles once the session has ended. */
  call<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** As `call`, a failure reading as `fallback`. */
  callOr<T>(cmd: string, fallback: T, args?: Record<string, unknown>): Promise<T>;
  /** A stream channel of the session's: closed (nothing more delivered) when the session ends. */
  channel<T>(onmessage: (message: T) => void): Channel<T>;
  /** The session's notices: shown in its own notice area, gone with it, none raised after it. */
  readonly toast: typeof sonner;
  /** A failure's notice: its text, under what failed when that is named. */
  failed(text: string, title?: string): void;
  /** The id of the notice area that shows the session's notices. */
  readonly toasterId: string;
}

const never = <T>() => new Promise<T>(() => {});

/**
 * Begins the client of a session; `end` ends it for good. Only the keeper of the page's sessions
 * (the auth provider) begins one.
 */
export function beginSession(id: number, user: UserInfo): { client: SessionClient; end: () => void } {
  const ending = new AbortController();
  const ended = ending.signal;
  const open = new Set<Channel<unknown>>();
  const toasterId = toasterOf(id);
  const toast = noticesIn(toasterId, ended);

  /** The answer of `asked`, unless the session ends before it comes. */
  const ask = <T>(asked: () => Promise<T>): Promise<T> => {
    if (ended.aborted) return never();
    return new Promise<T>((resolve, reject) => {
      asked().then(
        (value) => {
          if (!ended.aborted) resolve(value);
        },
        (error: unknown) => {
          if (!ended.aborted) reject(error);
        },
      );
    });
  };

  const client: SessionClient = {
    id,
    user,
    ended,
    toasterId,
    toast,
    call: (cmd, args) => ask(() => rawCall(cmd, args)),
    callOr: (cmd, fallback, args) => ask(() => rawCallOr(cmd, fallback, args)),
    channel: <T>(onmessage: (message: T) => void) => {
      const channel = new Channel<T>(onmessage);
      if (ended.aborted) {
        channel.close();
        return channel;
      }
      const ch = channel as Channel<unknown>;
      open.add(ch);
      const close = channel.close.bind(channel);
      channel.close = () => {
        open.delete(ch);
        close();
      };
      return channel;
    },
    failed: (text, title) => toast.error(...failureNoticeArgs(text, title)),
  };
  const end = () => {
    if (ended.aborted) return;
    ending.abort();
    for (const channel of [...open]) channel.close();
  };
  return { client, end };
}

/**
 * Follows the keeper's word on who is signed in and gives the live session's client: a new one
 * for each sign-in (the session's number changes), the old one ended the moment its session is
 * over (signed out, or another sign-in), before anything is drawn for the next.
 */
export function followSessions(): (state: { user: UserInfo | null; session: number }) => SessionClient | null {
  let live: { client: SessionClient; end: () => void } | null = null;
  return ({ user, session }) => {
    if (live && (user === null || live.client.id !== session)) {
      live.end();
      live = null;
    }
    if (user !== null && live === null) live = beginSession(session, user);
    return live?.client ?? null;
  };
}
