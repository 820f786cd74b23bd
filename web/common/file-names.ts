// File names the interface makes from what users typed or picked: file systems
// take at most 255 bytes a name (Linux counts UTF-8 bytes), so a long name in a
// script of two to four bytes a character must be cut by bytes, never inside a
// character, or the shell refuses the write.

export const FILE_NAME_BYTES = 255;

const encoder = new TextEncoder();
const bytesOf = (text: string) => encoder.encode(text).length;
const characters = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** `stem` cut on a character boundary so that it with `ending` (kept whole) fits the file system's bytes. */
export function fitFileName(stem: string, ending = ''): string {
  const room = FILE_NAME_BYTES - bytesOf(ending);
  if (bytesOf(stem) <= room) return stem + ending;
  let kept = '';
  let used = 0;
  for (const { segment } of characters.segment(stem)) {
    used += bytesOf(segment);
    if (used > room) break;
    kept += segment;
  }
  return kept + ending;
}
