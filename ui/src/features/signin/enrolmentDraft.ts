/**
 * What the enrolment form holds. The sign-in screen keeps it: the form left ("Back to sign in")
 * while its work runs comes back as the work leaves it, busy until then.
 */
export interface EnrolmentDraft {
  step: "code" | "password";
  code: string;
  email: string | null;
  expiry: string | null;
  password: string;
  confirm: string;
  error: string | null;
  /** Counts failures, so that each one returns focus to its field once. */
  failures: number;
}

export const EMPTY_ENROLMENT: EnrolmentDraft = {
  step: "code",
  code: "",
  email: null,
  expiry: null,
  password: "",
  confirm: "",
  error: null,
  failures: 0,
};
