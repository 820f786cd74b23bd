// Screenshot pixels never leave the machine, however they enter a chat: a
// capture from the Screen Tool, or a Sidekick shot dragged onto the window or
// picked from the shots folder. The images read from such a file are
// remembered here, so the message that carries them is a screenshot message.

/** The names the shots folder gives its captures: "shot-<time>.jpg" and "shot-<time>-<screen>.jpg". */
const SHOT_FILE = /^shot-\d+(-\d+)?\.jpe?g$/i;

const RECENT = 24;
const recent: string[] = [];

export const isShotFile = (file: { name: string }) => SHOT_FILE.test(file.name);

/** Remembers images read from shot files. */
export function rememberShots(images: readonly string[]): void {
  recent.push(...images);
  recent.splice(0, Math.max(0, recent.length - RECENT));
}

export const isRememberedShot = (image: string) => recent.includes(image);
