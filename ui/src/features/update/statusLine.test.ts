import { describe, expect, it } from "vitest";
import { statusLine } from "./statusLine";
import type { AppUpdateValue, Update } from "./UpdateProvider";

const update: Update = { rid: 1, available: true, currentVersion: "0.5.0", version: "0.6.0" };
const base = { status: "idle", update: null, progress: null, error: null, autoInstall: true, skippedByBackoff: false };

describe("statusLine", () => {
  const cases: [string, Partial<AppUpdateValue>, [string, string, string | null]][] = [
    ["installing, size unknown", { status: "installing", update }, ["spinner", "Downloading…", null]],
    ["installing with progress", { status: "installing", update, progress: 42 }, ["spinner", "Downloading… 42%", null]],
    ["ready", { status: "ready", update }, ["done", "Version 0.6.0 installed", "Takes effect after the next restart."]],
    [
      "ready without an update",
      { status: "ready" },
      ["done", "Version  installed", "Takes effect after the next restart."],
    ],
    ["checking while an update is known", { status: "checking", update }, ["spinner", "Checking for updates…", null]],
    [
      "a failed install",
      { status: "error", update, error: "disk full" },
      ["failed", "Update failed", "Tavro is still running 0.5.0 and is safe to keep using."],
    ],
    [
      "a failed check",
      { status: "error", error: "status 500" },
      ["failed", "Could not check for updates", "status 500"],
    ],
    ["unconfigured", { status: "unconfigured" }, ["unconfigured", "Updates are not configured for this build", null]],
    [
      "available, installs by itself",
      { status: "available", update },
      ["download", "Version 0.6.0 available", "This will install automatically."],
    ],
    [
      "available, waits for the user",
      { status: "available", update, autoInstall: false },
      ["download", "Version 0.6.0 available", null],
    ],
    ["current", { status: "current" }, ["done", "Up to date", null]],
    ["held back", { skippedByBackoff: true }, ["unchecked", "Not checked recently", null]],
    ["never checked", {}, ["unchecked", "Not checked yet", null]],
  ];
  it.each(cases)("%s", (_name, over, [icon, text, detail]) => {
    expect(statusLine({ ...base, ...over } as AppUpdateValue)).toEqual({ icon, text, detail });
  });
});
