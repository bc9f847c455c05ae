// A change of the user's skills, as keyed work: every skill list reloaded after it and a toast
// either way, whether or not the page that started it is still shown.
import { useQueryClient } from "@tanstack/react-query";
import type { QueryKey } from "@tanstack/react-query";
import { failureNotice } from "@/lib/work";
import { useWork, type Work } from "@/hooks/useWork";
import { SKILLS_KEY } from "@/lib/commands/skills";
import { skillErrorText } from "./skillRules";
import { useSessionClient } from "@/providers/SessionHome";

/** The key of a change's work: what useSkillChange's `key` stands for, for a look at whether it runs. */
export const skillChangeKey = (key: QueryKey): QueryKey => [...SKILLS_KEY, "change", ...key];

export function useSkillChange<V = void, R = unknown>({
  key,
  of,
  run,
  done,
  failed,
  failureTitle,
  waits,
}: {
  /** What the change is (["delete"]), under ["skills"]; `of` adds the one it acts on. */
  key: QueryKey;
  of?: (v: V) => unknown;
  run: (v: V) => Promise<R>;
  done?: string;
  failed: string;
  /** What failed, naming the skill or file ("alpha" was not deleted): its notice's title. */
  failureTitle: (v: V) => string;
  /** The outcome that waits for a drawing of the change when none is drawn (see lib/work.ts). */
  waits?: "failure";
}): Work<V, R> {
  const qc = useQueryClient();
  const session = useSessionClient();
  return useWork({
    key: skillChangeKey(key),
    of,
    run,
    // The change ends once the lists have reloaded: a switch pressed next reads what the box
    // said last.
    onSuccess: () => {
      if (done) session.toast.success(done);
      return qc.invalidateQueries({ queryKey: SKILLS_KEY });
    },
    // The notice names what failed: it may arrive over another skill's dialog.
    onError: (e, v) => failureNotice(qc, skillErrorText(e, failed), failureTitle(v)),
    waits,
  });
}
