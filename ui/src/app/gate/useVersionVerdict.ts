import { useQuery } from "@tanstack/react-query";
import { appVersionQuery } from "@/lib/commands/shell";
import { boxMetaVersionQuery, type BoxView } from "@/lib/commands/box";
import { versionVerdict, type VersionVerdict } from "@/lib/version";

export function useVersionVerdict(box: BoxView | null | undefined): VersionVerdict {
  const app = useQuery(appVersionQuery);
  const meta = useQuery({ ...boxMetaVersionQuery, enabled: !!box });
  return versionVerdict(!!box, app.data, box ? meta.data : null);
}
