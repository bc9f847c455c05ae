import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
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

// The list's tallest and shortest heights, and the room kept between the panel and the top of
// the area it opens in (the panel's margin above the button, and a little more).
const MAX_LIST = 240;
const MIN_LIST = 96;
const PANEL_GAP = 12;

// One row of the list box. Only the row that holds the list's place is in the tab order; the
// arrows move between rows.
function ModelRow({
  m,
  chosen,
  current,
  onPick,
  onFocus,
}: {
  m: ModelOption;
  chosen: boolean;
  current: boolean;
  onPick(): void;
  onFocus(): void;
}) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={chosen}
      data-model={m.id}
      tabIndex={current ? 0 : -1}
      onClick={onPick}
      onFocus={onFocus}
      className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent focus-visible:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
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
  // The row that holds the list's place in the tab order: the chosen model when the list opens.
  const [current, setCurrent] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const own = models.filter(isOwnModel).sort(compareModelIds);
  const others = models.filter((m) => !isOwnModel(m)).sort(compareModelIds);
  const rows = [...own, ...others];
  const place = rows.some((m) => m.id === current) ? current : (rows.find((m) => m.id === modelId) ?? rows[0])?.id;

  const close = () => {
    setOpen(false);
    onToggle();
  };
  const toggle = () => {
    if (!open) setCurrent(modelId);
    setOpen(!open);
    onToggle();
  };

  // The panel opens upwards: its list is kept short enough to end below the top of the area
  // that clips it (on an empty chat in a small window the room above the button is short).
  useLayoutEffect(() => {
    if (!open || !button.current || !panel.current || !list.current) return;
    let top = 0;
    for (let a = root.current?.parentElement; a; a = a.parentElement)
      if (getComputedStyle(a).overflowY !== "visible") top = Math.max(top, a.getBoundingClientRect().top);
    const around = panel.current.offsetHeight - list.current.offsetHeight;
    const room = button.current.getBoundingClientRect().top - top - PANEL_GAP - around;
    // Set before the chosen row takes the focus, so that it is scrolled into the final list.
    list.current.style.maxHeight = `${Math.max(MIN_LIST, Math.min(MAX_LIST, Math.floor(room)))}px`;
  }, [open]);

  // An opened list takes the focus on its chosen row, as a list box does.
  useEffect(() => {
    if (open) list.current?.querySelector<HTMLElement>('[role="option"][tabindex="0"]')?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (button.current?.contains(t) || panel.current?.contains(t)) return;
      setOpen(false);
      onToggle();
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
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

  // Focus that leaves the button and the picker (Tab past its last control, or a click on
  // another control) closes it; the panel itself takes the focus of clicks on its still parts.
  const isOpen = useRef(false);
  useEffect(() => {
    isOpen.current = open;
  }, [open]);
  // The check waits for the focus to land; a picker that goes away meanwhile (the page changes)
  // checks nothing, or it would read the models again for a list no longer there.
  const blurCheck = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (blurCheck.current) clearTimeout(blurCheck.current);
    },
    [],
  );
  const onBlur = () => {
    if (blurCheck.current) clearTimeout(blurCheck.current);
    blurCheck.current = setTimeout(() => {
      blurCheck.current = null;
      if (isOpen.current && !root.current?.contains(document.activeElement)) {
        isOpen.current = false;
        close();
      }
    }, 0);
  };

  const onListKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const options = Array.from(list.current?.querySelectorAll<HTMLElement>('[role="option"]') ?? []);
    if (options.length === 0) return;
    const at = options.indexOf(document.activeElement as HTMLElement);
    const to =
      e.key === "ArrowDown"
        ? Math.min(at + 1, options.length - 1)
        : e.key === "ArrowUp"
          ? Math.max(at - 1, 0)
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? options.length - 1
              : null;
    if (to === null) return;
    e.preventDefault();
    options[to].focus();
  };

  const pick = (id: string) => {
    onModelChange(id);
    close();
    button.current?.focus();
  };
  const row = (m: ModelOption) => (
    <ModelRow
      key={m.id}
      m={m}
      chosen={m.id === modelId}
      current={m.id === place}
      onPick={() => pick(m.id)}
      onFocus={() => setCurrent(m.id)}
    />
  );
  const heading = (text: string) => (
    <div className="px-2 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{text}</div>
  );

  return (
    <div ref={root} className="relative min-w-0" onBlur={onBlur}>
      <button
        ref={button}
        type="button"
        disabled={!loaded}
        title={modelId ?? undefined}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={toggle}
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
          tabIndex={-1}
          className="absolute bottom-full right-0 z-40 mb-2 w-[28rem] max-w-[calc(100vw-2rem)] rounded-xl border bg-background p-1 shadow-xl outline-none"
        >
          <div ref={list} role="listbox" aria-label="Models" onKeyDown={onListKey} className="max-h-60 overflow-y-auto">
            {/* One shape for both forms, so that the rows (and the focus on one) stay when a
                reloaded list gains or loses its headings. */}
            {others.length > 0 && own.length > 0 && heading("Tavro One")}
            {own.map(row)}
            {others.length > 0 && heading("Third-party models")}
            {others.map(row)}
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
