import { describe, expect, it } from "vitest";
import { initialSignInState, signInReducer, type SignInState } from "./signInState";

const busy: SignInState = { ...initialSignInState, busy: true, mode: "password" };
const identified: SignInState = {
  ...initialSignInState,
  email: "ada@example.com",
  method: "provider",
  ticket: "t",
  error: { text: "x", field: "email" },
};

describe("sign-in reducer", () => {
  it("treats an edited address as unidentified: method back to email, ticket and error dropped", () => {
    const s = signInReducer(identified, { type: "emailChanged", value: "ada@example.co" });
    expect(s).toMatchObject({ email: "ada@example.co", method: "email", ticket: null, error: null });
  });

  it("ignores a mode switch while busy and otherwise clears the code, cool-down and pending factor", () => {
    expect(signInReducer(busy, { type: "switchMode", mode: "email" })).toBe(busy);
    const pending = {
      ...initialSignInState,
      emailStep: "code" as const,
      emailCode: "123",
      cooldown: 20,
      pendingMfa: { kind: "mfa_required" as const, pre_auth_token: "p", expires_in: 60 },
    };
    expect(signInReducer(pending, { type: "switchMode", mode: "email" })).toMatchObject({
      mode: "email",
      emailStep: "email",
      emailCode: "",
      cooldown: 0,
      pendingMfa: null,
    });
  });

  it("counts every failure, so each one returns focus to its field", () => {
    let s = signInReducer(busy, { type: "fail", text: "Incorrect code", field: "secondFactor" });
    s = signInReducer({ ...s, busy: true }, { type: "fail", text: "Incorrect code", field: "secondFactor" });
    expect(s).toMatchObject({ busy: false, failures: 2, error: { text: "Incorrect code", field: "secondFactor" } });
  });

  it("identifies a directory account without remembering it", () => {
    const s = signInReducer(
      { ...initialSignInState, remember: true },
      { type: "identified", next: "provider", label: "Contoso" },
    );
    expect(s).toMatchObject({ method: "provider", providerLabel: "Contoso", remember: false });
  });

  it("moves the focus on identification only when the person asked to go on", () => {
    const picked = signInReducer(initialSignInState, { type: "pickRemembered", email: "bo@example.com" });
    const cases: [string, SignInState, "password" | "provider", "password" | "submit" | null][] = [
      ["typed, identified by the timer", { ...initialSignInState, email: "bo@example.com" }, "password", null],
      ["picked, then a password account", picked, "password", "password"],
      ["picked, then a directory account", picked, "provider", "submit"],
      [
        "picked, then edited",
        signInReducer(picked, { type: "emailChanged", value: "bo@example.co" }),
        "password",
        null,
      ],
      [
        "Enter, identified by the timer while the form identifies",
        { ...initialSignInState, advanceOnIdentify: true, busy: true },
        "password",
        null,
      ],
      [
        "picked in the e-mail form, then the password form",
        signInReducer(
          signInReducer({ ...initialSignInState, mode: "email" }, { type: "pickRemembered", email: "bo@example.com" }),
          { type: "switchMode", mode: "password" },
        ),
        "password",
        null,
      ],
      [
        "picked, then the e-mail form and back",
        [{ type: "switchMode", mode: "email" } as const, { type: "switchMode", mode: "password" } as const].reduce(
          signInReducer,
          picked,
        ),
        "password",
        null,
      ],
      [
        "Enter, then a failure",
        signInReducer({ ...initialSignInState, advanceOnIdentify: true }, { type: "fail", text: "x", field: "email" }),
        "password",
        null,
      ],
    ];
    for (const [name, before, next, field] of cases) {
      const s = signInReducer(before, { type: "identified", next });
      expect(s.focus?.field ?? null, name).toBe(field);
      expect(s.advanceOnIdentify, name).toBe(before.busy && before.advanceOnIdentify);
    }
  });

  it("picks a remembered address: ticked, password cleared, identified anew", () => {
    const s = signInReducer({ ...identified, password: "pw" }, { type: "pickRemembered", email: "bo@example.com" });
    expect(s).toMatchObject({ email: "bo@example.com", remember: true, password: "", method: "email", ticket: null });
    expect(s.identifyRound).toBe(identified.identifyRound + 1);
  });
});
