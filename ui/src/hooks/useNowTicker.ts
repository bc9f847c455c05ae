import { useEffect, useState } from "react";

/** The current time, re-read every `ms` (a minute by default). */
export function useNowTicker(ms = 60_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(t);
  }, [ms]);
  return now;
}
