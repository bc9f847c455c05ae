import { describe, expect, it } from "vitest";
import { connectReducer, initialConnectState } from "./connectState";

const box = (host: string) => ({ name: null, host, port: 443, public_host: null });

describe("connect reducer: selection after a scan", () => {
  it.each([
    ["one box found is selected", null, [box("a")], "a:443"],
    ["several found keep a selection that is among them", "b:443", [box("a"), box("b")], "b:443"],
    ["several found clear a selection that is gone", "c:443", [box("a"), box("b")], null],
    ["nothing found keeps the selection as it was", "c:443", [], "c:443"],
  ])("%s", (_name, selected, found, expected) => {
    const s = connectReducer({ ...initialConnectState, selectedKey: selected }, { type: "scanned", found });
    expect(s.selectedKey).toBe(expected);
    expect(s.discovered).toEqual(found);
  });

  it("offers one way to connect at a time: a pick closes the address form, the form drops the pick", () => {
    const typing = connectReducer(
      { ...initialConnectState, selectedKey: "a:443", error: { text: "x", place: "discovered" } },
      { type: "openManual" },
    );
    expect(typing).toMatchObject({ manualOpen: true, selectedKey: null, error: null });
    // A scan that finds one box does not pick it while the person types an address.
    expect(connectReducer(typing, { type: "scanned", found: [box("a")] }).selectedKey).toBeNull();
    const failed = connectReducer(typing, { type: "fail", text: "refused", place: "address" });
    expect(connectReducer(failed, { type: "select", key: "a:443" })).toMatchObject({
      manualOpen: false,
      selectedKey: "a:443",
      error: null,
    });
  });

  it("a new scan clears the last scan's failure and the error; a failed connect keeps the scan's failure", () => {
    const failed = { ...initialConnectState, scanFailure: { text: "Could not scan for boxes on this network." } };
    const s = connectReducer(failed, { type: "fail", text: "refused", place: "address" });
    expect(s.scanFailure).toEqual(failed.scanFailure);
    expect(s.failures).toBe(1);
    expect(connectReducer(s, { type: "scanStart" })).toMatchObject({ error: null, scanFailure: null });
  });

  it("marks a box unreachable without touching the others", () => {
    const before = { ...initialConnectState, unreachable: new Set(["a:443"]) };
    const s = connectReducer(before, { type: "unreachable", key: "b:443" });
    expect([...s.unreachable].sort()).toEqual(["a:443", "b:443"]);
    expect([...before.unreachable]).toEqual(["a:443"]);
  });
});
