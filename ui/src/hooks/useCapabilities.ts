import { useQuery } from "@tanstack/react-query";
import { capabilitiesQuery } from "@/lib/commands/auth";
import { minLengthFrom } from "@/lib/password";

export function useCapabilities(staleTime?: number) {
  return useQuery({ ...capabilitiesQuery, ...(staleTime !== undefined ? { staleTime } : {}) });
}

export function usePasswordMinLength(): number {
  const q = useCapabilities(5 * 60_000);
  return minLengthFrom(q.isPlaceholderData ? null : q.data);
}
