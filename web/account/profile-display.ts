// How a profile looks on its card: avatar letter and colour, display name, state.

export function avatarLetter(email: string): string {
  return email ? email[0].toUpperCase() : '?';
}

/** Hue from the e-mail: h = h × 31 + code per character as a signed 32-bit integer, then |h| mod 360. */
export function avatarHue(email: string): number {
  let h = 0;
  for (let i = 0; i < email.length; i++) h = (Math.imul(h, 31) + email.charCodeAt(i)) | 0;
  return Math.abs(h) % 360;
}

export const avatarColour = (email: string) => `hsl(${avatarHue(email)} 58% 42%)`;

/** "jane.doe@x" → "Jane Doe"; "Account" when the part before the at sign is empty. */
export function profileDisplayName(email: string): string {
  const local = email.split('@')[0] ?? '';
  const words = local.replace(/[._-]+/g, ' ').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return 'Account';
  return words.map((w) => w[0].toUpperCase() + w.slice(1)).join(' ');
}

export function profileState(isCurrent: boolean, remembered: boolean): string {
  return isCurrent ? 'Current profile' : remembered ? 'Remembered' : 'This session';
}
