import { useQuery } from "@tanstack/react-query";
import { appVersion } from "@/lib/commands/shell";
import { boxMetaVersion, type BoxView } from "@/lib/commands/box";
import { versionVerdict, type VersionVerdict } from "@/lib/version";

export const META_VERSION_KEY = ["box", "meta-version"] as const;

export function useVersionVerdict(box: BoxView | null | undefined): VersionVerdict {
  const app = useQuery({
    queryKey: ["app", "version"],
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
  const meta = useQuery({
    queryKey: META_VERSION_KEY,
    queryFn: boxMetaVersion,
    enabled: !!box,
    staleTime: 60_000,
    retry: false,
  });
  return versionVerdict(!!box, app.data, box ? meta.data : null);
}
