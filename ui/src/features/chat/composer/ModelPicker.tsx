import { useEffect, useRef, useState } from "react";
import { Brain, Check, ChevronDown, Cpu } from "lucide-react";
import { Switch } from "@/components/ui/switch";
import { cn } from "@/lib/utils";
import { compareModelIds, isOwnModel, modalityBadges, type ModelOption } from "@/lib/chat/models";

export interface ModelPickerProps {
  models: ModelOption[];
  loaded: boolean;
  modelId: string | null;
  onModelChange(id: string): void;
  enableReasoning: boolean;
  onThinkingChange(on: boolean): void;
  /** Called when the picker opens or closes (the list is read again then). */
  onToggle(): void;
}

function ModelRow({ m, chosen, onPick }: { m: ModelOption; chosen: boolean; onPick(): void }) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={chosen}
      onClick={onPick}
      className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent focus-visible:bg-accent focus-visible:outline-none"
    >
      <Check className={cn("size-4 shrink-0", !chosen && "invisible")} aria-hidden />
      <span className="min-w-0 flex-1 truncate" title={m.id}>
        {m.id}
      </span>
      {modalityBadges(m).map((b) => (
        <span key={b} className="shrink-0 rounded bg-muted px-1.5 py-0.5 text-[10px] font-medium text-muted-foreground">
          {b}
        </span>
      ))}
    </button>
  );
}

export function ModelPicker({
  models,
  loaded,
  modelId,
  onModelChange,
  enableReasoning,
  onThinkingChange,
  onToggle,
}: ModelPickerProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  const setOpenAndReload = (next: boolean) => {
    setOpen(next);
    onToggle();
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (button.current?.contains(t) || panel.current?.contains(t)) return;
      setOpen(false);
      onToggle();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        setOpen(false);
        onToggle();
        button.current?.focus();
      }
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, onToggle]);

  const own = models.filter(isOwnModel).sort(compareModelIds);
  const others = models.filter((m) => !isOwnModel(m)).sort(compareModelIds);
  const pick = (id: string) => {
    onModelChange(id);
    setOpenAndReload(false);
    button.current?.focus();
  };
  const heading = (text: string) => (
    <div className="px-2 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{text}</div>
  );

  return (
    <div className="relative min-w-0">
      <button
        ref={button}
        type="button"
        disabled={!loaded}
        title={modelId ?? undefined}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpenAndReload(!open)}
        className="inline-flex h-8 max-w-56 items-center gap-1.5 rounded-full px-2.5 text-xs font-medium text-muted-foreground transition-colors hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
      >
        {enableReasoning ? (
          <Brain className="size-3.5 shrink-0" aria-hidden />
        ) : (
          <Cpu className="size-3.5 shrink-0" aria-hidden />
        )}
        <span className="truncate">{modelId ?? "Select model"}</span>
        <ChevronDown className="size-3.5 shrink-0" aria-hidden />
      </button>
      {open && (
        <div
          ref={panel}
          className="absolute bottom-full right-0 z-40 mb-2 w-[28rem] max-w-[calc(100vw-2rem)] rounded-xl border bg-background p-1 shadow-xl"
        >
          <div role="listbox" aria-label="Models" className="max-h-60 overflow-y-auto">
            {others.length === 0 ? (
              own.map((m) => <ModelRow key={m.id} m={m} chosen={m.id === modelId} onPick={() => pick(m.id)} />)
            ) : (
              <>
                {own.length > 0 && heading("Tavro One")}
                {own.map((m) => (
                  <ModelRow key={m.id} m={m} chosen={m.id === modelId} onPick={() => pick(m.id)} />
                ))}
                {heading("Third-party models")}
                {others.map((m) => (
                  <ModelRow key={m.id} m={m} chosen={m.id === modelId} onPick={() => pick(m.id)} />
                ))}
              </>
            )}
          </div>
          <div
            className="mt-1 flex cursor-pointer items-center gap-3 rounded-md border-t px-2 py-2 hover:bg-accent"
            onClick={() => onThinkingChange(!enableReasoning)}
          >
            <Brain className="size-4 text-muted-foreground" aria-hidden />
            <div className="flex-1">
              <p className="text-sm font-medium">Think</p>
              <p className="text-xs text-muted-foreground">Extended reasoning</p>
            </div>
            <Switch
              aria-label="Extended reasoning"
              checked={enableReasoning}
              onClick={(e) => e.stopPropagation()}
              onCheckedChange={(on) => onThinkingChange(on)}
            />
          </div>
        </div>
      )}
    </div>
  );
}
