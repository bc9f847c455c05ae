import { useEffect, useState } from "react";
import { BrandMark } from "@/components/BrandMark";
import { greetingFor, greetingName } from "@/lib/chat/greeting";

/** A greeting by the time of day, typed out one character at a time. */
export function ChatGreeting({ name, email }: { name?: string | null; email?: string | null }) {
  const [hour, setHour] = useState(() => new Date().getHours());
  useEffect(() => {
    const t = setInterval(() => setHour(new Date().getHours()), 60_000);
    return () => clearInterval(t);
  }, []);
  const text = greetingFor(hour, greetingName(name, email));
  const [typed, setTyped] = useState({ text, n: 0 });
  const shown = typed.text === text ? typed.n : 0;
  useEffect(() => {
    if (shown >= text.length) return;
    const t = setTimeout(() => setTyped({ text, n: shown + 1 }), shown === 0 ? 100 : 40);
    return () => clearTimeout(t);
  }, [text, shown]);
  const done = shown >= text.length;
  return (
    <div className="flex items-center justify-center gap-3 px-4">
      <BrandMark alt="" className="size-8 shrink-0" />
      <h1 className="text-2xl font-semibold tracking-tight sm:text-3xl" aria-label={text}>
        <span aria-hidden>{text.slice(0, shown)}</span>
        {!done && (
          <span
            aria-hidden
            className="ml-0.5 inline-block h-[1em] w-[2px] translate-y-[0.15em] animate-pulse bg-foreground"
          />
        )}
      </h1>
    </div>
  );
}
