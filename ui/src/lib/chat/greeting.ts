// The chat page's greeting by time of day.

const WITH_NAME: Record<Period, string[]> = {
  morning: [
    "Good morning, {name}!",
    "Morning {name}, what's on today?",
    "{name}, right then, shall we begin?",
    "What's the plan today, {name}?",
    "How can I help, {name}?",
    "Right, let's get started, {name}!",
  ],
  afternoon: [
    "Back again, {name}? Brilliant!",
    "Let's get this sorted, {name}!",
    "What's on the agenda, {name}?",
    "Afternoon, {name}! Alright?",
    "Need a hand today, {name}?",
    "Good afternoon, {name}!",
    "Got any queries, {name}?",
    "How can I be of service, {name}?",
  ],
  evening: [
    "Evening {name}, back for more?",
    "Let's carry on then, {name}!",
    "Got a question, {name}? Fire away!",
    "Burning the midnight oil, {name}?",
    "Need some help tonight, {name}?",
    "What are we tackling, {name}?",
  ],
};

const WITHOUT_NAME: Record<Period, string[]> = {
  morning: [
    "Good morning!",
    "Morning! What's on today?",
    "Right then, shall we begin?",
    "What's the plan today?",
    "How can I help?",
    "Right, let's get started!",
  ],
  afternoon: [
    "Back again? Brilliant!",
    "Let's get this sorted!",
    "What's on the agenda?",
    "Afternoon! Alright?",
    "Need a hand today?",
    "Good afternoon! How's things?",
    "Got any queries for me?",
    "How can I be of service?",
  ],
  evening: [
    "Evening! Back for more?",
    "Let's carry on then!",
    "Got a question? Fire away!",
    "Burning the midnight oil?",
    "Need some help tonight?",
    "What are we tackling?",
  ],
};

export type Period = "morning" | "afternoon" | "evening";

export function periodOf(hour: number): Period {
  if (hour >= 5 && hour <= 11) return "morning";
  if (hour >= 12 && hour <= 17) return "afternoon";
  return "evening";
}

export function greetingName(name: string | null | undefined, email: string | null | undefined): string | null {
  const trimmed = (name ?? "").trim();
  if (!trimmed || trimmed === email || trimmed.includes("@")) return null;
  return trimmed.split(/\s+/)[0];
}

export function greetingFor(hour: number, name: string | null): string {
  const period = periodOf(hour);
  const list = name ? WITH_NAME[period] : WITHOUT_NAME[period];
  const entry = list[hour % list.length];
  return name ? entry.replace(/\{name\}/g, name) : entry;
}
