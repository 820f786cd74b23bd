// Record identifiers: random base-36 digits, then the time in base 36.
// Not ordered by time as text, since the random part comes first.
export function newId(): string {
  return Math.random().toString(36).slice(2) + Date.now().toString(36);
}
