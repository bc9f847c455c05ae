import { queryOptions } from "@tanstack/react-query";
import { call } from "./call";

export const appVersion = () => call<string>("plugin:app|version");

/** The running application's version, asked once; a failure reads as unknown (null). */
export const appVersionQuery = queryOptions({
  queryKey: ["app", "version"] as const,
  queryFn: async () => {
    try {
      return await appVersion();
    } catch {
      return null;
    }
  },
  staleTime: Infinity,
  gcTime: Infinity,
  retry: false,
});
