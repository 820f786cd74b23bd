// Human times: "Just now", "5 min ago", "Yesterday", "Today, 14:05".

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

const timeOfDay = (d: Date) => d.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
const monthDay = (d: Date) => d.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });

export function relativeTime(at: number, now: number = Date.now()): string {
  const minutes = Math.max(0, Math.floor((now - at) / 60000));
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes} min ago`;
  const then = new Date(at);
  const today = new Date(now);
  if (sameDay(then, today)) return `${Math.floor(minutes / 60)} hr ago`;
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(then, yesterday)) return 'Yesterday';
  return monthDay(then);
}

export function formatWhen(at: number | undefined, now: number = Date.now()): string {
  if (!at) return '';
  const d = new Date(at);
  const today = new Date(now);
  if (sameDay(d, today)) return `Today, ${timeOfDay(d)}`;
  if (d.getFullYear() === today.getFullYear()) return `${monthDay(d)}, ${timeOfDay(d)}`;
  return d.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}
