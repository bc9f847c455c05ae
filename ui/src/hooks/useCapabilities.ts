import { useQuery } from "@tanstack/react-query";
import { authCapabilities, type Capabilities } from "@/lib/commands/auth";
import { minLengthFrom } from "@/lib/password";

export const CAPABILITIES_KEY = ["capabilities"] as const;
export const INITIAL_CAPABILITIES: Capabilities = { password: true, otp: false, totp: false, password_min_length: 8 };

/**
 * The box's sign-in capabilities. The initial value only stands in until the first answer:
 * kept as the entry's data it would count as fresh and hide the box's real options (the
 * e-mail code link) for the first 30 seconds.
 */
export function useCapabilities(staleTime?: number) {
  return useQuery({
    queryKey: CAPABILITIES_KEY,
    queryFn: authCapabilities,
    placeholderData: INITIAL_CAPABILITIES,
    ...(staleTime !== undefined ? { staleTime } : {}),
  });
}

export function usePasswordMinLength(): number {
  const q = useCapabilities(5 * 60_000);
  return minLengthFrom(q.isPlaceholderData ? null : q.data);
}
