// One change of the user's skills: busy while it runs, every skill list reloaded after it, a toast either way.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toaster";
import { SKILLS_KEY } from "@/lib/commands/skills";
import { skillErrorText } from "./skillRules";

export type RunSkillChange = (
  change: () => Promise<unknown>,
  texts: { done?: string; failed: string },
) => Promise<boolean>;

/** The busy flag and the runner; the runner answers whether the change went through. */
export function useSkillChange(): [boolean, RunSkillChange] {
  const qc = useQueryClient();
  const mutation = useMutation({ mutationFn: (change: () => Promise<unknown>) => change() });
  const run: RunSkillChange = async (change, { done, failed }) => {
    try {
      await mutation.mutateAsync(change);
      void qc.invalidateQueries({ queryKey: SKILLS_KEY });
      if (done) toast.success(done);
      return true;
    } catch (e) {
      toast.error(skillErrorText(e, failed));
      return false;
    }
  };
  return [mutation.isPending, run];
}
