import { call } from "./call";

export const appVersion = () => call<string>("plugin:app|version");
