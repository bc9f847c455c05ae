import type { Channel } from "../ipc";
import { call } from "./call";

/** An update the release feed offers; `rid` names it for the installation. */
export interface FoundUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

/** What the download reports while it runs. */
export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished" };

export const updaterCheck = () => call<FoundUpdate | null>("plugin:updater|check");
export const updaterDownloadAndInstall = (rid: number, onEvent: Channel<DownloadEvent>) =>
  call<null>("plugin:updater|download_and_install", { onEvent, rid });
export const processRestart = () => call<null>("plugin:process|restart");
