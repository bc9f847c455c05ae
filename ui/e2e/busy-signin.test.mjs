// The table "a press acts once" (busy-table.mjs): the sign-in screen's controls.
import { USER, session, useBrowser } from "./harness.mjs";
import { button, composer, password, pressOnceTable, signInScreen, slow } from "./busy-table.mjs";

const env = useBrowser();

const ROWS = [
  {
    name: "sign-in: Sign in",
    open: () => signInScreen(env, { auth_password_login: slow(() => ({ kind: "session", ...session() })) }),
    control: async (page) => {
      await page.getByLabel("Email").fill(USER.email);
      await password(page).fill("correct horse");
      return button(page, "Sign in");
    },
    // The gate then looks whether the account still has to set up an authenticator.
    works: ["auth_password_login", "totp_enroll"],
    done: (page) => composer(page).waitFor(),
  },
  {
    name: "sign-in: a remembered account",
    open: () => signInScreen(env, { auth_identify: slow(() => ({ next: "password" })) }, [USER.email]),
    control: (page) => button(page, USER.email),
    works: ["auth_identify"],
    done: (page) => password(page).waitFor(),
    keeps: null,
    sets: { email: USER.email },
    lands: "password",
  },
];

pressOnceTable(ROWS);
