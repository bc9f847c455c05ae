import { Server } from "lucide-react";
import type { DiscoveredBox } from "@/lib/commands/box";
import { boxDisplayHost, boxKey } from "@/lib/box";
import { cn } from "@/lib/utils";

export function DiscoveredBoxItem({
  item,
  selected,
  onSelect,
}: {
  item: DiscoveredBox;
  selected: boolean;
  onSelect: (key: string) => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={() => onSelect(boxKey(item))}
      className={cn(
        "flex w-full cursor-pointer items-center gap-3 rounded-lg border px-3 py-2 text-left transition-colors hover:bg-accent",
        selected ? "border-primary bg-accent ring-1 ring-primary" : "border-input",
      )}
    >
      <Server className="size-4 shrink-0 text-muted-foreground" aria-hidden />
      <span className="min-w-0">
        <span className="block truncate text-sm font-medium">{item.name ?? "Tavro One"}</span>
        <span className="block truncate text-xs text-muted-foreground">
          {boxDisplayHost(item)}
          {item.public_host ? ` · ${item.public_host}` : ""}
        </span>
      </span>
    </button>
  );
}
