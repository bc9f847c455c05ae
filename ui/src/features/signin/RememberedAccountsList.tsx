import { useRef } from "react";
import { User, X } from "lucide-react";
import { useFocusAfterRowRemoval } from "@/hooks/useFocusAfterRowRemoval";
import type { RememberedAccount } from "@/lib/rememberedAccounts";

export function RememberedAccountsList({
  accounts,
  busy,
  onSelect,
  onRemove,
  onEmptied,
}: {
  accounts: RememberedAccount[];
  busy: boolean;
  onSelect: (email: string) => void;
  onRemove: (email: string) => void;
  /** Takes the focus when the last account was removed from the list. */
  onEmptied: () => void;
}) {
  const listRef = useRef<HTMLUListElement>(null);
  // The account now in a removed one's place (or the one above it) takes the focus.
  const removing = useFocusAfterRowRemoval(listRef, accounts, onEmptied);

  if (accounts.length === 0) return null;
  return (
    <section className="mb-4" aria-labelledby="remembered-heading">
      <h2
        id="remembered-heading"
        className="mb-2 text-[11px] font-semibold uppercase tracking-wider text-muted-foreground"
      >
        Recently signed in
      </h2>
      <ul className="space-y-1.5" ref={listRef}>
        {accounts.map((a, i) => (
          <li key={a.email} className="group relative">
            {/* Busy, a row keeps the focus (a picked one has it) and takes no press. */}
            <button
              type="button"
              aria-disabled={busy || undefined}
              onClick={() => {
                if (!busy) onSelect(a.email);
              }}
              className="flex w-full cursor-pointer items-center gap-2.5 rounded-lg border bg-card px-3 py-2 pr-9 text-left text-sm text-foreground transition-colors hover:bg-accent aria-disabled:cursor-not-allowed aria-disabled:text-muted-foreground aria-disabled:hover:bg-card"
            >
              <User className="size-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="truncate">{a.email}</span>
            </button>
            <button
              type="button"
              aria-label={`Remove ${a.email} from remembered accounts`}
              onClick={(e) => {
                e.stopPropagation();
                removing(i);
                onRemove(a.email);
              }}
              className="absolute right-1.5 top-1/2 -translate-y-1/2 cursor-pointer rounded-md p-1 text-muted-foreground opacity-0 transition-opacity hover:bg-muted hover:text-foreground focus-visible:opacity-100 group-hover:opacity-100 group-focus-within:opacity-100"
            >
              <X className="size-3.5" />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
